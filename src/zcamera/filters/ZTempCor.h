// The two temperature conversions: MkI looks each ADU value up in a table of
// temperatures (tmptable.csv), MkII evaluates a radiometric model for every
// ADU value and the integration time. Both show each frame scaled over a
// temperature window, mark pixels outside it, and keep the per-pixel
// temperatures for queries.
#pragma once

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "zcamera/filters/ZImgFilterCls.h"

namespace zcam {

// Storage that starts on a cache line, as the frames do.
template <typename T>
struct ZLineAllocator {
    using value_type = T;
    ZLineAllocator() = default;
    template <typename U>
    ZLineAllocator(const ZLineAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{64})); }
    void deallocate(T* p, size_t) { ::operator delete(p, std::align_val_t{64}); }
    template <typename U>
    bool operator==(const ZLineAllocator<U>&) const { return true; }
};
using ZLineVector = std::vector<uint16_t, ZLineAllocator<uint16_t>>;

// The display value of each ADU value, with room after the last entry that
// the vector path reads and never shows; beside the entries their low and
// high bytes apart, for the vector path's byte shuffles.
class ZDisplayTable {
public:
    static constexpr size_t kPadding = 256;
    // count entries of 0
    void Assign(size_t count) {
        entries_.assign(count + kPadding, 0);
        low_.assign(count + kPadding, 0);
        high_.assign(count + kPadding, 0);
    }
    void Set(size_t v, uint16_t value) {
        entries_[v] = value;
        low_[v] = static_cast<uint8_t>(value);
        high_[v] = static_cast<uint8_t>(value >> 8);
    }
    const uint16_t* data() const { return entries_.data(); }
    const uint8_t* low() const { return low_.data(); }
    const uint8_t* high() const { return high_.data(); }

private:
    ZLineVector entries_;
    std::vector<uint8_t, ZLineAllocator<uint8_t>> low_, high_;
};

// The last frame's ADU value of each pixel. The pixels go in runs of 64
// from pixel 0, each with room for 64 16-bit values. A run that the vector
// path shows from one stretch of the table is kept as the stretch's first
// value (below 0xFFFF) and one byte a pixel above it,
// in the first half of its room, so that most of a smooth frame's runs write
// one cache line of kept values instead of two; the other runs hold their
// values as they are.
class ZKeptValues {
public:
    static constexpr size_t kRun = 64;
    // The base of a run kept whole; a stretch's first value is never this.
    static constexpr uint16_t kWhole = 0xFFFF;
    // Room for at least count values, all 0.
    void Assign(size_t count) {
        const size_t runs = (count + kRun - 1) / kRun;
        values_.assign(runs * kRun, 0);
        bases_.assign(runs, kWhole);
        packed_ = false;
    }
    uint16_t operator[](size_t i) const {
        const uint16_t base = bases_[i / kRun];
        if (base == kWhole) return values_[i];
        return static_cast<uint16_t>(base + reinterpret_cast<const uint8_t*>(values_.data() + i / kRun * kRun)[i % kRun]);
    }
    // Every run kept whole: the values one 16-bit word a pixel.
    uint16_t* Whole() {
        if (packed_)
            for (size_t r = 0; r < bases_.size(); ++r) WholeRun(r);
        packed_ = false;
        return values_.data();
    }
    // Run r kept whole.
    void WholeRun(size_t r) { Unpack(values_.data() + r * kRun, bases_[r]); }
    // The run of 64 values from room on, with base, kept whole.
    static void Unpack(uint16_t* room, uint16_t& base) {
        if (base == kWhole) return;
        uint8_t bytes[kRun];
        std::memcpy(bytes, room, kRun);
        for (size_t k = 0; k < kRun; ++k) room[k] = static_cast<uint16_t>(base + bytes[k]);
        base = kWhole;
    }
    // For the path that packs runs: the rooms and the bases, and that some
    // may now be packed.
    uint16_t* Rooms() { return values_.data(); }
    uint16_t* Bases() { return bases_.data(); }
    void MayBePacked() { packed_ = true; }

private:
    ZLineVector values_;
    std::vector<uint16_t> bases_;
    bool packed_ = false;
};

