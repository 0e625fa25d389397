#include "ZUiThread.h"

#include <wx/image.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "ZLog.h"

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

void RegisterImageHandlers() {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_GIF)) wxImage::AddHandler(new wxGIFHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxImage::AddHandler(new wxJPEGHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_TIFF)) wxImage::AddHandler(new wxTIFFHandler);
}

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
    ui->Changed.wait(lock, [&] { return ui->Ready; });
    gUi = ui;
}

void StopUiThread() {
    std::lock_guard life(gLifecycle);
    if (!gUi) return;
    std::shared_ptr<UiThread> ui = std::move(gUi);
    bool closed;
    {
        std::unique_lock lock(ui->Mutex);
        if (ui->Closed) {
            DebugOutput("*** Failure: User interface thread already terminated. Memory leaks may follow!\r\n");
        }
        ui->Quit = true;
        ui->Changed.notify_all();
        closed = ui->Changed.wait_for(lock, std::chrono::milliseconds(500), [&] { return ui->Closed; });
    }
    // A thread that does not end in time is left to end by itself.
    if (closed)
        ui->Thread.join();
    else
        ui->Thread.detach();
    DebugOutput("[WXW] closed.\n");
}

bool UiThreadRunning() {
    std::lock_guard life(gLifecycle);
    return gUi != nullptr;
}

}  // namespace zcam
