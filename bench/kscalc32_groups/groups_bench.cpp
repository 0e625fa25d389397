// The diameter groups, and every calculation of the catalogue, on one
// 1280 x 1024 frame through calcHandler, reported beside the plain read
// pass (counter x_read_pass: time of one computation / time of one read;
// x_read_pass_cpu the same in the thread's processor time; x_paired and
// x_paired_best against read passes timed in turn with the computations).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "kscalc32/calc_stats.h"
#include "kscalc32/groups/ellipticity.h"
#include "kscalc32/groups/histogram_sums.h"
#include "kscalc32/groups/knife_edge.h"
#include "kscalc32.h"
#include "noisy_beam.h"
#include "reference.h"

namespace {

using Clock = std::chrono::steady_clock;

using bench::ReadPassThreadSeconds;
using bench::ThreadSeconds;

// Fastest of several read passes, in seconds.
double ReadPassSeconds() {
    static const double seconds = [] {
        const auto& frame = bench::ReferenceFrame();
        double best = 1e9;
        for (int i = 0; i < 200; ++i) {
            const auto t0 = Clock::now();
            benchmark::DoNotOptimize(bench::ReadPass(frame.data(), frame.size()));
            best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
        }
        return best;
    }();
    return seconds;
}

// The library initialised for working frames and an image record over the
// reference frame, group 1 computed.
struct Setup {
    Setup() {
        const auto dir = std::filesystem::temp_directory_path();
        settings = (dir / ("kscalc32-bench-" + std::to_string(::getpid()) + ".ini")).string();
        std::ofstream(settings) << "[Camera]\r\nMaxPixelsX=1280\r\nMaxPixelsY=1024\r\nMaxFrameSize=1310720\r\n";
        calcHandler(gnCM_INIT, 0, 0, settings.data());
        pixels = bench::ReferenceFrame();
        horz.assign(kWorkFrameWidth, 0);
        vert.assign(kWorkFrameHeight, 0);
        horzPos.assign(kWorkFrameWidth, 0);
        vertPos.assign(kWorkFrameHeight, 0);
        rec.Width = kWorkFrameWidth;
        rec.Height = kWorkFrameHeight;
        rec.Stride = kWorkFrameWidth;
        rec.PixelWidth = rec.PixelHeight = 5.0f;
        rec.AspectRatio = 1.0f;
        rec.SizeX = kWorkFrameWidth * 5.0f;
        rec.SizeY = kWorkFrameHeight * 5.0f;
        rec.ScaleFactor = 1.0f;
        rec.PowerPerCount = 1.0f;
        rec.InclusionX1 = kWorkFrameWidth - 1;
        rec.InclusionY1 = kWorkFrameHeight - 1;
        rec.Pixels = pixels.data();
        rec.Crosshair = &crosshair;
        rec.Aperture = &aperture;
        rec.RefPoint = &refPoint;
        rec.HorzProfile.Values = horz.data();
        rec.HorzProfile.Positions = horzPos.data();
        rec.VertProfile.Values = vert.data();
        rec.VertProfile.Positions = vertPos.data();
        crosshair.PosTrack = 258;  // on the centroid
        aperture.Shape = 0;
        aperture.ShapeBlock.Width = aperture.ShapeBlock.Height = 1000;
        calcHandler(gnCM_GROUP_CALC, 0, 256, &rec);
    }
    ~Setup() {
        calcHandler(gnCM_EXIT, 0, 0, nullptr);
        std::filesystem::remove(settings);
    }
    void SwitchOn(int16_t key) {
        CalcItem item{};
        calcHandler(gnCM_CALC_CONFIG, gnCONFIG_GET, key, &item);
        item.CalcOn = 1;
        calcHandler(gnCM_CALC_CONFIG, gnCONFIG_SET, key, &item);
    }
    void SwitchOnGroup(int16_t group) {
        CalcGroup g{};
        if (calcHandler(gnCM_GROUP_CONFIG, gnCONFIG_GET, group, &g) != 0) return;
        for (int i = 1; i <= g.ItemCount; ++i) SwitchOn(int16_t(group + i));
    }

