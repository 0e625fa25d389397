// The real program Kestrova-USB in Demo with every calculation of the
// catalogue on, driven over its remote link (TCP on the loopback interface)
// as a host drives it: Run, then for kMeasureSeconds the frames it keeps,
// the processor time of its GUI thread, and at the end its peak resident
// memory. Needs a display: run it under xvfb-run (see CMakeLists.txt).
//
// Counters of BM_DemoProgram:
//   frames_per_second   frames kept per second of the window
//   gui_cpu_ms_per_frame  the GUI thread's processor time per frame kept
//   gui_cpu_share       that time as a share of the window
//   peak_rss_mb         the program's peak resident memory
//   read_pass_ms        the reference read pass of this run
//
// BM_DemoRoundTrips, the same program while it runs: the round trip of a
// value query (the centroid, ARCRV?, and the Gaussian fit's diameter,
// ARGDV?) and of the stream of every current result (CALC_GET_ALL?, up to
// its closing line), and the frame rate with one value query per frame
// beside the rate without queries:
//   centroid_median_ms, centroid_p99_ms, fit_median_ms, fit_p99_ms,
//   stream_median_ms, stream_p99_ms   round trips, milliseconds
//   fps_quiet, fps_queried, fps_ratio  frames kept per second without and
//                                      with the queries, and their ratio
//   read_pass_ms        the reference read pass of this run
//
// BM_CaptureSettingsRoundTrips, the same program while it runs: the round
// trip of the beam-mode and interval queries (SCCS?, SCCI?), which read the
// camera library's settings, beside one frame period, and the frame rate
// with one of them per frame beside the rate without queries:
//   sccs_median_ms, sccs_p99_ms, scci_median_ms, scci_p99_ms   round trips
//   frame_period_ms     one frame period at the quiet rate
//   fps_quiet, fps_queried, fps_ratio
//   read_pass_ms        the reference read pass of this run
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/ProgramProcess.h"
#include "e2e/RemoteHost.h"
#include "kscalc32.h"
#include "reference.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kMeasureSeconds = 30;
constexpr double kWarmSeconds = 1;
// Samples up to this number keep their frame in memory; later ones go to the
// spill file (the store's memory limit when the machine has enough free
// memory for it).
constexpr int kMemorySamples = 513;

// A line of /proc/<pid>/status in kilobytes ("VmHWM", "VmRSS").
double StatusKb(int pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + ":", 0) == 0) return std::atof(line.c_str() + key.size() + 1);
    return 0;
}

std::string BinFolder() {
    if (const char* bin = std::getenv("KS_BIN_DIR")) return bin;
    std::error_code ec;
    return (fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "bin").string();
}

// The shipped settings with every item of the catalogue switched on, as the
// Calculations dialog would store them.
bool WriteSettingsWithEveryCalculation(const std::string& dataFolder) {
    const std::string ini = dataFolder + "ovtwin.ini";
    std::error_code ec;
    fs::copy_file(BinFolder() + "/ovtwin.ini", ini, fs::copy_options::overwrite_existing, ec);
    if (ec) return false;
    std::string path = ini;
    if (calcHandler(gnCM_INIT, 0, 0, path.data()) != 0) return false;
    for (int16_t group = 256; group <= 14 * 256; group = int16_t(group + 256)) {
        CalcGroup g{};
        if (calcHandler(gnCM_GROUP_CONFIG, gnCONFIG_GET, group, &g) != 0) continue;
        for (int i = 1; i <= g.ItemCount; ++i) {
            CalcItem item{};
            if (calcHandler(gnCM_CALC_CONFIG, gnCONFIG_GET, int16_t(group + i), &item) != 0) continue;
            item.CalcOn = 1;
            calcHandler(gnCM_CALC_CONFIG, gnCONFIG_SET, int16_t(group + i), &item);
        }
    }
    const bool saved = calcHandler(gnCM_SETTINGS_FILE, 2, 0, path.data()) == 0;
    calcHandler(gnCM_EXIT, 0, 0, nullptr);
    return saved;
}

// Frames kept between two SAMPLE? answers, counted round a ring of `slots`.
int FramesBetween(int before, int after, int slots) { return ((after - before) % slots + slots) % slots; }

// The sample buffer's slots (SCBZ?).
int BufferSlots(e2e::Host& link) { return std::atoi(link.Ask("SCBZ?").c_str()); }

double ReadPassMs() {
    const auto& frame = bench::ReferenceFrame();
    double best = 1e9;
    for (int i = 0; i < 200; ++i) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(bench::ReadPass(frame.data(), frame.size()));
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return best;
}

// A fresh data folder for one run of the program: the link on a free
// loopback port and every calculation switched on.
struct DemoFolder {
    std::string Root;
    int Port = 0;
    bool Ready = false;
};

