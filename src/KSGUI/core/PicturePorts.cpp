/*
 * Gives out the view, printer and clipboard ports, each falling back to a do-nothing default until
 * a real one is installed.
 */
#include "core/PicturePorts.h"

namespace Ports {
namespace {

class NoView : public ViewPicturePort {
public:
    // The picture is 0 x 0, so its Empty() is true.
    ViewPicture GetViewPicture() override { return {}; }
};

class NoPrinter : public PrinterPort {
public:
    bool Installed() override { return false; }
    std::string PrintPage(const std::string&, const PageDrawing&) override { return "No printer is installed."; }
};

class NoClipboard : public ClipboardPort {
public:
    bool SetPicture(const Picture&) override { return false; }
};

NoView gNoView;
NoPrinter gNoPrinter;
NoClipboard gNoClipboard;
// Null selects the default above, so setting null uninstalls a port. The ports are not owned and
// must stay alive while installed.
ViewPicturePort* gView = nullptr;
PrinterPort* gPrinter = nullptr;
ClipboardPort* gClipboard = nullptr;

}  // namespace

ViewPicturePort& View() { return gView ? *gView : gNoView; }
void SetView(ViewPicturePort* port) { gView = port; }
PrinterPort& Printer() { return gPrinter ? *gPrinter : gNoPrinter; }
void SetPrinter(PrinterPort* port) { gPrinter = port; }
ClipboardPort& Clipboard() { return gClipboard ? *gClipboard : gNoClipboard; }
void SetClipboard(ClipboardPort* port) { gClipboard = port; }

}  // namespace Ports
