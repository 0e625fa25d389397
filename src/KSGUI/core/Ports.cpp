#include "core/Ports.h"

namespace Ports {
namespace {

class HeadlessUi : public UiPort {
public:
    int MsgBox(const std::string&, int style, const std::string&, const std::string&) override {
        switch (style & 7) {
            case vbOKCancel: return vbOK;
            case vbAbortRetryIgnore: return vbAbort;
            case vbYesNoCancel:
            case vbYesNo: return vbYes;
            case vbRetryCancel: return vbRetry;
            default: return vbOK;
        }
    }
    std::string FileDialog(const FileDialogRequest&) override { return {}; }
    void ShowHelp(const std::string&) override {}
    void Beep() override {}
    void SetBusyCursor(bool) override {}
    bool SetClipboardText(const std::string&) override { return false; }
};

HeadlessUi gHeadless;
UiPort* gPort = &gHeadless;

}  // namespace

UiPort& Ui() { return *gPort; }

void SetUi(UiPort* port) { gPort = port ? port : &gHeadless; }

int MsgBox(const std::string& text, int style, const std::string& title, const std::string& helpTopic) {
    return Ui().MsgBox(text, style, title, helpTopic);
}

}  // namespace Ports
