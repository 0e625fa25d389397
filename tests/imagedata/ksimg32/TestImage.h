// An image record over a pixel buffer of exactly stride x height samples,
// so that a sanitizer run catches any access past it.
#pragma once

#include <cstdint>
#include <vector>

#include "ks_records.h"

struct TestImage {
    std::vector<uint16_t> px;
    ImageRecord rec{};

    TestImage(int w, int h, int stride = -1, uint16_t fill = 0) {
        if (stride < 0) stride = w;
        px.assign(size_t(stride) * size_t(h), fill);
        rec.Width = int16_t(w);
        rec.Height = int16_t(h);
        rec.Stride = int16_t(stride);
        rec.Pixels = px.data();
        rec.PixelWidth = 6.45f;
        rec.PixelHeight = 6.45f;
        rec.AspectRatio = 1.0f;
    }
    TestImage(const TestImage&) = delete;
    TestImage& operator=(const TestImage&) = delete;

    uint16_t& at(int x, int y) { return px[size_t(y) * size_t(rec.Stride) + size_t(x)]; }
    uint16_t at(int x, int y) const { return px[size_t(y) * size_t(rec.Stride) + size_t(x)]; }
    intptr_t addr() { return reinterpret_cast<intptr_t>(&rec); }
    // The samples inside the width, row after row.
    std::vector<uint16_t> visible() const {
        std::vector<uint16_t> v;
        for (int y = 0; y < rec.Height; ++y)
            for (int x = 0; x < rec.Width; ++x) v.push_back(at(x, y));
        return v;
    }
};

template <typename T>
intptr_t Arg(T* p) {
    return reinterpret_cast<intptr_t>(p);
}