// The by-value display step over n pixels, one rule on every path: v is the
// pixel AND mask; where v <= top the pixel's kept value becomes v and the
// pixel display[v]; a pixel above top keeps itself and its kept value. The
// per-pixel path looks every pixel up. The AVX2 one shows a run of 64
// pixels whose values lie within 16 entries from that stretch of the table
// by byte shuffles (and keeps it packed), and each other vector of 16 from
// a stretch of its own or pixel by pixel. The AVX-512 one (with VBMI's byte
// permutes) takes the display values of a run of pixels whose values lie
// close together from a 64-entry stretch of the table held in registers
// (and keeps its values packed), of a run spread wider from up to six
// 256-entry stretches of the table's bytes, and looks up the others. A path
// the processor lacks is the per-pixel one.
enum class ZShowPath { PerPixel, Avx2, Avx512 };
void ShowByValue(ZShowPath path, uint16_t* frame, ZKeptValues& kept, const ZDisplayTable& display, size_t n,
                 uint16_t mask, uint16_t top);
// The widest path this processor runs.
ZShowPath FastestShowPath();

// A Celsius value in the unit (kelvin, Celsius, Fahrenheit).
double CelsiusTo(double celsius, TempConvT unit);
// A kelvin value in the unit; any unit but Celsius and Fahrenheit is kelvin.
double KelvinTo(double kelvin, TempConvT unit);

// What both conversions hold: the frame size, the largest pixel value, the
// last frame's temperatures, the unit and the filter lock.
class ZTempConversion : public ZImgFilterCls {
public:
    ZTempConversion(const char* name, TempConvT unit) : ZImgFilterCls(name), unit_(unit) {}

    // Test seam: the path the processor's features chose.
    void SetPath(ZShowPath path) { path_ = path; }

protected:
    // The camera's frame size now; the pixel count within the temperature buffer.
    void ReadFrameSize();
    // The index of a value query's pixel, or 10003 outside the frame.
    uint32_t PixelIndex(const ZC_FltGetValueRecord& r, size_t& index) const;
    // Room for the temperatures of the largest frame, all 0.
    void AllocateTemperatures();
    // The kept temperature of pixel i; table is the one the ADU values index.
    double Kept(size_t i, const std::vector<double>& table) const {
        return i < byValue_ ? table[values_[i]] : temperatures_[i];
    }
    // The kept temperatures written out in temperatures_, before the table changes.
    void WriteOut(const std::vector<double>& table);

    ZFilterLock lock_;
    uint32_t pixelCount_ = 0;
    uint16_t width_ = 0, height_ = 0;
    uint32_t maxValue_ = 0;
    // The last frame's temperatures: below pixel byValue_ a pixel's is its
    // ADU value in values_ looked up in the table (one or two bytes a pixel
    // written per frame instead of eight), from there the one in temperatures_.
    std::vector<double> temperatures_;
    ZKeptValues values_;
    uint32_t byValue_ = 0;
    TempConvT unit_;
    ZShowPath path_ = FastestShowPath();
};

class ZTempCor1 : public ZTempConversion {
public:
    explicit ZTempCor1(TempConvT unit) : ZTempConversion("Temperature conversion (MkI)", unit) {}
    void Initialise() override;
    uint32_t Process() override;
    uint32_t Message(uint32_t message, intptr_t parameter) override;

private:
    void Allocate();
    void TableLimits();
    uint32_t GetValue(ZC_FltGetValueRecord& r);
    uint32_t Save(const std::string& path);
    uint32_t Load(const std::string& path);
    bool InUnit(double celsius, double& out) const;

    double upperFraction_ = 1.0, lowerFraction_ = 0.0;
    double span_ = 0, tableMin_ = 0, tableMax_ = 0;
    double windowSpan_ = 0, windowLow_ = 0, windowHigh_ = 0;
    std::vector<double> table_;
    ZDisplayTable display_;
    bool displayStale_ = true;
    std::vector<double> loaded_;
    size_t loadedOffset_ = 0;
    bool useLoaded_ = false;
};

class ZTempCor2 : public ZTempConversion {
public:
    explicit ZTempCor2(TempConvT unit) : ZTempConversion("Temperature conversion (MkII)", unit) {}
    void Initialise() override;
    uint32_t Process() override;
    uint32_t Message(uint32_t message, intptr_t parameter) override;

    // The temperature in the unit of ADU value v (from 1) at t microseconds;
    // not a number where the model has no segment.
    double Temperature(uint32_t v, double t) const;

private:
    void BuildTable();

    uint32_t integrationTime_ = 1000, tableIntegrationTime_ = 1000;
    double correctionB_ = 0, correctionA_ = 0;
    double scale_ = 0;
    std::vector<double> table_;
    std::vector<double> shown_;      // the temperature kept for each ADU value
    ZDisplayTable display_;
    uint32_t start_ = 0, end_ = 0;
    std::atomic<bool> busy_{false};
    std::vector<double> calibration_;
};

}  // namespace zcam