    std::string settings;
    std::vector<uint16_t> pixels, horz, vert;
    std::vector<int16_t> horzPos, vertPos;
    ImageRecord rec{};
    CrosshairSpec crosshair{};
    ApertureSpec aperture{};
    RefPointSpec refPoint{};
};

// Times compute() on every iteration, after a read pass over the frame it
// works on (timed apart, for the paired counters), and reports: the time of
// compute alone; x_read_pass, its mean over the floor in wall time;
// x_read_pass_cpu the same in the thread's processor time, the figure that
// holds on a loaded machine; x_paired and x_paired_best (reference.h).
template <typename Compute>
void Measure(benchmark::State& state, const ImageRecord& rec, Compute compute) {
    ReadPassSeconds();
    ReadPassThreadSeconds();
    const size_t samples = size_t(rec.Stride) * size_t(rec.Height);
    bench::PairedReadPass paired;
    double spent = 0, threadSpent = 0;
    for (auto _ : state) {
        // Both timed passes start from the state a read pass over the frame
        // leaves: the computation's own leaves lines to write back.
        benchmark::DoNotOptimize(bench::ReadPass(rec.Pixels, samples));
        const auto r0 = Clock::now();
        benchmark::DoNotOptimize(bench::ReadPass(rec.Pixels, samples));
        const auto r1 = Clock::now();
        const double c0 = ThreadSeconds();
        compute();
        const double c1 = ThreadSeconds();
        const auto r2 = Clock::now();
        const double seconds = std::chrono::duration<double>(r2 - r1).count();
        state.SetIterationTime(seconds);
        spent += seconds;
        threadSpent += c1 - c0;
        paired.Add(seconds, std::chrono::duration<double>(r1 - r0).count());
    }
    state.counters["x_read_pass"] = spent / double(state.iterations()) / ReadPassSeconds();
    state.counters["x_read_pass_cpu"] = threadSpent / double(state.iterations()) / ReadPassThreadSeconds();
    paired.Report(state);
}

void RunGroups(benchmark::State& state, const std::vector<int16_t>& groups, float crosshairAngle) {
    Setup s;
    for (int16_t g : groups) s.SwitchOnGroup(g);
    // The ellipticity group puts an untracked crosshair back at its fixed
    // angle after every computation: that angle is the one measured with.
    s.crosshair.Angle = s.crosshair.FixedAngle = crosshairAngle;
    calcHandler(gnCM_GROUP_CALC, 0, 256, &s.rec);
    Measure(state, s.rec, [&] {
        for (int16_t g : groups) benchmark::DoNotOptimize(calcHandler(gnCM_GROUP_CALC, 0, g, &s.rec));
    });
}

// Groups 4, 5 and 6 with every item on, crosshair along the image axes.
void BM_DiameterGroups(benchmark::State& state) { RunGroups(state, {1024, 1280, 1536}, 0.0f); }
BENCHMARK(BM_DiameterGroups)->Unit(benchmark::kMillisecond)->UseManualTime();

// The same with the crosshair turned: the knife edge sweeps.
void BM_DiameterGroupsTurned(benchmark::State& state) { RunGroups(state, {1024, 1280, 1536}, 30.0f); }
BENCHMARK(BM_DiameterGroupsTurned)->Unit(benchmark::kMillisecond)->UseManualTime();

// Every group of the catalogue with every item on, group 1 included.
void BM_EveryCalculation(benchmark::State& state) {
    RunGroups(state, {256, 512, 1024, 1280, 1536, 1792, 2048, 2304, 2560, 2816, 3072}, 30.0f);
}
BENCHMARK(BM_EveryCalculation)->Unit(benchmark::kMillisecond)->UseManualTime();

// The parts that cost most, one group each.
void BM_EnclosedPowerOnly(benchmark::State& state) { RunGroups(state, {1280}, 0.0f); }
BENCHMARK(BM_EnclosedPowerOnly)->Unit(benchmark::kMillisecond)->UseManualTime();

// Group 6 with the crosshair turned: the knife edge's sweeps in both
// directions.
void BM_KnifeEdgeTurnedOnly(benchmark::State& state) { RunGroups(state, {1536}, 30.0f); }
BENCHMARK(BM_KnifeEdgeTurnedOnly)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_SecondMomentsOnly(benchmark::State& state) {
    Setup s;
    s.SwitchOn(1027);
    CalcItem power{};
    calcHandler(gnCM_CALC_CONFIG, gnCONFIG_GET, 1026, &power);
    power.CalcOn = 0;
    calcHandler(gnCM_CALC_CONFIG, gnCONFIG_SET, 1026, &power);
    Measure(state, s.rec, [&] { benchmark::DoNotOptimize(calcHandler(gnCM_GROUP_CALC, 0, 1024, &s.rec)); });
}
BENCHMARK(BM_SecondMomentsOnly)->Unit(benchmark::kMillisecond)->UseManualTime();

// A frame as a camera delivers it after the background map is subtracted:
// a beam, read and shot noise about a zero floor clipped at zero, so most of
// the frame is zeros and small counts.
std::vector<uint16_t> BackgroundSubtractedFrame() {
    const sim::BeamSpec beam = bench::NoisyWorkBeam();
    std::vector<uint16_t> frame = sim::Generate(beam).Pixels;
    // The map: the offset plus the noise's mean, as a collected map holds it.
    for (uint16_t& v : frame) v = v > 200 ? uint16_t(v - 200) : 0;
    return frame;
}

// Second-moment widths and diameter on a background-subtracted frame: the
// statistics pass of group 1 (which gathers what the moments need) and
// group 4 with only the two second-moment items on.
void BM_SecondMomentsBackgroundSubtracted(benchmark::State& state) {
    Setup s;
    s.pixels = BackgroundSubtractedFrame();
    s.rec.Pixels = s.pixels.data();
    s.SwitchOn(1027);
    s.SwitchOn(1028);
    CalcItem power{};
    calcHandler(gnCM_CALC_CONFIG, gnCONFIG_GET, 1026, &power);
    power.CalcOn = 0;
    calcHandler(gnCM_CALC_CONFIG, gnCONFIG_SET, 1026, &power);
    Measure(state, s.rec, [&] {
        benchmark::DoNotOptimize(calcHandler(gnCM_GROUP_CALC, 0, 256, &s.rec));
        benchmark::DoNotOptimize(calcHandler(gnCM_GROUP_CALC, 0, 1024, &s.rec));
    });
}
BENCHMARK(BM_SecondMomentsBackgroundSubtracted)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_EllipticityOnly(benchmark::State& state) { RunGroups(state, {1792}, 0.0f); }
BENCHMARK(BM_EllipticityOnly)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_GaussianFitOnly(benchmark::State& state) { RunGroups(state, {2048}, 0.0f); }
BENCHMARK(BM_GaussianFitOnly)->Unit(benchmark::kMillisecond)->UseManualTime();

// The headline figures with the hand-written forms that stay (the
// statistics row pass, the knife edge's block sums and block sweeps, the
// ellipse scan; arg 1, the widest the processor has) and with the portable
// forms alone (arg 0): what keeps each of them.
void UsePaths(bool hand) {
    kscalc::calcUseCountPath(hand ? kscalc::CountPath::Widest : kscalc::CountPath::Plain);
    kscalc::calcUseSweepPath(hand ? kscalc::SweepPath::Widest : kscalc::SweepPath::Plain);
    kscalc::calcEllipseWideScan(hand);
}
void BM_SecondMomentsBackgroundSubtractedPaths(benchmark::State& state) {
    UsePaths(state.range(0) != 0);
    BM_SecondMomentsBackgroundSubtracted(state);
    UsePaths(true);
}
BENCHMARK(BM_SecondMomentsBackgroundSubtractedPaths)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();
void BM_EveryCalculationPaths(benchmark::State& state) {
    UsePaths(state.range(0) != 0);
    BM_EveryCalculation(state);
    UsePaths(true);
}
BENCHMARK(BM_EveryCalculationPaths)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();
void BM_DiameterGroupsTurnedPaths(benchmark::State& state) {
    UsePaths(state.range(0) != 0);
    BM_DiameterGroupsTurned(state);
    UsePaths(true);
}
BENCHMARK(BM_DiameterGroupsTurnedPaths)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();
void BM_EllipticityOnlyPaths(benchmark::State& state) {
    UsePaths(state.range(0) != 0);
    BM_EllipticityOnly(state);
    UsePaths(true);
}
BENCHMARK(BM_EllipticityOnlyPaths)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();
void BM_SecondMomentsOnlyPaths(benchmark::State& state) {
    UsePaths(state.range(0) != 0);
    BM_SecondMomentsOnly(state);
    UsePaths(true);
}
BENCHMARK(BM_SecondMomentsOnlyPaths)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();

// A road with one kind of pixel loop held to one form (arg: the form's
// number, as below); Use(-1) puts back the widest. A form the processor
// cannot run is reported as an error of that run.
bool UseCountPath(int form) {
    return kscalc::calcUseCountPath(form < 0 ? kscalc::CountPath::Widest : kscalc::CountPath(form));
}
bool UseSweepPath(int form) {
    return kscalc::calcUseSweepPath(form < 0 ? kscalc::SweepPath::Widest : kscalc::SweepPath(form));
}
template <bool (*Use)(int), void (*Road)(benchmark::State&)>
void ByForm(benchmark::State& state) {
    if (!Use(int(state.range(0)))) {
        state.SkipWithError("this processor does not run this form");
        for (auto _ : state) {
        }
        return;
    }
    Road(state);
    Use(-1);
}
void Forms(benchmark::internal::Benchmark* b, int count) {
    b->DenseRange(0, count - 1)->Unit(benchmark::kMillisecond)->UseManualTime();
}

// The roads the statistics pass's counting sets the pace of, with the pass
// held to one way of counting (0 portable, 1 AVX2, 2 AVX-512, 3 AVX-512
// passing over the zeros): the pass alone and with the second moments on a
// background-subtracted frame, the pass alone on the camera's frame, and
// every calculation.
void CountPaths(benchmark::internal::Benchmark* b) { Forms(b, 4); }
void BM_StatisticsBackgroundSubtracted(benchmark::State& state) {
    Setup s;
    s.pixels = BackgroundSubtractedFrame();
    s.rec.Pixels = s.pixels.data();
    Measure(state, s.rec, [&] { benchmark::DoNotOptimize(calcHandler(gnCM_GROUP_CALC, 0, 256, &s.rec)); });
}
BENCHMARK_TEMPLATE(ByForm, UseCountPath, BM_StatisticsBackgroundSubtracted)
    ->Name("BM_StatisticsBackgroundSubtractedByCountPath")
    ->Apply(CountPaths);
// The pass on the frame as the camera gives it, offset and noise kept.
void BM_Statistics(benchmark::State& state) {
    Setup s;
    Measure(state, s.rec, [&] { benchmark::DoNotOptimize(calcHandler(gnCM_GROUP_CALC, 0, 256, &s.rec)); });
}
BENCHMARK_TEMPLATE(ByForm, UseCountPath, BM_Statistics)->Name("BM_StatisticsByCountPath")->Apply(CountPaths);
BENCHMARK_TEMPLATE(ByForm, UseCountPath, BM_SecondMomentsBackgroundSubtracted)
    ->Name("BM_SecondMomentsBackgroundSubtractedByCountPath")
    ->Apply(CountPaths);
BENCHMARK_TEMPLATE(ByForm, UseCountPath, BM_EveryCalculation)
    ->Name("BM_EveryCalculationByCountPath")
    ->Apply(CountPaths);

// The turned knife edge alone and the diameter groups with it, with the
// sweeps held to one way of adding blocks (0 portable, 1 AVX2, 2 AVX-512).
void SweepPaths(benchmark::internal::Benchmark* b) { Forms(b, 3); }
BENCHMARK_TEMPLATE(ByForm, UseSweepPath, BM_KnifeEdgeTurnedOnly)
    ->Name("BM_KnifeEdgeTurnedOnlyBySweepPath")
    ->Apply(SweepPaths);
BENCHMARK_TEMPLATE(ByForm, UseSweepPath, BM_DiameterGroupsTurned)
    ->Name("BM_DiameterGroupsTurnedBySweepPath")
    ->Apply(SweepPaths);

// The level sums of a whole histogram with their squares (the uniformity
// and level statistics walk them), per call.
void BM_HistogramSquares(benchmark::State& state) {
    std::vector<uint32_t> histogram(65536);
    for (size_t v = 0; v < histogram.size(); ++v) histogram[v] = uint32_t((v * 2654435761u) >> 20);
    for (auto _ : state) benchmark::DoNotOptimize(kscalc::SumHistogramSquares(histogram.data(), 0, 65535));
}
BENCHMARK(BM_HistogramSquares);

}  // namespace
BENCHMARK_MAIN();
