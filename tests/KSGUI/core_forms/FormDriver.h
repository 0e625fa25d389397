// Drives wx forms in tests: runs steps inside a dialog's modal loop, sends
// clicks, choices and typed characters as the controls would, pumps events,
// and saves pictures of windows into $KS_TEST_OUTPUT.
#pragma once

#include <wx/dialog.h>
#include <wx/window.h>

#include <functional>
#include <string>
#include <vector>

class wxButton;
class wxChoice;

namespace form_driver {

using Step = std::function<void()>;

// Shows the dialog modally and runs the steps one after another from its
// modal loop, about 100 ms apart. A dialog still open after the last step is
// a failure (and is closed).
void RunModal(wxDialog& dialog, std::vector<Step> steps);

// Runs `open` (which shows a dialog modally) and the steps inside that
// dialog's modal loop.
void RunWhileOpen(const std::function<void()>& open, std::vector<Step> steps);

// The dialog of type T that is open now, or null.
template <class T>
T* OpenDialog() {
    for (wxWindow* w : wxTopLevelWindows) {
        if (auto* d = dynamic_cast<T*>(w); d && d->IsShown()) return d;
    }
    return nullptr;
}

// Called by a running step: the same step runs again at the next tick
// instead of the next one.
void RepeatStep();
// A step that waits, without letting events run itself, until `ready` is
// true (a failure after the time is up), then acts.
Step When(std::function<bool()> ready, Step action, int timeoutMs = 20000);

void Click(wxButton* button);
void Choose(wxChoice* choice, int entry);
// Sends one character to a control as a key press would.
void TypeChar(wxWindow* control, wxChar ch);
void TypeText(wxWindow* control, const wxString& text);

// Lets events run until `done` is true or the time is up; returns done().
bool PumpUntil(const std::function<bool()>& done, int timeoutMs);

// Saves a picture of the window as $KS_TEST_OUTPUT/<name>.png; returns the
// path, or an empty string when it could not be written.
std::string Screenshot(wxWindow* window, const std::string& name);

}  // namespace form_driver
