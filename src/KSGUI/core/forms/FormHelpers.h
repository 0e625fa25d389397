// Small pieces the core forms share: text at the widget boundary and the
// key codes the logic's key filters take.
#pragma once

#include <wx/app.h>
#include <wx/event.h>
#include <wx/string.h>
#include <wx/window.h>

#include <cstdint>
#include <string>

#include "core/Codepage.h"

namespace forms {

// The one road between the program's texts and the widgets (see
// core/Codepage.h): records, settings and unit names are Windows-1252, file
// names and the program's own strings UTF-8. Neither gives an empty text
// for bytes it cannot read.
inline wxString FromCp1252(const std::string& text) {
    const std::string utf8 = Codepage::Cp1252ToUtf8(text);
    return wxString::FromUTF8(utf8.c_str(), utf8.size());
}

inline wxString FromUtf8(const std::string& text) {
    const std::string utf8 = Codepage::ValidUtf8(text);
    return wxString::FromUTF8(utf8.c_str(), utf8.size());
}

inline std::string ToUtf8(const wxString& text) { return text.utf8_string(); }

// What a box holds, as a file holds it; the characters Windows-1252 has no
// byte for are named in Unheld.
inline Codepage::Cp1252Text ToCp1252(const wxString& text) { return Codepage::Utf8ToCp1252(text.utf8_string()); }

// The character of a key event as a 16-bit key code for the filters. Keys
// without a character (arrows, Delete, …) give -1; characters beyond one
// byte give a code no filter accepts.
inline int16_t FilterKeyCode(const wxKeyEvent& event) {
    const wxChar ch = event.GetUnicodeKey();
    if (ch == WXK_NONE) return -1;
    if (ch > 0xFF) return 0x7FFF;
    return static_cast<int16_t>(ch);
}

// Keys that move between controls or press the default or cancel button;
// they never reach a filter.
inline bool IsDialogKey(int16_t code) { return code == WXK_TAB || code == WXK_RETURN || code == WXK_ESCAPE; }

// Dialogs of the core open over the main window.
inline wxWindow* MainWindow() { return wxTheApp ? wxTheApp->GetTopWindow() : nullptr; }

}  // namespace forms
