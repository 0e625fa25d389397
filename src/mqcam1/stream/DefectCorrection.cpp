/*
 * Repairs the samples named in the device's defect records by overwriting them in the frame with
 * values worked out from nearby samples. CorrectDefectPixels picks the records that the correction
 * flags enable, describes the buffer once in a Frame, and hands that Frame to one routine per kind
 * of list. The routines turn sensor positions into output positions and reach samples through Get
 * and Set. Because the work is in place, pass order matters: columns, then single pixels, then
 * clusters, each able to read what an earlier pass repaired. Format code 129 takes its own path,
 * where records are marked instead of averaged.
 */
#include "mqcam1/stream/DefectCorrection.h"

#include <algorithm>
#include <cstdlib>

#include "mqcam1/PixelFormat.h"

namespace mqcam1 {

namespace {

// The list bits are tested in correctionFlags, the two kFeature bits below in featureFlags.
constexpr uint32_t kPixelListBit = 0x8000;
constexpr uint32_t kColumnListBit = 0x4000;
constexpr uint32_t kClusterListBit = 0x1000;
constexpr uint32_t kSecondPixelListBit = 0x40;
constexpr uint32_t kFeatureDecimation = 0x01;
constexpr uint32_t kFeatureStartControl = 0x02;
// Size of the cluster map on the stack, border included: an 8 by 8 cluster with two cells on each
// side needs 12 * 12 = 144.
constexpr uint32_t kClusterCells = 144;

// Sign-extends, so the bytes FE FF give -2. Pixel and cluster positions are read this way, column
// records with Le16u.
int32_t Le16s(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }
uint32_t Le16u(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8); }

// The frame as the workers see it: output columns and rows, the sample
// layout, and how sensor positions map onto it.
struct Frame {
    uint8_t* data;
    uint32_t bytes;
    int32_t width, rows;  // output pixels
    // 1 or 2 for images that go through Get and Set; 6 on the code 129 path, which uses neither.
    uint32_t sampleBytes;
    bool littleEndian, split, colour, greenAtOrigin;
    uint16_t mask;
    // The window in sensor units, before binning, whereas width and rows count output pixels after
    // it.
    int32_t startX, startY, windowWidth, windowHeight;
    // MapAxis needs each phase to be below bin, or below 2 * bin when pairs is set.
    int32_t binX, binY, phaseX, phaseY;
    bool pairs;

    // Where output row r is stored (split frames hold the even rows first).
    int32_t StoredRow(int32_t r) const { return split ? (r % 2 == 0 ? r / 2 : r / 2 + rows / 2) : r; }
    // Takes a stored row, not an output row. Get and Set check nothing themselves, so a position
    // has to pass here first; the + 1 makes sure the whole sample lies within bytes.
    bool Inside(int32_t column, int32_t storedRow) const {
        return column >= 0 && column < width && storedRow >= 0 && storedRow < rows &&
               (size_t(storedRow) * size_t(width) + size_t(column) + 1) * sampleBytes <= bytes;
    }
    uint32_t Get(int32_t column, int32_t storedRow) const {
        const uint8_t* p = data + (size_t(storedRow) * size_t(width) + size_t(column)) * sampleBytes;
        if (sampleBytes == 1) return p[0];
        return littleEndian ? uint32_t(p[0] | p[1] << 8) : uint32_t(p[0] << 8 | p[1]);
    }
    void Set(int32_t column, int32_t storedRow, uint32_t value) {
        uint8_t* p = data + (size_t(storedRow) * size_t(width) + size_t(column)) * sampleBytes;
        if (sampleBytes == 1) {
            p[0] = uint8_t(value);
            return;
        }
        // Averaging can leave bits below the valid ones, and the mask clears them.
        const uint16_t v = uint16_t(value) & mask;
        if (littleEndian) {
            p[0] = uint8_t(v);
            p[1] = uint8_t(v >> 8);
        } else {
            p[0] = uint8_t(v >> 8);
            p[1] = uint8_t(v);
        }
    }

