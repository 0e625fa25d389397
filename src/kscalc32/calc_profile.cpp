#include "kscalc32/calc_profile.h"

#include <algorithm>
#include <cmath>

#include "kscalc32/calc_stats.h"

namespace kscalc {
namespace {

constexpr float kPi = 3.1415927f;

// The library's own lines for turned profiles, rebuilt at every extraction.
ProfileLine gTurnedLines[2];

// A line at this angle is vertical on the screen.
bool IsVertical(float angle) { return std::fmod(std::fabs(angle), 180.0f) == 90.0f; }

struct Region {
    int x0, y0, x1, y1;
    bool Holds(int c, int r) const { return c >= x0 && c <= x1 && r >= y0 && r <= y1; }
};

uint16_t Pixel(const ImageRecord& image, int c, int r) { return image.Pixels[size_t(r) * size_t(image.Stride) + size_t(c)]; }

void RowProfile(const ImageRecord& image, const Region& g, int row, ProfileRecord& p) {
    p.Count = image.Width;
    p.Kind = 1;
    if (row < g.y0 || row > g.y1) return;
    for (int i = 0; i < image.Width; ++i) {
        p.Values[i] = i >= g.x0 && i <= g.x1 ? Pixel(image, i, row) : 0;
        p.Positions[i] = int16_t(row);
    }
}

void ColumnProfile(const ImageRecord& image, const Region& g, int column, ProfileRecord& p) {
    p.Count = image.Height;
    p.Kind = 2;
    if (column < g.x0 || column > g.x1) return;
    for (int i = 0; i < image.Height; ++i) {
        p.Values[i] = i >= g.y0 && i <= g.y1 ? Pixel(image, column, i) : 0;
        p.Positions[i] = int16_t(column);
    }
}

// Fixed-point position in hundredths of the physical unit; + 50 is half a unit.
int64_t Hundredths(float v) { return int64_t(TruncToInt32(v * 100.0f + 0.5f)) + 50; }

// One sample per column along a turned line (y = s x + b).
void TurnedColumns(const ImageRecord& image, const Region& g, const ProfileLine& line, ProfileRecord& p) {
    const float pw = image.PixelWidth, ph = image.PixelHeight;
    const int64_t pw100 = TruncToInt32(pw * 100 + 0.5f), ph100 = TruncToInt32(ph * 100 + 0.5f);
    if (pw100 <= 0 || ph100 <= 0) return;
    const float s = line.Slope, b = line.Intercept;
    float X = line.StartX, Y = line.StartY;
    if (s == 0 && (b < float(g.y0) * ph || b > float(g.y1) * ph)) return;  // a row outside the region
    if (float(g.x0) * pw > X) {
        X = float(g.x0) * pw;
        Y = s * X + b;
    }
    if (Y < float(g.y0) * ph) {
        Y = float(g.y0) * ph;
        X = (Y - b) / s;
    } else if (Y > float(g.y1) * ph) {
        Y = float(g.y1) * ph;
        X = (Y - b) / s;
    }
    int64_t xf = Hundredths(X), yf = Hundredths(Y);
    int64_t c = std::clamp<int64_t>(xf / pw100, g.x0, g.x1);
    int64_t r = std::clamp<int64_t>(yf / ph100, g.y0, g.y1);
    const int64_t dy = TruncToInt32(pw * s * 100 + 0.5f);
    while (c >= g.x0 && c <= g.x1) {
        p.Positions[c] = int16_t(r);
        p.Values[c] = Pixel(image, int(c), int(r));
        xf += pw100;
        yf += dy;
        c = xf / pw100;
        r = yf / ph100;
        if (r < g.y0 || r > g.y1) break;
    }
}

// One sample per row along a turned line (y = s x + b).
void TurnedRows(const ImageRecord& image, const Region& g, const ProfileLine& line, ProfileRecord& p) {
    const float pw = image.PixelWidth, ph = image.PixelHeight;
    const int64_t pw100 = TruncToInt32(pw * 100), ph100 = TruncToInt32(ph * 100);
    if (pw100 <= 0 || ph100 <= 0) return;
    const float s = line.Slope, b = line.Intercept;
    if (s == 0) return;  // a row line meets each row at most once: nothing to walk
    float X = line.StartX, Y = line.StartY;
    if (line.EndY < Y) {
        X = line.EndX;
        Y = line.EndY;
    }
    if (float(g.y0) * ph > Y) {
        Y = float(g.y0) * ph;
        X = (Y - b) / s;
    }
    if (X < float(g.x0) * pw) {
        X = float(g.x0) * pw;
        Y = s * X + b;
    } else if (X > float(g.x1) * pw) {
        X = float(g.x1) * pw;
        Y = s * X + b;
    }
    int64_t xf = Hundredths(X), yf = Hundredths(Y);
    int64_t c = std::clamp<int64_t>(xf / pw100, g.x0, g.x1);
    int64_t r = std::clamp<int64_t>(yf / ph100, g.y0, g.y1);
    const int64_t dx = TruncToInt32(ph * 100 / s + 0.5f);
    while (r >= g.y0 && r <= g.y1) {
        p.Positions[r] = int16_t(c);
        p.Values[r] = Pixel(image, int(c), int(r));
        yf += ph100;
        xf += dx;
        c = xf / pw100;
        r = yf / ph100;
        if (c < g.x0 || c > g.x1) break;
    }
}

}  // namespace

void calcProfileLine(const ImageRecord& image, int pointX, int pointY, float angle, ProfileLine& line) {
    const float X = float(pointX) * image.PixelWidth, Y = float(pointY) * image.PixelHeight;
    const float Wm = image.SizeX - image.PixelWidth, Hm = image.SizeY - image.PixelHeight;
    const float a = std::fabs(angle);
    if (a == 0) {
        line.StartX = 0, line.StartY = Y, line.EndX = Wm, line.EndY = Y;
        return;
    }
    if (a == 90) {
        line.StartX = X, line.StartY = 0, line.EndX = X, line.EndY = Hm;
        return;
    }
    const float s = -std::tan(angle * kPi / 180);
    const float b = Y - s * X;
    line.Slope = s;
    line.Intercept = b;
    auto limit = [Hm](float v) { return std::max(0.0f, std::min(v, Hm)); };
    line.StartY = limit(b);
    line.EndY = limit(s * Wm + b);
    // A slope of 0 (a turn by a multiple of 180 degrees) runs along the row.
    line.StartX = s != 0 ? (line.StartY - b) / s : 0;
    line.EndX = s != 0 ? (line.EndY - b) / s : Wm;
}

void calcExtractProfile(const ImageRecord& image, ProfileRecord& p) {
    if (!p.Values || !p.Positions) return;
    if (p.Count > 0) {
        std::fill_n(p.Values, p.Count, uint16_t(0));
        std::fill_n(p.Positions, p.Count, int16_t(0));
    }
    if (p.Kind != 1 && p.Kind != 2) return;
    const int full = p.Kind == 1 ? image.Width : image.Height;
    // A point on the negative side is taken at the first column or row.
    const int px = std::max<int>(p.PosX, 0), py = std::max<int>(p.PosY, 0);
    if (px >= image.Width || py >= image.Height || !image.Pixels) {
        p.Count = int16_t(std::max(full, 0));
        return;
    }
    const Region g{std::max<int>(image.InclusionX0, 0), std::max<int>(image.InclusionY0, 0),
                   std::min<int>(image.InclusionX1, image.Width - 1), std::min<int>(image.InclusionY1, image.Height - 1)};
    if (p.Angle == 0) {
        if (p.Kind == 1)
            RowProfile(image, g, py, p);
        else
            ColumnProfile(image, g, px, p);
        return;
    }
    p.Count = int16_t(full);
    if (g.x1 < g.x0 || g.y1 < g.y0) return;
    const float angle = p.Kind == 1 ? p.Angle : p.Angle + 90.0f;
    // A sampler whose line meets its axis only once (a vertical line for one
    // sample per column, a horizontal one for one per row) takes the point.
    if ((p.Kind == 1 && IsVertical(angle)) || (p.Kind == 2 && IsVertical(p.Angle))) {
        if (!g.Holds(px, py)) return;
        const int index = p.Kind == 1 ? px : py;
        p.Values[index] = Pixel(image, px, py);
        p.Positions[index] = int16_t(p.Kind == 1 ? py : px);
        return;
    }
    ProfileLine& line = gTurnedLines[p.Kind - 1];
    calcProfileLine(image, px, py, angle, line);
    if (p.Kind == 1)
        TurnedColumns(image, g, line, p);
    else
        TurnedRows(image, g, line, p);
}

}  // namespace kscalc
