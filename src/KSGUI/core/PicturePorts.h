// Pictures that leave the logic: the main window's view picture, the one
// printer of the program and the clipboard's picture. The wx program
// installs the real ones; the headless defaults have no view, no printer
// and no clipboard.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;

namespace Ports {

// Pixels 0x00RRGGBB, row after row.
struct Picture {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint32_t> Pixels;
    bool Empty() const { return Width <= 0 || Height <= 0 || Pixels.size() < size_t(Width) * size_t(Height); }
};

// The view as the main window's image pane draws it now, and the pane's
// size in twips (0 x 0 while the pane is hidden).
struct ViewPicture {
    Picture Image;
    int32_t WidthTwips = 0;
    int32_t HeightTwips = 0;
};

class ViewPicturePort {
public:
    virtual ~ViewPicturePort() = default;
    virtual ViewPicture GetViewPicture() = 0;
    // Whether the main window shows its polar results grid.
    virtual bool PlotResultsVisible() { return false; }
    // The whole main window as shown, frame included (empty without one).
    virtual Picture GetWindowPicture() { return {}; }
};

ViewPicturePort& View();
void SetView(ViewPicturePort* port);

// A page of a print job is drawn on a cairo context whose unit is the point
// (1/72 inch), origin top left of the paper, y downward.
using PageDrawing = std::function<void(cairo_t*)>;

class PrinterPort {
public:
    virtual ~PrinterPort() = default;
    // At least one printer is installed.
    virtual bool Installed() = 0;
    // Prints one page as one job. Empty when printed, else why not.
    virtual std::string PrintPage(const std::string& jobTitle, const PageDrawing& draw) = 0;
    // The printer set-up dialog: false when the printer's information
    // could not be had.
    virtual bool ShowSetup() { return true; }
};

PrinterPort& Printer();
void SetPrinter(PrinterPort* port);

class ClipboardPort {
public:
    virtual ~ClipboardPort() = default;
    // Clears the clipboard and puts the picture on it.
    virtual bool SetPicture(const Picture& picture) = 0;
};

ClipboardPort& Clipboard();
void SetClipboard(ClipboardPort* port);

}  // namespace Ports