    // One axis of a sensor position onto the output; false when the window
    // or the decimation leaves it out.
    bool MapAxis(int32_t position, int32_t start, int32_t span, int32_t bin, int32_t phase, int32_t* out) const {
        if (position < start || position >= start + span) return false;
        // Can be negative, down to -phase, for positions ahead of the phase.
        const int32_t d = position - start - phase;
        if (!pairs) {
            // Adding bin keeps the dividend positive. With bin 2 and phase 1, start + 3 gives d =
            // 2 and output 1, while start + 2 gives d = 1 and is dropped.
            if ((bin + d) % bin != 0) return false;
            *out = d / bin;
        } else {
            // Positions are kept two at a time so that a colour pattern survives. With bin 2 and
            // phase 0, d = 0, 1, 4, 5 become outputs 0, 1, 2, 3, and d = 2, 3 are dropped. The
            // (phase + 1) term adds 1 only when phase is 2 * bin - 1, where the first kept
            // position is the second half of a pair: with phase 3, d = -3 gives 1 - 2 + 1 = 0.
            if (((2 * bin + d) / 2) % bin != 0) return false;
            *out = (phase + 1) / (2 * bin) + (d & ~1) / bin + (d & 1);
        }
        return true;
    }
    bool Map(int32_t x, int32_t y, int32_t* column, int32_t* row) const {
        // The output range is tested again because width is rounded down: 101 columns at bin 2
        // give 50 outputs, yet position 100 maps to 50.
        return MapAxis(x, startX, windowWidth, binX, phaseX, column) &&
               MapAxis(y, startY, windowHeight, binY, phaseY, row) && *column >= 0 && *column < width && *row >= 0 &&
               *row < rows;
    }
};

uint32_t Average(uint32_t a, uint32_t b) { return (a + b) >> 1; }

// A pair of samples to average, with how far apart they are.
struct Pair {
    bool present = false;
    uint32_t a = 0, b = 0;
    uint32_t Spread() const { return a > b ? a - b : b - a; }
};

// Leaves present false when either sample is outside the frame, which callers take as nothing to
// average.
Pair PairAt(const Frame& f, int32_t c1, int32_t r1, int32_t c2, int32_t r2) {
    Pair p;
    if (!f.Inside(c1, r1) || !f.Inside(c2, r2)) return p;
    p.present = true;
    p.a = f.Get(c1, r1);
    p.b = f.Get(c2, r2);
    return p;
}

// Averages the neighbour pair, horizontal or vertical, whose two samples differ least, so that an
// edge in the picture is followed and not blurred. Horizontal 100 and 140 against vertical 118 and
// 122 picks the vertical pair and writes 120. Without a usable pair the sample stays as it is.
void CorrectPixel(Frame& f, int32_t column, int32_t row) {
    const int32_t stored = f.StoredRow(row);
    const int32_t w = f.width, r = f.rows;
    Pair horizontal;
    // A lone neighbour is passed as both halves and so has spread 0. This flag stops that false
    // zero from beating a real vertical pair.
    bool horizontalIsPair = false;
    if (f.colour) {
        // In colour the nearest sample of the same colour in a row is two columns away.
        if (column >= 2 && column < w - 2) {
            horizontal = PairAt(f, column - 2, stored, column + 2, stored);
            horizontalIsPair = true;
        } else {
            const int32_t other = column < 2 ? column + 2 : column - 2;
            horizontal = PairAt(f, other, stored, other, stored);
        }
    } else {
        if (column >= 1 && column <= w - 2) {
            horizontal = PairAt(f, column - 1, stored, column + 1, stored);
            horizontalIsPair = true;
        } else {
            const int32_t other = column == 0 ? 1 : column - 1;
            horizontal = PairAt(f, other, stored, other, stored);
        }
    }
    Pair vertical;
    // In split frames, adjacent stored rows are not adjacent in the picture, so only the
    // horizontal pair is used.
    if (!f.split) {
        int32_t above = -1, below = -1;
        if (f.colour) {
            if (row >= 2 && row < r - 2) above = row - 2, below = row + 2;
        } else if (row == 0) {
            // The first and last rows have neighbours on one side only and take the two nearest
            // rows there.
            above = 1, below = 2;
        } else if (row == r - 1) {
            above = row - 2, below = row - 1;
        } else {
            above = row - 1, below = row + 1;
        }
        if (above >= 0) vertical = PairAt(f, column, above, column, below);
    }
    Pair chosen = horizontal;
    // On equal spread a true horizontal pair wins.
    if (vertical.present &&
        (!horizontal.present || !horizontalIsPair || vertical.Spread() < horizontal.Spread()))
        chosen = vertical;
    if (chosen.present) f.Set(column, stored, Average(chosen.a, chosen.b));
}

// Each record is 4 bytes, signed x then y; an incomplete one at the end is ignored. Positions that
// the window or binning drops are skipped.
void CorrectPixelList(Frame& f, const RecordRef& list) {
    for (uint32_t at = 0; at + 4 <= list.length; at += 4) {
        int32_t column, row;
        if (f.Map(Le16s(list.data + at), Le16s(list.data + at + 2), &column, &row)) CorrectPixel(f, column, row);
    }
}

// One stored row of a column segment.
void CorrectColumnPixel(Frame& f, int32_t column, int32_t stored, bool green, bool firstRow, bool lastRow) {
    const int32_t w = f.width;
    auto average = [&](int32_t c1, int32_t r1, int32_t c2, int32_t r2) {
        Pair p = PairAt(f, c1, r1, c2, r2);
        if (p.present) f.Set(column, stored, Average(p.a, p.b));
    };
    // Neighbours above and below belong to the same bad column, so sideways samples are used, or
    // the single one at a frame edge.
    if (!f.colour) {
        if (column == 0) average(1, stored, 1, stored);
        else if (column == w - 1) average(column - 1, stored, column - 1, stored);
        else average(column - 1, stored, column + 1, stored);
        return;
    }
    // For samples not flagged green, the nearest match outside the column is two columns away in
    // the same row.
    if (!green) {
        if (column < 2) average(column + 2, stored, column + 2, stored);
        else if (column + 2 >= w) average(column - 2, stored, column - 2, stored);
        else average(column - 2, stored, column + 2, stored);
        return;
    }
    if (firstRow || lastRow) {
        // Green has matching samples on the diagonals, but the first and last rows have only one
        // adjacent row to take them from.
        const int32_t from = firstRow ? stored + 1 : stored - 1;
        if (column == 0) average(1, from, 1, from);
        else if (column == w - 1) average(column - 1, from, column - 1, from);
        else average(column - 1, from, column + 1, from);
        return;
    }
    if (column == w - 1) {
        average(column - 1, stored - 1, column - 1, stored + 1);
    } else if (column == 0) {
        average(1, stored - 1, 1, stored + 1);
    } else {
        Pair falling = PairAt(f, column - 1, stored - 1, column + 1, stored + 1);
        Pair rising = PairAt(f, column + 1, stored - 1, column - 1, stored + 1);
        // Both diagonals have to be inside the frame, or the sample is left alone.
        if (!falling.present || !rising.present) return;
        // The diagonal with the smaller spread wins; on a tie all four samples are averaged.
        if (falling.Spread() == rising.Spread())
            f.Set(column, stored, (falling.a + falling.b + rising.a + rising.b) >> 2);
        else
            f.Set(column, stored, falling.Spread() < rising.Spread() ? Average(falling.a, falling.b)
                                                                     : Average(rising.a, rising.b));
    }
}

// Each record is 6 bytes, all unsigned: x, first row and last row, both rows inclusive.
void CorrectColumnList(Frame& f, const RecordRef& list, bool noGreen) {
    for (uint32_t at = 0; at + 6 <= list.length; at += 6) {
        const int32_t x = int32_t(Le16u(list.data + at));
        int32_t first = int32_t(Le16u(list.data + at + 2)), last = int32_t(Le16u(list.data + at + 4));
        first = std::max(first, f.startY);
        last = std::min(last, f.startY + f.windowHeight - 1);
        if (first > last) continue;
        int32_t column;
        if (!f.MapAxis(x, f.startX, f.windowWidth, f.binX, f.phaseX, &column) || column < 0 || column >= f.width)
            continue;
        // From here the segment is in output rows. The division relies on first having been
        // clamped to startY.
        const int32_t r0 = (first - f.startY) / f.binY, r1 = std::min((last - f.startY) / f.binY, f.rows - 1);
        if (r0 > r1) continue;
        // Each odd coordinate flips the colour at the origin: with green at the origin, x = 5 and
        // r0 = 3 flip it twice and give green again. Monochrome frames ignore the value.
        bool green = !noGreen && (f.greenAtOrigin != ((x & 1) != 0)) != ((r0 & 1) != 0);
        auto run = [&](int32_t from, int32_t to, bool startGreen) {
            bool g = startGreen;
            // Green alternates with every row along a column, hence the flip per step.
            for (int32_t s = from; s <= to && s < f.rows; ++s, g = !g) {
                if (!f.Inside(column, s)) break;
                CorrectColumnPixel(f, column, s, g, g && s == 0, g && s == f.rows - 1);
            }
        };
        // Even and odd rows lie in separate halves, so the segment is run once in each. With 16
        // rows, output rows 4 to 7 are stored rows 2 to 3 and 10 to 11.
        if (f.split) {
            run(r0 / 2, r1 / 2, false);
            run(r0 / 2 + f.rows / 2, r1 / 2 + f.rows / 2, false);
        } else {
            run(r0, r1, green);
        }
    }
}

// Each cluster is a signed x and y followed by byte pairs of offsets, closed by FF FF. Offsets are
// applied unscaled, so binned and split frames are left out.
void CorrectClusters(Frame& f, const RecordRef& list) {
    if (f.binX != 1 || f.binY != 1 || f.split) return;
    uint8_t map[kClusterCells];
    uint32_t at = 0;
    while (at + 4 <= list.length) {
        const int32_t x = Le16s(list.data + at), y = Le16s(list.data + at + 2);
        at += 4;
        const uint32_t pairsAt = at;
        int32_t wide = 0, high = 0;
        bool ended = false;
        for (; at + 2 <= list.length; at += 2) {
            if (list.data[at] == 0xFF && list.data[at + 1] == 0xFF) {
                ended = true;
                break;
            }
            wide = std::max<int32_t>(wide, list.data[at] + 1);
            high = std::max<int32_t>(high, list.data[at + 1] + 1);
        }
        if (!ended) return;  // a list cut short ends here
        const uint32_t pairsEnd = at;
        at += 2;
        const int32_t mapWidth = wide + 4, mapHeight = high + 4;
        // at is already past the end mark, so skipping an empty or oversized cluster still lands
        // on the next one. The size test protects the fixed map.
        if (wide == 0 || uint32_t(mapWidth * mapHeight) > kClusterCells) continue;
        const int32_t X = x - f.startX, Y = y - f.startY;
        if (X + wide <= 0 || Y + high <= 0 || X >= f.width || Y >= f.rows) continue;
        // Map cells are 0 outside the frame, 1 usable and 2 defective. The border of two cells
        // lets the 5 by 5 search below run without leaving the map.
        for (int32_t j = 0; j < mapHeight; ++j)
            for (int32_t i = 0; i < mapWidth; ++i)
                map[j * mapWidth + i] = f.Inside(X - 2 + i, Y - 2 + j) ? 1 : 0;
        for (uint32_t p = pairsAt; p < pairsEnd; p += 2) {
            const int32_t i = list.data[p] + 2, j = list.data[p + 1] + 2;
            if (map[j * mapWidth + i]) map[j * mapWidth + i] = 2;
        }
        for (int32_t j = 2; j < mapHeight - 2; ++j)
            for (int32_t i = 2; i < mapWidth - 2; ++i) {
                // Repaired cells keep the value 2, so a repaired sample never serves as a source
                // for its cluster.
                if (map[j * mapWidth + i] != 2) continue;
                const int32_t column = X - 2 + i, row = Y - 2 + j;
                const bool green = f.colour && (f.greenAtOrigin != ((row & 1) != 0)) != ((column & 1) != 0);
                uint32_t sum = 0, total = 0;
                for (int32_t dy = -2; dy <= 2; ++dy)
                    for (int32_t dx = -2; dx <= 2; ++dx) {
                        if ((dx == 0 && dy == 0) || map[(j + dy) * mapWidth + i + dx] != 1) continue;
                        if (f.colour) {
                            // Even steps on both axes keep the colour; for green, diagonal steps
                            // do too.
                            const bool sameColour = (dx % 2 == 0 && dy % 2 == 0) || (green && (dx + dy) % 2 == 0);
                            if (!sameColour) continue;
                        }
                        // Weight falls with squared distance: 256 for a direct neighbour, 128 for
                        // a diagonal one, 64 at two columns and 32 at the corners.
                        const uint32_t weight = 256 / uint32_t(dx * dx + dy * dy);
                        sum += weight * f.Get(column + dx, row + dy);
                        total += weight;
                    }
                // Adding total / 2 rounds to nearest. With no usable neighbour, total is 0 and the
                // sample is left unchanged.
                if (total) f.Set(column, row, (sum + total / 2) / total);
            }
    }
}

// Code 129: the frame is a list of 6-byte records (column, row, ...); a
// record at a defect gets row 0.
void CorrectRecordList(Frame& f, const RecordRef& list) {
    for (uint32_t at = 0; at + 4 <= list.length; at += 4) {
        int32_t column, row;
        if (!f.Map(Le16s(list.data + at), Le16s(list.data + at + 2), &column, &row)) continue;
        for (uint32_t r = 0; r + 6 < f.bytes; r += 6) {
            const int32_t c = int32_t(Le16u(f.data + r)), w = int32_t(Le16u(f.data + r + 2));
            // Stopping here relies on records sorted by row, then column: once past the defect no
            // match can follow.
            if (w > row || (w == row && c > column)) break;
            if (w == row && c == column) {
                f.data[r + 2] = f.data[r + 3] = 0;
                break;
            }
        }
    }
}

// Compares pointer and length, not contents; it keeps one record that fills both pixel roles from
// being applied twice.
bool SameList(const RecordRef& a, const RecordRef& b) { return a.data == b.data && a.length == b.length; }

bool ModelAddsTwoRows(uint32_t model) {
    switch (model & 0xFF) {
        case 68: case 124: case 128: case 138: case 140: case 154: case 155:
        case 162: case 164: case 165: case 178: case 180: case 181: case 186: return true;
        default: return false;
    }
}

bool ModelShiftsByFour(uint32_t model) {
    const uint32_t m = model & 0xFF;
    return m == 32 || m == 64 || m == 160 || m == 224;
}

}  // namespace

