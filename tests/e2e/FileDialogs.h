// The File menu's file dialogs as an operator works them from the keyboard:
// the menu item by Alt+F and its letter, a name typed into the dialog and
// confirmed, the image selection dialog's Select All and OK.
#pragma once

#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/XDisplay.h"

namespace e2e {

// Where a step's window picture goes (a name for the picture, the window).
using PictureSink = std::function<void(const std::string&, unsigned long)>;

// Alt+F and the item's letter; the window of one of the titles.
inline unsigned long FileMenu(XDisplay& x, unsigned long main, const char* key, const std::vector<std::string>& titles) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        x.Focus(main);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        x.PressKey("f", true);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        x.PressKey(key);
        for (int i = 0; i < 50; ++i) {
            for (const auto& t : titles)
                if (auto w = x.FindWindows(t); !w.empty()) return w.front();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    return 0;
}

// Types a name into a file dialog and confirms it until the dialog goes.
// An open dialog searches for what is typed: the first match is taken.
inline void AnswerFileDialog(XDisplay& x, unsigned long dialog, const std::string& title, const std::string& name,
                             bool firstMatch, const PictureSink& picture) {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    x.Focus(dialog);
    // A whole path goes into the location box.
    if (name.front() == '/') {
        x.PressKey(dialog, XK_l, {XK_Control_L});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    x.TypeText(name);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    if (firstMatch) {
        x.Focus(dialog);
        x.PressKey("Down");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    picture("typed", dialog);
    for (int i = 0; i < 200 && !x.FindWindows(title).empty(); ++i) {
        if (i % 20 == 0) {
            x.Focus(dialog);
            x.PressKey("Return");
            if (i == 20) picture("return", dialog);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The image selection dialog: Select All, then OK.
inline bool SelectAllSamples(XDisplay& x, const PictureSink& picture) {
    const unsigned long select = x.WaitForWindow("Image Select", 10);
    if (!select) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    picture("image_select", select);
    x.Focus(select);
    x.PressKey("s", true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x.Focus(select);
    x.PressKey("Return");
    for (int i = 0; i < 100 && !x.FindWindows("Image Select").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return x.FindWindows("Image Select").empty();
}

}  // namespace e2e
