#include "capture/ProgressWindow.h"

void ProgressWindow::ShowBar(const std::string& caption) {
    caption_ = caption;
    value_ = 0;
    shown_ = true;
    Tell(Change::Shown);
}

void ProgressWindow::Update(int16_t& percent) {
    if (percent > 100) percent = 100;
    value_ = percent;
    Tell(Change::Value);
}

void ProgressWindow::Unload() {
    if (!shown_) return;
    shown_ = false;
    value_ = 0;
    Tell(Change::Unloaded);
}

ProgressWindow& frmProgress() {
    static ProgressWindow window;
    return window;
}
