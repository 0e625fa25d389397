/*
 * Runs test steps from a timer, because ShowModal blocks its caller until the dialog closes.
 * StepRunner works through the steps on 100 ms ticks delivered by the dialog's own loop, while the
 * input helpers call the control's handlers directly and return once those have run. RepeatStep
 * and the runner share one file-level flag, which lets a step made by When be polled again without
 * pumping events. PumpUntil and Screenshot do pump, so ticks can arrive while a step is still
 * inside them.
 */
#include "KSGUI/core_forms/FormDriver.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace form_driver {

namespace {

bool gRepeatStep = false;

class StepRunner : public wxEvtHandler {
public:
    StepRunner(std::vector<Step> steps, std::function<void()> overrun)
        : steps_(std::move(steps)), overrun_(std::move(overrun)), timer_(this) {
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Next(); });
    }
    void Start() { timer_.Start(100); }
    void Stop() { timer_.Stop(); }

private:
    void Next() {
        if (busy_) return;  // a step that opens a modal box runs its own loop
        busy_ = true;
        if (next_ < steps_.size()) {
            gRepeatStep = false;
            steps_[next_++]();
            // next_ already points past this step, so a repeat moves it back: running step 3
            // leaves next_ at 4, and this returns it to 3 for the next tick.
            if (gRepeatStep) --next_;
            gRepeatStep = false;
        } else if (++overrunTicks_ > 20) {
            timer_.Stop();
            overrun_();
        }
        busy_ = false;
    }
    std::vector<Step> steps_;
    std::function<void()> overrun_;
    wxTimer timer_;
    size_t next_ = 0;
    // Ticks seen after the last step. The 21st, about 2.1 s at 100 ms each, counts as an overrun,
    // which leaves a dialog some time to close by itself.
    int overrunTicks_ = 0;
    bool busy_ = false;
};

}  // namespace

void RunModal(wxDialog& dialog, std::vector<Step> steps) {
    StepRunner runner(std::move(steps), [&dialog] {
        ADD_FAILURE() << "the dialog stayed open after its last step";
        if (dialog.IsModal()) dialog.EndModal(wxID_CANCEL);
    });
    runner.Start();
    dialog.ShowModal();
    runner.Stop();
}

void RunWhileOpen(const std::function<void()>& open, std::vector<Step> steps) {
    StepRunner runner(std::move(steps), [] {
        ADD_FAILURE() << "the dialog stayed open after its last step";
        // The dialog is created inside open(), so there is no reference to it here and the modal
        // ones are looked up among the top-level windows.
        for (wxWindow* w : wxTopLevelWindows) {
            if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) d->EndModal(wxID_CANCEL);
        }
    });
    runner.Start();
    open();
    runner.Stop();
}

void Click(wxButton* button) {
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->IsEnabled()) << "clicking a disabled button";
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

void Choose(wxChoice* choice, int entry) {
    ASSERT_NE(choice, nullptr);
    choice->SetSelection(entry);
    // SetSelection sends no event, so without this one the form would not hear of the change.
    wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
    event.SetEventObject(choice);
    event.SetInt(entry);
    choice->GetEventHandler()->ProcessEvent(event);
}

void TypeChar(wxWindow* control, wxChar ch) {
    // A key event made by hand reaches the event handlers but types nothing into the native
    // control; text appears only if a handler puts it there.
    wxKeyEvent event(wxEVT_CHAR);
    event.m_keyCode = static_cast<int>(ch);
    event.m_uniChar = ch;
    event.SetEventObject(control);
    event.SetId(control->GetId());
    control->GetEventHandler()->ProcessEvent(event);
}

void TypeText(wxWindow* control, const wxString& text) {
    for (const wxUniChar c : text) TypeChar(control, static_cast<wxChar>(c.GetValue()));
}

void RepeatStep() { gRepeatStep = true; }

Step When(std::function<bool()> ready, Step action, int timeoutMs) {
    // Shared because std::function calls its target as const and copies of the step must agree on
    // one deadline. It starts as a default time point, meaning not set, and the step's first run
    // fills it in, so time spent in earlier steps does not count.
    auto deadline = std::make_shared<std::chrono::steady_clock::time_point>();
    return [ready = std::move(ready), action = std::move(action), deadline, timeoutMs] {
        const auto now = std::chrono::steady_clock::now();
        if (*deadline == std::chrono::steady_clock::time_point{}) *deadline = now + std::chrono::milliseconds(timeoutMs);
        if (!ready()) {
            if (now < *deadline) {
                RepeatStep();
                return;
            }
            ADD_FAILURE() << "a step's condition never came true";
        }
        action();
    };
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    wxEventLoopBase* running = wxEventLoopBase::GetActive();
    std::unique_ptr<wxGUIEventLoop> own;
    // Declared after own so that it is destroyed first, which restores the previously active loop
    // while own still exists.
    std::unique_ptr<wxEventLoopActivator> activate;
    if (!running) {
        own = std::make_unique<wxGUIEventLoop>();
        activate = std::make_unique<wxEventLoopActivator>(own.get());
        running = own.get();
    }
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        while (running->Pending()) running->Dispatch();
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        wxMilliSleep(5);
    }
    // Asked once more, so a condition met in the final pass still counts.
    return done();
}

std::string Screenshot(wxWindow* window, const std::string& name) {
    const char* out = std::getenv("KS_TEST_OUTPUT");
    if (!out || !window) return {};
    window->Update();
    // The condition is never true, so this simply lets events, painting among them, run for 150 ms
    // before the picture is taken.
    PumpUntil([] { return false; }, 150);
    // Size and position become the crop argument: a 600 by 400 window at 100,50 gives
    // 600x400+100+50.
    const wxRect rect = window->GetScreenRect();
    if (rect.width <= 0 || rect.height <= 0) return {};
    const std::string path = (std::filesystem::path(out) / (name + ".png")).string();
    std::error_code ec;
    // A picture left by an earlier run would otherwise satisfy the exists check below.
    std::filesystem::remove(path, ec);
    // The X server's picture of the screen, cut to the window (reading the
    // screen back through the toolkit can give stale pixels).
    const std::string command = "import -silent -window root -crop " + std::to_string(rect.width) + "x" +
                                std::to_string(rect.height) + "+" + std::to_string(rect.x) + "+" +
                                std::to_string(rect.y) + " +repage '" + path + "' 2>/dev/null";
    if (std::system(command.c_str()) == 0 && std::filesystem::exists(path)) return path;
    return {};
}

}  // namespace form_driver
