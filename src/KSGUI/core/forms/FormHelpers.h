// Small pieces the core forms share: text at the widget boundary and the
// key codes the logic's key filters take.
#pragma once

#include <wx/app.h>
#include <wx/event.h>
#include <wx/strconv.h>
#include <wx/string.h>
#include <wx/window.h>

#include <cstdint>
#include <string>

namespace forms {

// Texts of records and unit names are Windows-1252.
inline wxString FromCp1252(const std::string& text) {
    static wxCSConv cp1252(wxFONTENCODING_CP1252);
    return wxString(text.c_str(), cp1252, text.size());
}

inline wxString FromUtf8(const std::string& text) { return wxString::FromUTF8(text.c_str(), text.size()); }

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
