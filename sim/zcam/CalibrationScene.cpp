/*
 * Draws the per-pixel offset, gain and noise of a simulated sensor from a seeded generator and
 * keeps one such scene per camera address in a process-wide map. AttachScene fills an entry,
 * SceneOf finds it and DetachScene drops it. The mutex covers the map during these calls, not the
 * scene a caller goes on using afterwards.
 */
#include "CalibrationScene.h"

#include <map>
#include <mutex>
#include <random>

namespace sim::zcam {

PixelTruth MakePixelTruth(const PixelPattern& p, int width, int height, double darkLevel) {
    PixelTruth t;
    t.Width = width;
    t.Height = height;
    const size_t n = size_t(width) * height;
    // The draws share one generator, so an extra draw anywhere shifts the values that follow for
    // the same seed.
    std::mt19937 rng(p.Seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    t.Offset.resize(n);
    t.Gain.resize(n);
    t.Noise.assign(n, p.Noise);
    t.Noisy.assign(n, 0);
    t.Hot.assign(n, 0);
    t.Quiet.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        t.Offset[i] = darkLevel + p.OffsetSpread * unit(rng);
        t.Gain[i] = 1.0 + p.GainSpread * unit(rng);
    }
    if (width < 3 || height < 3) return t;
    // Distinct inner pixels for the special kinds.
    std::uniform_int_distribution<int> column(1, width - 2), row(1, height - 2);
    auto pick = [&](int count, std::vector<uint8_t>& kind) {
        for (int k = 0; k < count;) {
            const size_t i = size_t(row(rng)) * width + size_t(column(rng));
            // A pixel that already has a kind is drawn again, so kinds don't overlap; the three
            // counts together must fit into (width - 2) * (height - 2) pixels.
            if (t.Noisy[i] || t.Hot[i] || t.Quiet[i]) continue;
            kind[i] = 1;
            ++k;
        }
    };
    pick(p.NoisyPixels, t.Noisy);
    pick(p.HotPixels, t.Hot);
    pick(p.QuietPixels, t.Quiet);
    for (size_t i = 0; i < n; ++i) {
        if (t.Noisy[i]) t.Noise[i] = p.NoisyNoise;
        if (t.Hot[i]) t.Offset[i] += p.HotLevel;
        if (t.Quiet[i]) t.Noise[i] = 0;
    }
    return t;
}

namespace {
std::mutex gScenesLock;
std::map<const void*, CalibrationScene> gScenes;
}  // namespace

CalibrationScene& AttachScene(const void* camera, const PixelPattern& pattern, int width, int height,
                              double darkLevel) {
    std::lock_guard lock(gScenesLock);
    // Attaching again reuses the entry: Pattern and Truth are replaced, Scene and Level stay.
    CalibrationScene& s = gScenes[camera];
    s.Pattern = pattern;
    s.Truth = MakePixelTruth(pattern, width, height, darkLevel);
    return s;
}

CalibrationScene* SceneOf(const void* camera) {
    std::lock_guard lock(gScenesLock);
    if (gScenes.empty()) return nullptr;
    auto it = gScenes.find(camera);
    return it == gScenes.end() ? nullptr : &it->second;
}

void DetachScene(const void* camera) {
    std::lock_guard lock(gScenesLock);
    gScenes.erase(camera);
}

}  // namespace sim::zcam
