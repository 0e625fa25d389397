/*
 * Places dialogs, shows message boxes through Ports and passes the title line to the view.
 * ShowViewError keeps each code in gnLastViewError, and that decides whether the next error gets a
 * box, so the order of its calls matters.
 */
#include "core/GlobalsWindows.h"

#include "core/Globals.h"
#include "core/Neighbours.h"
#include "core/Ports.h"
#include "ksview32.h"

namespace Globals {

int16_t gnLastViewError = 0;

void PlaceDialog(WindowRect& dialog, int16_t mode, const WindowRect& main, int splitterRight, int twipsPerPixelX,
                 int screenWidth, int screenHeight) {
    dialog.Top = main.Top + (main.Height - dialog.Height) / 2;
    if (mode == 1)
        dialog.Left = main.Left + splitterRight * twipsPerPixelX;
    else
        dialog.Left = main.Left + (main.Width - dialog.Width) / 2;
    if (dialog.Top < 0) dialog.Top = 0;
    if (dialog.Left < 0) dialog.Left = 0;
    // Runs after the checks against 0, so a dialog taller than the screen ends with a negative Top
    // and its lower edge at the screen's.
    if (dialog.Top + dialog.Height > screenHeight) dialog.Top = screenHeight - dialog.Height;
    if (dialog.Left + dialog.Width > screenWidth) dialog.Left = screenWidth - dialog.Width;
}

void ShowViewError(int16_t code) {
    if (code != 0) {
        char text[256] = {};
        ViewError(code, text, 255);
        if (gnLastViewError != -1) Ports::MsgBox(text, Ports::vbOKOnly | Ports::vbInformation, "Plot Viewer Error");
        Capture::gnCaptureState = Capture::Stop;
    }
    // A code of 0 is remembered too, so one success after -1 lets the next error show its box.
    gnLastViewError = code;
}

void ShowInfoMessage(const std::string& title, const std::string& text) {
    Ports::MsgBox(text, Ports::vbOKOnly | Ports::vbInformation, title);
}

void SetViewTitle(const std::string& text, int16_t horizontal, int16_t vertical, bool shown) {
    ViewTextSpec title{};
    StringToBytes(title.Text, text + std::string(1, '\0'), sizeof title.Text);
    title.HorzPlace = horizontal;
    title.VertPlace = vertical;
    title.ShowGraphics = shown ? 1 : 0;
    ZerudeHandler(gnVM_TITLE_CONFIG, gnCONFIG_SET, 0, reinterpret_cast<intptr_t>(&title));
}

}  // namespace Globals
