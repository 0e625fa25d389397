// One page drawn by one set of calls: texts at integer positions with a
// font, pictures at a position and size, stroked paths. The same calls go to
// a PDF file, to a print job or to a recorder (which the tests compare).
// Positions and sizes are in points, y downward; a text's y is the top of
// its line.
#pragma once

#include <string>
#include <vector>

#include "core/PicturePorts.h"

typedef struct _cairo cairo_t;

namespace Reports {

struct Font {
    std::string Name;
    double Size = 8;
    bool Bold = false;
    bool Underline = false;
};

struct Point {
    double X = 0;
    double Y = 0;
};

class PagePort {
public:
    virtual ~PagePort() = default;
    virtual void SetFont(const Font& font) = 0;
    // text is Windows-1252, as the records hold it.
    virtual void Text(int x, int y, const std::string& text) = 0;
    // An empty picture draws nothing.
    virtual void Image(const Ports::Picture& picture, int x, int y, int width, int height) = 0;
    virtual void SetLineWidth(double width) = 0;
    // A black path through the points.
    virtual void Stroke(const std::vector<Point>& path, bool closed) = 0;
};

// Writes every call as one line of text.
class PageRecorder : public PagePort {
public:
    void SetFont(const Font& font) override;
    void Text(int x, int y, const std::string& text) override;
    void Image(const Ports::Picture& picture, int x, int y, int width, int height) override;
    void SetLineWidth(double width) override;
    void Stroke(const std::vector<Point>& path, bool closed) override;

    std::vector<std::string> Lines;

private:
    Font font_;
    double lineWidth_ = 1;
};

// Draws on a cairo context whose unit is the point; texts through pango.
class CairoPage : public PagePort {
public:
    explicit CairoPage(cairo_t* cr);
    void SetFont(const Font& font) override;
    void Text(int x, int y, const std::string& text) override;
    void Image(const Ports::Picture& picture, int x, int y, int width, int height) override;
    void SetLineWidth(double width) override;
    void Stroke(const std::vector<Point>& path, bool closed) override;

private:
    cairo_t* cr_;
    Font font_;
    double lineWidth_ = 1;
};

// US Letter in points.
constexpr double kPageWidth = 612;
constexpr double kPageHeight = 792;

// Writes one Letter page to a PDF file. The file is written beside the
// target under a temporary name and put in place only when complete, so a
// failure leaves an existing file as it was. Empty when written, else the
// reason.
std::string WritePdfPage(const std::string& path, const Ports::PageDrawing& draw);
// The same for a file that must not exist yet: it is put in place only when
// nothing is at the path (also when another process makes one meanwhile),
// else existed is set and nothing is written.
std::string WriteNewPdfPage(const std::string& path, const Ports::PageDrawing& draw, bool& existed);

}  // namespace Reports