DemoFolder MakeDemoFolder(const char* templ) {
    DemoFolder folder;
    std::string pattern = templ;
    if (!::mkdtemp(pattern.data())) return folder;
    folder.Root = pattern;
    const std::string data = folder.Root + "/Marquell/Kestrova/";
    fs::create_directories(data);
    setenv("KS_BIN_DIR", BinFolder().c_str(), 0);
    folder.Port = e2e::FreeLoopbackPort();
    std::ofstream(data + "REMOTE.INI", std::ios::binary) << e2e::RemoteIniForTcp(folder.Port);
    folder.Ready = WriteSettingsWithEveryCalculation(data);
    return folder;
}

void BM_DemoProgram(benchmark::State& state) {
    const DemoFolder folder = MakeDemoFolder("/tmp/ks-demo-program-bench-XXXXXX");
    if (!folder.Ready) {
        state.SkipWithError("could not write the settings");
        return;
    }
    const std::string& root = folder.Root;
    const int port = folder.Port;
    const double readPass = ReadPassMs();

    for (auto _ : state) {
        e2e::ProgramProcess program(root, root + "/trace.txt");
        e2e::Host link;
        if (!program.WaitForTrace("Entering>>>>>>Control Loop!", 60) || !link.Connect(port)) {
            state.SkipWithError("the program did not start");
            break;
        }
        if (link.Ask("ARDWO?") != "ON" || link.Ask("CMODE;R;") != "RUN") {
            state.SkipWithError("the program did not run with every calculation on");
            break;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(kWarmSeconds));
        const int pid = program.Pid();
        // SAMPLE? counts round the sample buffer's slots, as many as the
        // program made room for (fewer than the table's 1024 when the spill
        // file's folder limits them).
        const int slots = BufferSlots(link);
        if (slots < 1) {
            state.SkipWithError("the program did not tell its buffer size");
            break;
        }
        int last = std::atoi(link.Ask("SAMPLE?").c_str());
        long frames = 0;
        const double cpu0 = program.GuiThreadCpuSeconds();
        const auto t0 = Clock::now();
        const auto end = t0 + std::chrono::duration<double>(kMeasureSeconds);
        // The same figures apart for the ticks whose frames all went to memory
        // and for those whose frames all went to the spill file.
        struct Phase {
            long frames = 0;
            double seconds = 0, cpu = 0;
        } memory, spill;
        double cpuTick = cpu0;
        auto tick = t0;
        while (Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            const int now = std::atoi(link.Ask("SAMPLE?").c_str());
            const int kept = FramesBetween(last, now, slots);
            frames += kept;
            const auto at = Clock::now();
            const double cpuNow = program.GuiThreadCpuSeconds();
            Phase* phase = nullptr;
            if (now >= last && now <= kMemorySamples) phase = &memory;
            else if (now >= last && last > kMemorySamples) phase = &spill;
            if (phase) {
                phase->frames += kept;
                phase->seconds += std::chrono::duration<double>(at - tick).count();
                phase->cpu += cpuNow - cpuTick;
            }
            tick = at;
            cpuTick = cpuNow;
            last = now;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        const double cpu = program.GuiThreadCpuSeconds() - cpu0;
        link.Ask("CMODE;S;");
        const double peakKb = StatusKb(pid, "VmHWM");
        link.Ask("QUIT;");
        program.WaitForExit(30);

        state.SetIterationTime(seconds);
        state.counters["frames_per_second"] = double(frames) / seconds;
        state.counters["gui_cpu_ms_per_frame"] = frames ? cpu * 1000 / double(frames) : 0;
        state.counters["gui_cpu_share"] = cpu / seconds;
        state.counters["peak_rss_mb"] = peakKb / 1024;
        state.counters["read_pass_ms"] = readPass;
        const auto split = [&](const char* name, const Phase& p) {
            if (p.seconds <= 0) return;
            state.counters[std::string(name) + "_fps"] = double(p.frames) / p.seconds;
            state.counters[std::string(name) + "_gui_cpu_ms_per_frame"] = p.frames ? p.cpu * 1000 / double(p.frames) : 0;
        };
        split("memory", memory);
        split("spill", spill);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}
BENCHMARK(BM_DemoProgram)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);


double Percentile(std::vector<double> ms, double p) {
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    const size_t at = size_t(std::ceil(p * double(ms.size()))) - 1;
    return ms[std::min(at, ms.size() - 1)];
}

template <class Ask>
std::vector<double> RoundTrips(int count, Ask ask) {
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        const auto t0 = Clock::now();
        if (!ask()) break;
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return ms;
}

// Starts the program on the folder and runs it; false when it did not.
bool StartAndRun(e2e::ProgramProcess& program, e2e::Host& link, int port) {
    if (!program.WaitForTrace("Entering>>>>>>Control Loop!", 60) || !link.Connect(port) ||
        link.Ask("CMODE;R;") != "RUN")
        return false;
    std::this_thread::sleep_for(std::chrono::duration<double>(kWarmSeconds));
    return true;
}

int StoredSamples(e2e::Host& link) { return std::atoi(link.Ask("SAMPLE?").c_str()); }

// Frames kept per second over `seconds`, with `query` asked once a period
// of `fps` frames a second (no query when fps is 0).
template <class Query>
double PacedRate(e2e::Host& link, double seconds, double fps, Query query) {
    const int slots = std::max(BufferSlots(link), 1);
    const int first = StoredSamples(link);
    const auto t0 = Clock::now();
    if (fps <= 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    } else {
        const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1 / fps));
        int n = 0;
        for (auto next = t0; Clock::now() - t0 < std::chrono::duration<double>(seconds); ++n) {
            query(n);
            next += period;
            std::this_thread::sleep_until(next);
        }
    }
    return FramesBetween(first, StoredSamples(link), slots) / std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_DemoRoundTrips(benchmark::State& state) {
    constexpr double kRateSeconds = 10;
    constexpr int kValueQueries = 300, kStreamQueries = 100;
    const DemoFolder folder = MakeDemoFolder("/tmp/ks-demo-round-trips-XXXXXX");
    if (!folder.Ready) {
        state.SkipWithError("could not write the settings");
        return;
    }
    const std::string& root = folder.Root;
    const int port = folder.Port;
    const double readPass = ReadPassMs();

    for (auto _ : state) {
        e2e::ProgramProcess program(root, root + "/trace.txt");
        e2e::Host link;
        if (!StartAndRun(program, link, port)) {
            state.SkipWithError("the program did not start and run");
            break;
        }
        // The frame rate with no query but the two counts.
        const double fpsQuiet = PacedRate(link, kRateSeconds, 0, [](int) {});

        auto value = [&](const char* query) {
            return [&link, query] { return link.Ask(query).rfind("ERROR", 0) != 0; };
        };
        const std::vector<double> centroid = RoundTrips(kValueQueries, value("ARCRV?"));
        const std::vector<double> fit = RoundTrips(kValueQueries, value("ARGDV?"));
        const std::vector<double> stream = RoundTrips(kStreamQueries, [&] {
            const std::vector<std::string> lines = link.AskLines("CALC_GET_ALL?", "#EOF");
            return !lines.empty() && lines.back() == "#EOF";
        });

        // One value query per frame, paced at the quiet rate.
        const double fpsQueried =
            PacedRate(link, kRateSeconds, fpsQuiet > 0 ? fpsQuiet : 10, [&](int) { link.Ask("ARCRV?"); });
        link.Ask("CMODE;S;");
        link.Ask("QUIT;");
        program.WaitForExit(30);

        if (centroid.size() < size_t(kValueQueries) || fit.size() < size_t(kValueQueries) ||
            stream.size() < size_t(kStreamQueries)) {
            state.SkipWithError("a query went unanswered");
            break;
        }
        state.SetIterationTime(2 * kRateSeconds);
        state.counters["centroid_median_ms"] = Percentile(centroid, 0.5);
        state.counters["centroid_p99_ms"] = Percentile(centroid, 0.99);
        state.counters["fit_median_ms"] = Percentile(fit, 0.5);
        state.counters["fit_p99_ms"] = Percentile(fit, 0.99);
        state.counters["stream_median_ms"] = Percentile(stream, 0.5);
        state.counters["stream_p99_ms"] = Percentile(stream, 0.99);
        state.counters["fps_quiet"] = fpsQuiet;
        state.counters["fps_queried"] = fpsQueried;
        state.counters["fps_ratio"] = fpsQuiet > 0 ? fpsQueried / fpsQuiet : 0;
        state.counters["read_pass_ms"] = readPass;
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}
BENCHMARK(BM_DemoRoundTrips)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_CaptureSettingsRoundTrips(benchmark::State& state) {
    constexpr double kRateSeconds = 10;
    constexpr int kQueries = 300;
    const DemoFolder folder = MakeDemoFolder("/tmp/ks-capture-settings-bench-XXXXXX");
    if (!folder.Ready) {
        state.SkipWithError("could not write the settings");
        return;
    }
    const std::string& root = folder.Root;
    const double readPass = ReadPassMs();

    for (auto _ : state) {
        e2e::ProgramProcess program(root, root + "/trace.txt");
        e2e::Host link;
        if (!StartAndRun(program, link, folder.Port)) {
            state.SkipWithError("the program did not start and run");
            break;
        }
        const double fpsQuiet = PacedRate(link, kRateSeconds, 0, [](int) {});

        const std::vector<double> sccs = RoundTrips(kQueries, [&] { return link.Ask("SCCS?") == "CW"; });
        const std::vector<double> scci = RoundTrips(kQueries, [&] { return link.Ask("SCCI?") == "CONT"; });

        // One query per frame, paced at the quiet rate.
        const double fpsQueried = PacedRate(link, kRateSeconds, fpsQuiet > 0 ? fpsQuiet : 10,
                                            [&](int n) { link.Ask(n % 2 ? "SCCI?" : "SCCS?"); });
        link.Ask("CMODE;S;");
        link.Ask("QUIT;");
        program.WaitForExit(30);

        if (sccs.size() < size_t(kQueries) || scci.size() < size_t(kQueries)) {
            state.SkipWithError("a query went unanswered");
            break;
        }
        state.SetIterationTime(2 * kRateSeconds);
        state.counters["sccs_median_ms"] = Percentile(sccs, 0.5);
        state.counters["sccs_p99_ms"] = Percentile(sccs, 0.99);
        state.counters["scci_median_ms"] = Percentile(scci, 0.5);
        state.counters["scci_p99_ms"] = Percentile(scci, 0.99);
        state.counters["frame_period_ms"] = fpsQuiet > 0 ? 1000 / fpsQuiet : 0;
        state.counters["fps_quiet"] = fpsQuiet;
        state.counters["fps_queried"] = fpsQueried;
        state.counters["fps_ratio"] = fpsQuiet > 0 ? fpsQueried / fpsQuiet : 0;
        state.counters["read_pass_ms"] = readPass;
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}
BENCHMARK(BM_CaptureSettingsRoundTrips)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The beam data and the image export of the same program: while it runs,
// the round trip of the profile through the crosshair (BDIPH?) and of an
// image row (BDIR n?); then, stopped with 100 samples or more, the export
// of 100 of them to one binary image file (FLEI, then FLSI):
//   profile_median_ms, profile_p99_ms, row_median_ms, row_p99_ms
//   export_images_per_second   images written per second of FLEI + FLSI
//   read_pass_ms        the reference read pass of this run
void BM_DemoBeamDataAndExport(benchmark::State& state) {
    constexpr int kQueries = 300, kExported = 100;
    const DemoFolder folder = MakeDemoFolder("/tmp/ks-demo-beam-data-XXXXXX");
    if (!folder.Ready) {
        state.SkipWithError("could not write the settings");
        return;
    }
    const std::string& root = folder.Root;
    const double readPass = ReadPassMs();

    for (auto _ : state) {
        e2e::ProgramProcess program(root, root + "/trace.txt");
        e2e::Host link;
        if (!program.WaitForTrace("Entering>>>>>>Control Loop!", 60) || !link.Connect(folder.Port) ||
            link.Ask("CMODE;R;") != "RUN") {
            state.SkipWithError("the program did not start and run");
            break;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(kWarmSeconds));
        const std::vector<double> profile =
            RoundTrips(kQueries, [&] { return link.Ask("BDIPH?").find(", ") != std::string::npos; });
        const int height = std::max<int>(1, int(e2e::Numbers(link.Ask("BDIPV?")).size()));
        int row = 0;
        const std::vector<double> rows = RoundTrips(kQueries, [&] {
            row = (row + 37) % height;
            return link.Ask("BDIR " + std::to_string(row) + "?").find(',') != std::string::npos;
        });

        const auto end = Clock::now() + std::chrono::seconds(60);
        while (std::atoi(link.Ask("SAMPLE?").c_str()) < kExported && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        link.Ask("CMODE;S;");
        fs::create_directories(root + "/Marquell/Kestrova/Remote/OUT");
        std::string list;
        for (int k = 1; k <= kExported; ++k) list += (k > 1 ? "," : "") + std::to_string(k);
        const auto t0 = Clock::now();
        bool named = link.Ask("FLEI;C:\\OUT\\B.BIN;") == "BIN";
        named = named && link.Reply().rfind("Available Images: ", 0) == 0;
        named = named && link.Reply() == "OK";
        const bool written = named && link.Ask("FLSI;" + list + ";") == "OK";
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        link.Ask("QUIT;");
        program.WaitForExit(30);

        if (profile.size() < size_t(kQueries) || rows.size() < size_t(kQueries) || !written) {
            state.SkipWithError("a query or the export failed");
            break;
        }
        state.SetIterationTime(seconds);
        state.counters["profile_median_ms"] = Percentile(profile, 0.5);
        state.counters["profile_p99_ms"] = Percentile(profile, 0.99);
        state.counters["row_median_ms"] = Percentile(rows, 0.5);
        state.counters["row_p99_ms"] = Percentile(rows, 0.99);
        state.counters["export_images_per_second"] = kExported / seconds;
        state.counters["read_pass_ms"] = readPass;
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}
BENCHMARK(BM_DemoBeamDataAndExport)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