void CorrectDefectPixels(DeviceContext* context, uint8_t* frame, uint32_t bytes, bool stillPin) {
    const uint32_t flags = context->correctionFlags;
    RecordRef pixels = (flags & kPixelListBit) && context->record1.data ? context->record1 : RecordRef{};
    RecordRef second = (flags & kSecondPixelListBit) && context->record9.data ? context->record9 : RecordRef{};
    // record9 stands in when the pixel list is enabled but record1 has no data.
    if (!pixels.data && (flags & kPixelListBit) && context->record9.data) pixels = context->record9;
    const RecordRef columns = (flags & kColumnListBit) && context->record5.data ? context->record5 : RecordRef{};
    const RecordRef clusters = (flags & kClusterListBit) && context->record7.data ? context->record7 : RecordRef{};
    if (!pixels.data && !second.data && !columns.data && !clusters.data) return;
    if (!frame || bytes == 0) return;

    const uint32_t pin = stillPin ? 1 : 0;
    const PinGeometry& g = context->pins[pin];
    const uint32_t word = context->pixelFormat[pin];
    const uint32_t code = word & 0xFF;
    int32_t startX = g.startX, startY = g.startY;
    if (!(context->featureFlags & kFeatureStartControl) && startY != 0 && ModelAddsTwoRows(context->modelId))
        startY += 2;
    if (ModelShiftsByFour(context->modelId)) {
        startX -= 4;
        startY -= 4;
    }
    // Rules out division by zero and keeps 2 * bin small for the phase arithmetic.
    if (g.binningX == 0 || g.binningX > 255 || g.binningY == 0 || g.binningY > 255) return;
    const int32_t binX = int32_t(g.binningX), binY = int32_t(g.binningY);
    const bool colour = code != 0 && code != 5 && code != 6;
    const bool pairs = colour || (context->featureFlags & kFeatureDecimation);
    // The low half of featureFlags2 is the horizontal phase, the high half the vertical. At bin 2
    // a low half of 7 gives 3, reduced to 1 when positions are not kept in pairs.
    int32_t phaseX = int32_t((context->featureFlags2 & 0xFFFF) % uint32_t(2 * binX));
    int32_t phaseY = int32_t((context->featureFlags2 >> 16) % uint32_t(2 * binY));
    if (!pairs) {
        phaseX %= binX;
        phaseY %= binY;
    }
    const uint32_t n = std::clamp<uint32_t>(context->bitDepth, 1, 16);
    Frame f{};
    f.data = frame;
    f.bytes = bytes;
    f.width = int32_t(g.width / uint32_t(binX));
    f.rows = int32_t(g.height / uint32_t(binY));
    f.colour = colour;
    f.pairs = pairs;
    f.startX = startX;
    f.startY = startY;
    f.windowWidth = int32_t(g.width);
    f.windowHeight = int32_t(g.height);
    f.binX = binX;
    f.binY = binY;
    f.phaseX = phaseX;
    f.phaseY = phaseY;
    // Samples sit in the high bits of the 16-bit word: 12 bits give 0xFFF0. The clamp of n keeps
    // both shifts valid.
    f.mask = uint16_t(((1u << n) - 1) << (16 - n));
    if (f.width <= 0 || f.rows <= 0) return;

    if (code == 129) {
        f.sampleBytes = 6;
        CorrectRecordList(f, pixels);
        if (second.data && !SameList(second, pixels)) CorrectRecordList(f, second);
        return;
    }
    // A frame of any other length does not match the geometry, so positions could not be trusted
    // and nothing is changed.
    if (code > 31 || bytes != ImageSize(context, code, uint32_t(f.width), uint32_t(f.rows))) return;
    f.sampleBytes = BitsPerPixel(code) / 8;
    if (f.sampleBytes != 1 && f.sampleBytes != 2) return;
    f.littleEndian = code == 6 || (code >= 24 && code <= 31);
    f.split = (word & (1u << 24)) != 0;
    f.greenAtOrigin = (code & 3) == 1 || (code & 3) == 2;
    const bool noGreen = f.split || (context->record8Value & 0x2);
    // Columns go first so that the pixel and cluster passes average over repaired columns.
    if (columns.data) CorrectColumnList(f, columns, noGreen);
    if (pixels.data) CorrectPixelList(f, pixels);
    if (second.data && !SameList(second, pixels)) CorrectPixelList(f, second);
    if (clusters.data && clusters.length) CorrectClusters(f, clusters);
}

}  // namespace mqcam1
