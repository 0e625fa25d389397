// Per-frame work of the image data libraries on 1280 x 1024 frames, each
// reported beside BM_ReferenceReadPass (one plain read of the same frame).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "ksfile32.h"
#include "ksimg32.h"
#include "ksimg32_frames.h"
#include "ksimg32/ImageOps.h"
#include "pngbridge.h"
#include "reference.h"

namespace {

// The record only points into px and owns nothing, so the vector must outlive it, hold a whole
// work frame and not be resized while the record is in use. Stride equals Width, so the rows
// follow each other without a gap.
ImageRecord Record(std::vector<uint16_t>& px) {
    ImageRecord r{};
    r.Width = kWorkFrameWidth;
    r.Height = kWorkFrameHeight;
    r.Stride = kWorkFrameWidth;
    r.Pixels = px.data();
    return r;
}

// The fixed seed gives the same noise in each run, which keeps timings comparable.
std::vector<uint16_t> Background() {
    std::vector<uint16_t> bg(kWorkFrameSamples);
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(120.0, 15.0);
    // Clamping comes before the cast, because converting a double outside the range of uint16_t is
    // undefined.
    for (auto& v : bg) v = uint16_t(std::clamp(noise(rng), 0.0, 65535.0));
    return bg;
}

// A camera-like level table: a gentle curve, not the identity.
std::vector<uint16_t> CurvedTable() {
    std::vector<uint16_t> t(kLevelTableEntries);
    // The ends stay put (0 gives 0, 65535 gives 65535) and the middle is lifted: entry 32768
    // becomes about 35119. The minimum keeps rounding in pow from pushing a value past 16 bits.
    for (size_t d = 0; d < t.size(); ++d) t[d] = uint16_t(std::min(65535.0, 65535.0 * std::pow(d / 65535.0, 0.9)));
    return t;
}

// Shared body of the three subtraction benchmarks, which differ only in the table they hand over
// and the raw flag. The table is set once, before timing, so its setup does not count towards a
// round.
void Subtract(benchmark::State& state, const std::vector<uint16_t>& table, intptr_t raw) {
    bgmHandler(kBgmSetLevelTable, reinterpret_cast<intptr_t>(table.data()), 0);
    const auto& frame = bench::ReferenceFrame();
    std::vector<uint16_t> img(frame), bg = Background();
    ImageRecord a = Record(img), b = Record(bg);
    for (auto _ : state) {
        state.PauseTiming();
        // Restores the frame outside the timed part, so that each round subtracts from the same
        // pixels and not from what the round before left in img.
        std::copy(frame.begin(), frame.end(), img.begin());
        state.ResumeTiming();
        imgHandler(kImgSubtract, reinterpret_cast<intptr_t>(&a), reinterpret_cast<intptr_t>(&b), raw, 0);
        benchmark::DoNotOptimize(img.data());
    }
    // Counts the image alone, 1280 x 1024 x 2 = 2,621,440 bytes a round; the background and the
    // table are read as well but not counted.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kWorkFrameSamples * 2));
}

void BM_SubtractLevelTable(benchmark::State& state) { Subtract(state, CurvedTable(), 0); }
BENCHMARK(BM_SubtractLevelTable);

void BM_SubtractIdentityTable(benchmark::State& state) {
    std::vector<uint16_t> t(kLevelTableEntries);
    // Each value maps to itself, so a lookup changes nothing. Set against the curved table, this
    // shows whether the contents of the table affect the time.
    for (size_t i = 0; i < t.size(); ++i) t[i] = uint16_t(i);
    Subtract(state, t, 0);
}
BENCHMARK(BM_SubtractIdentityTable);

// Uses the same curved table as BM_SubtractLevelTable, so that only the raw flag separates the two
// figures.
void BM_SubtractRaw(benchmark::State& state) { Subtract(state, CurvedTable(), 1); }
BENCHMARK(BM_SubtractRaw);

// Sixteen frames summed row by row into the high/low pair, then averaged.
void BM_Average16Frames(benchmark::State& state) {
    const auto& frame = bench::ReferenceFrame();
    // One 16-bit word cannot hold the sum of sixteen samples: 16 x 65535 = 1,048,560. Hence two
    // planes, one for the high and one for the low words.
    std::vector<uint16_t> hi(kWorkFrameSamples), lo(kWorkFrameSamples);
    ImageRecord h = Record(hi), l = Record(lo);
    for (auto _ : state) {
        // Both planes must be cleared each round, or the sums of the round before would be added
        // to the new ones. The clearing is part of the measured time.
        imgHandler(kImgClear, reinterpret_cast<intptr_t>(&h), 0, 0, 0);
        imgHandler(kImgClear, reinterpret_cast<intptr_t>(&l), 0, 0, 0);
        for (int n = 0; n < 16; ++n)
            for (int y = 0; y < kWorkFrameHeight; ++y)
                imgHandler(kImgAccumulateRow, reinterpret_cast<intptr_t>(&h), reinterpret_cast<intptr_t>(&l),
                           reinterpret_cast<intptr_t>(frame.data() + size_t(y) * kWorkFrameWidth), y);
        imgHandler(kImgAverage, reinterpret_cast<intptr_t>(&h), reinterpret_cast<intptr_t>(&l), 16, 0);
        benchmark::DoNotOptimize(lo.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 16 * int64_t(kWorkFrameSamples * 2));
}
BENCHMARK(BM_Average16Frames)->Unit(benchmark::kMillisecond);

// Sixteen frames summed whole (a band of rows at a time), then averaged, as
// the program averages frames it holds.
void BM_Average16WholeFrames(benchmark::State& state) {
    const auto& frame = bench::ReferenceFrame();
    // Sixteen separate copies, about 42 MB in all, so the summing reads different memory for each
    // frame, while BM_Average16Frames reads one frame sixteen times. The pointers below stay valid
    // because the vector is not changed afterwards.
    std::vector<std::vector<uint16_t>> frames(16, frame);
    std::vector<const uint16_t*> pointers;
    for (const auto& f : frames) pointers.push_back(f.data());
    std::vector<uint16_t> hi(kWorkFrameSamples), lo(kWorkFrameSamples);
    ImageRecord h = Record(hi), l = Record(lo);
    for (auto _ : state) {
        imgHandler(kImgClear, reinterpret_cast<intptr_t>(&h), 0, 0, 0);
        imgHandler(kImgClear, reinterpret_cast<intptr_t>(&l), 0, 0, 0);
        imgAccumulateFrames(&h, &l, pointers.data(), 16, kWorkFrameWidth);
        imgHandler(kImgAverage, reinterpret_cast<intptr_t>(&h), reinterpret_cast<intptr_t>(&l), 16, 0);
        benchmark::DoNotOptimize(lo.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 16 * int64_t(kWorkFrameSamples * 2));
}
BENCHMARK(BM_Average16WholeFrames)->Unit(benchmark::kMillisecond);

// The division of the sums alone, by a count that is no power of two.
void BM_AverageDivision(benchmark::State& state) {
    // With a high word of 3 the starting sums lie between 196,608 and 262,143, so a division by 13
    // gives 15,123 to 20,164, which fits in 16 bits.
    std::vector<uint16_t> hi(kWorkFrameSamples, 3), lo(bench::ReferenceFrame());
    ImageRecord h = Record(hi), l = Record(lo);
    for (auto _ : state) {
        imgHandler(kImgAverage, reinterpret_cast<intptr_t>(&h), reinterpret_cast<intptr_t>(&l), 13, 0);
        benchmark::DoNotOptimize(lo.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kWorkFrameSamples * 2));
}
BENCHMARK(BM_AverageDivision)->Unit(benchmark::kMicrosecond);

// The same by each form of the division (arg: 0 portable, 1 AVX2, 2
// AVX-512, 3 AVX-512 with the 52-bit multiply-add); a form the processor
// cannot run is reported as an error of that run.
void BM_AverageDivisionByForm(benchmark::State& state) {
    const auto form = ksimg32::Vector(state.range(0));
    // The three switches build on each other, and the >= relies on the order of the enum. Avx512,
    // for example, turns on vector and wide code and leaves the multiply-add off.
    const auto use = [](ksimg32::Vector code) {
        ksimg32::UseVectorCode(code != ksimg32::Vector::Plain);
        ksimg32::UseWideVectorCode(code >= ksimg32::Vector::Avx512);
        ksimg32::UseMultiplyAddCode(code == ksimg32::Vector::Avx512MultiplyAdd);
    };
    use(form);
    // Asks the library which form is really in effect, so that a figure is never reported under
    // the name of another form.
    if (ksimg32::VectorCode() != form) {
        state.SkipWithError("this processor does not run this form");
        for (auto _ : state) {
        }
    } else {
        BM_AverageDivision(state);
    }
    // The switches belong to the library and outlast this run, so they are all turned on again for
    // the benchmarks that follow.
    use(ksimg32::Vector::Avx512MultiplyAdd);
}
BENCHMARK(BM_AverageDivisionByForm)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The digest the program compares frames by.
void BM_PixelDigest(benchmark::State& state) {
    std::vector<uint16_t> px(bench::ReferenceFrame());
    const ImageRecord r = Record(px);
    for (auto _ : state) {
        uint64_t digest = 0;
        imgPixelDigest(&r, &digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kWorkFrameSamples * 2));
}
BENCHMARK(BM_PixelDigest)->Unit(benchmark::kMicrosecond);

void BM_RunLengthEncode(benchmark::State& state) {
    std::vector<uint16_t> frame(bench::ReferenceFrame());
    ImageRecord r = Record(frame);
    // Room for two words per pixel and two more, 2,621,442 words for this frame.
    std::vector<uint16_t> out(kWorkFrameSamples * 2 + 2);
    uint32_t words = 0;
    for (auto _ : state) {
        // The count goes in as the room in out and comes back as the words used, so it is set
        // again each round; otherwise the next call would be offered only the length of the last
        // stream.
        words = uint32_t(out.size());
        imgHandler(kImgRleEncode, reinterpret_cast<intptr_t>(&r), reinterpret_cast<intptr_t>(out.data()),
                   reinterpret_cast<intptr_t>(&words), 0);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["words"] = words;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kWorkFrameSamples * 2));
}
BENCHMARK(BM_RunLengthEncode);

void BM_RunLengthDecode(benchmark::State& state) {
    std::vector<uint16_t> frame(bench::ReferenceFrame());
    ImageRecord r = Record(frame);
    std::vector<uint16_t> stream(kWorkFrameSamples * 2 + 2);
    uint32_t words = uint32_t(stream.size());
    // Encoded once, untimed. Afterwards words holds the length of the stream, which the decoder is
    // given by value.
    imgHandler(kImgRleEncode, reinterpret_cast<intptr_t>(&r), reinterpret_cast<intptr_t>(stream.data()),
               reinterpret_cast<intptr_t>(&words), 0);
    for (auto _ : state) {
        imgHandler(kImgRleDecode, reinterpret_cast<intptr_t>(&r), reinterpret_cast<intptr_t>(stream.data()), words, 16);
        benchmark::DoNotOptimize(frame.data());
    }
    // Counts the decoded pixels, not the words of the stream, so the rate compares directly with
    // that of the encoder.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kWorkFrameSamples * 2));
}
BENCHMARK(BM_RunLengthDecode);

// Working files of the PNG benchmarks: the constructor writes the reference frame as bare 16-bit
// samples, since the PNG functions take and give file paths, not memory.
struct PngFiles {
    std::string dir, raw, png, back;
    PngFiles() {
        // mkdtemp replaces the X characters in place, so it needs a writable string, and tmpl then
        // holds the real folder name.
        std::string tmpl = (std::filesystem::temp_directory_path() / "ks-bench-XXXXXX").string();
        dir = mkdtemp(tmpl.data()) ? tmpl : "/tmp";
        raw = dir + "/Temp.dat";
        png = dir + "/frame.png";
        back = dir + "/back.dat";
        const auto& frame = bench::ReferenceFrame();
        FILE* f = std::fopen(raw.c_str(), "wb");
        std::fwrite(frame.data(), 2, frame.size(), f);
        std::fclose(f);
    }
    ~PngFiles() {
        // With an error code a failed removal is reported there and not thrown as a filesystem
        // error, which would end the program if it left a destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// The time covers reading the raw file, compressing and writing the PNG, as the bridge works from
// file to file.
void BM_PngSave(benchmark::State& state) {
    PngFiles files;
    for (auto _ : state)
        benchmark::DoNotOptimize(PNGBRIDGE_with_tEXt_Chunk(kWorkFrameWidth, kWorkFrameHeight, 16, 0, files.raw.c_str(),
                                                           files.png.c_str(), kPngMarkKeyword, kPngMarkText));
    state.counters["png_bytes"] = double(std::filesystem::file_size(files.png));
}
BENCHMARK(BM_PngSave)->Unit(benchmark::kMillisecond);

// The PNG is made once before timing; each round then decodes it and writes the samples to
// back.dat, so file output is part of the figure.
void BM_PngLoad(benchmark::State& state) {
    PngFiles files;
    PNGBRIDGE_with_tEXt_Chunk(kWorkFrameWidth, kWorkFrameHeight, 16, 0, files.raw.c_str(), files.png.c_str(),
                              kPngMarkKeyword, kPngMarkText);
    for (auto _ : state) benchmark::DoNotOptimize(PNG2RAW(16, 0, files.png.c_str(), files.back.c_str()));
}
BENCHMARK(BM_PngLoad)->Unit(benchmark::kMillisecond);

// A 96-byte file whose text chunk claims about 1.8 GB: refused by the image
// read and the text functions without memory being sized by the claim.
void BM_PngHostileTextChunk(benchmark::State& state) {
    PngFiles files;
    // The length is given explicitly because the text contains zero bytes: 8 of signature, 4 of
    // chunk length, 4 of chunk type and 13 of header data make 29.
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x05\0\0\0\x04\0\x10\0\0\0\0", 29);
    // A PNG checksum covers the chunk type and its data but not the length field, so it starts at
    // byte 12 and runs over 4 + 13 = 17 bytes. It is appended high byte first, which keeps the
    // header chunk valid and lets a reader get as far as the text chunk.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 12), 17);
    for (int shift = 24; shift >= 0; shift -= 8) bytes += char((crc >> shift) & 0xFF);
    bytes += std::string("\x6b\x49\xd2\0tEXtMarquell\0Depth: 16", 26);
    // 29 + 4 + 26 = 59 bytes are written so far; 37 filler bytes bring the file to 96, far short
    // of the claimed text.
    bytes.resize(96, 'x');
    FILE* f = std::fopen(files.png.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    int32_t length = 0;
    // Checked before timing, so that the figure stands for a refusal by both functions and not for
    // some other outcome.
    if (PNG2RAW(16, 0, files.png.c_str(), files.back.c_str()) != kPngBadData ||
        GetPNG_tEXt_ChunkLength(files.png.c_str(), kPngMarkKeyword, &length) != kPngBadData)
        state.SkipWithError("the file was not refused");
    for (auto _ : state) {
        benchmark::DoNotOptimize(PNG2RAW(16, 0, files.png.c_str(), files.back.c_str()));
        benchmark::DoNotOptimize(GetPNG_tEXt_ChunkLength(files.png.c_str(), kPngMarkKeyword, &length));
    }
}
BENCHMARK(BM_PngHostileTextChunk)->Unit(benchmark::kMicrosecond);

// Storing a captured frame in the store's memory ring, as the program does
// with every sample: the frame was just measured (in the caches), its slot
// was last written a ring ago (in no cache).
void BM_StoreFrame(benchmark::State& state) {
    constexpr int16_t kSlots = 64;  // 160 MB: a ring far beyond the caches
    getAvailPhysicalMemory();       // the memory slot limit, as the program sets it
    // The process id in the name keeps two runs at the same time from sharing one spill file.
    const std::string spill =
        (std::filesystem::temp_directory_path() / ("ks-bench-store-" + std::to_string(::getpid()) + ".$$$")).string();
    // Bytes per row and rows: 2560 x 1024 = 2,621,440 bytes a slot.
    const int16_t factors[2] = {int16_t(kWorkFrameWidth * 2), int16_t(kWorkFrameHeight)};
    if (fileBufOpen(spill.c_str(), factors, kSlots) != kFileOk) {
        state.SkipWithError("the store did not open");
        return;
    }
    std::vector<uint16_t> frame(bench::ReferenceFrame());
    int32_t id = 1;
    // Fills the ring once, untimed, with ids 1 to 64, so the timed frames from id 65 on go to
    // slots whose memory has been written before.
    for (; id <= kSlots; ++id) fileBufPut(frame.data(), id, 16);
    for (auto _ : state) {
        state.PauseTiming();
        // Reads the frame while the clock is stopped, to bring it back into the caches as a fresh
        // measurement would.
        benchmark::DoNotOptimize(bench::ReadPass(frame.data(), frame.size()));
        state.ResumeTiming();
        if (fileBufPut(frame.data(), id++, 16) != kFileOk) state.SkipWithError("a frame was not stored");
    }
    // The store is closed before its spill file is removed.
    fileBufClose();
    std::filesystem::remove(spill);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kWorkFrameSamples * 2));
}
BENCHMARK(BM_StoreFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

// Stands outside the unnamed namespace because it defines main, which runs the benchmarks that the
// BENCHMARK lines registered at program start.
BENCHMARK_MAIN();
