/*
 * Runs a thread that registers the image handlers, reports itself ready and then sleeps until it
 * is asked to quit. Start and stop follow it through Ready, Quit and Closed, which are guarded by
 * the state's mutex and announced on one condition variable. gLifecycle keeps start, stop and the
 * running query from overlapping. The list of added handlers has its own lock, since
 * EnsureImageHandlers can fill it without the thread.
 */
#include "zcamera/ZUiThread.h"

#include <wx/image.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>
#include <thread>

#include "zcamera/ZLog.h"

namespace zcam {

namespace {

// The two manual-reset events of the thread and its quit request.
struct UiThread {
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Ready = false;
    bool Closed = false;
    bool Quit = false;
    std::thread Thread;
};

std::mutex gLifecycle;
std::shared_ptr<UiThread> gUi;

// The handlers the library added itself; it takes them out again when it is unloaded.
std::mutex gHandlersLock;
std::vector<wxString> gAddedHandlers;

// The caller holds gHandlersLock. A type that already has a handler is skipped, so only handlers
// added here are recorded and later removed.
void AddMissing(wxBitmapType type, wxImageHandler* (*make)()) {
    if (wxImage::FindHandler(type)) return;
    wxImageHandler* h = make();
    gAddedHandlers.push_back(h->GetName());
    wxImage::AddHandler(h);
}

void RegisterImageHandlers() {
    std::lock_guard lock(gHandlersLock);
    AddMissing(wxBITMAP_TYPE_BMP, []() -> wxImageHandler* { return new wxBMPHandler; });
    AddMissing(wxBITMAP_TYPE_PNG, []() -> wxImageHandler* { return new wxPNGHandler; });
    AddMissing(wxBITMAP_TYPE_GIF, []() -> wxImageHandler* { return new wxGIFHandler; });
    AddMissing(wxBITMAP_TYPE_JPEG, []() -> wxImageHandler* { return new wxJPEGHandler; });
    AddMissing(wxBITMAP_TYPE_TIFF, []() -> wxImageHandler* { return new wxTIFFHandler; });
}

// The pointer is taken by value so that the state outlives StopUiThread when the thread is
// detached.
void UiThreadMain(std::shared_ptr<UiThread> ui) {
    RegisterImageHandlers();
    std::unique_lock lock(ui->Mutex);
    ui->Ready = true;
    ui->Changed.notify_all();
    ui->Changed.wait(lock, [&] { return ui->Quit; });
    ui->Closed = true;
    ui->Changed.notify_all();
}

}  // namespace

void StartUiThread() {
    std::lock_guard life(gLifecycle);
    if (gUi) return;
    auto ui = std::make_shared<UiThread>();
    ui->Thread = std::thread(UiThreadMain, ui);
    std::unique_lock lock(ui->Mutex);
    // The flag also covers a thread that was ready before this wait began.
    ui->Changed.wait(lock, [&] { return ui->Ready; });
    gUi = ui;
}

void StopUiThread() {
    std::lock_guard life(gLifecycle);
    if (!gUi) return;
    // Emptying gUi lets a later StartUiThread make a new thread with fresh flags.
    std::shared_ptr<UiThread> ui = std::move(gUi);
    bool closed;
    {
        std::unique_lock lock(ui->Mutex);
        if (ui->Closed) {
            DebugOutput("*** Failure: User interface thread already terminated. Memory leaks may follow!\r\n");
        }
        ui->Quit = true;
        ui->Changed.notify_all();
        // The wait releases the mutex, which the thread needs to wake and set Closed.
        closed = ui->Changed.wait_for(lock, std::chrono::milliseconds(500), [&] { return ui->Closed; });
    }
    // A thread that does not end in time is left to end by itself.
    if (closed)
        ui->Thread.join();
    else
        ui->Thread.detach();
    DebugOutput("[WXW] closed.\n");
}

void EnsureImageHandlers() { RegisterImageHandlers(); }

void ReleaseImageHandlers() {
    std::lock_guard lock(gHandlersLock);
    for (const wxString& name : gAddedHandlers) wxImage::RemoveHandler(name);
    gAddedHandlers.clear();
}

bool UiThreadRunning() {
    std::lock_guard life(gLifecycle);
    return gUi != nullptr;
}

}  // namespace zcam
