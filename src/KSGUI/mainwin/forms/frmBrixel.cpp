/*
 * Puts the main window on screen and keeps it in step with state held elsewhere.
 * MainWindow::State() reports each kind of change to a listener, which calls the matching Mirror
 * method; the user's actions go the other way, into Menus, Keys, MouseEdit and MainWindow.
 * PictureBox shows the display library's picture through a cairo surface laid over the library's
 * own pixels. OnResize and LayoutPanes lead to ApplyLayout, with a guard that keeps one layout
 * from starting inside another. The constructor installs the window in several modules and the
 * destructor takes it out again, or they would keep pointers to a destroyed window.
 */
#include "mainwin/forms/frmBrixel.h"

#include <algorithm>

#include <wx/dcscreen.h>
#include <wx/dcclient.h>
#include <wx/graphics.h>
#include <wx/dcmemory.h>
#include <wx/grid.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/sizer.h>

#include <algorithm>
#include <wx/modalhook.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

#include <algorithm>

#include "analysis/Plot.h"
#include "analysis/Results.h"
#include "analysis/forms/QuickText.h"
#include "analysis/forms/ResultsGridView.h"
#include "analysis/forms/StatusBarView.h"
#include "analysis/forms/frmCalculations.h"
#include "analysis/forms/frmFaultActions.h"
#include "camsetup/AtoDManual.h"
#include "camsetup/CameraLinks.h"
#include "camsetup/Wizard.h"
#include "camsetup/forms/frmCameraTypeSelection.h"
#include "camsetup/forms/frmRes.h"
#include "camsetup/forms/frmSetup.h"
#include "camsetup/forms/frmTrigger.h"
#include "camsetup/forms/frmWizard.h"
#include "capture/Capture.h"
#include "capture/forms/frmBuffer.h"
#include "capture/forms/frmClearBuffer.h"
#include "capture/forms/frmProgress.h"
#include "capture/forms/frmSampleNumber.h"
#include "camsetup/forms/frmAtoDManual.h"
#include "core/Brixel.h"
#include "core/Globals.h"
#include "core/GlobalsWindows.h"
#include "core/Ports.h"
#include "core/TestInfo.h"
#include "core/Trace.h"
#include "core/ViewRecords.h"
#include "core/forms/FormHelpers.h"
#include "core/forms/frmAbout.h"
#include "core/forms/frmFrontEnd.h"
#include "core/forms/frmUnits.h"
#include "mainwin/Keys.h"
#include "mainwin/LayoutEngine.h"
#include "mainwin/MainWindow.h"
#include "mainwin/MouseEditing.h"
#include "mainwin/forms/ToolBarView.h"
#include "mainwin/forms/WindowManager.h"
#include "view/View.h"

// GDK calls wx does not offer, from the library its GTK port is built on.
extern "C" {
// The linker matches C functions by name alone, so these signatures must agree with GDK's own,
// where gboolean is an int.
GdkWindow* gdk_window_get_toplevel(GdkWindow* window);
void gdk_window_freeze_updates(GdkWindow* window);
void gdk_window_thaw_updates(GdkWindow* window);
void gdk_x11_window_set_frame_sync_enabled(GdkWindow* window, int frameSyncEnabled);
}

// The test information is Windows-1252 with CR LF line ends; the box shows
// plain line feeds.
wxString InfoBoxText(const std::string& text) {
    wxString shown = forms::FromCp1252(text);
    // ApplyLayout compares this result with the box's contents, so it must use the line ends the
    // box holds, or the text would look changed at each layout.
    shown.Replace("\r\n", "\n");
    return shown;
}

namespace {

// A modal box paints the main window behind it as it moves: held painting
// is released before one opens.
class ReleasePaintingBeforeModal : public wxModalDialogHook {
public:
    explicit ReleasePaintingBeforeModal(frmBrixel& window) : window_(window) {}
    // wxID_NONE tells wx to go on and show the dialog; another value would be taken as its result
    // and the dialog would not open.
    int Enter(wxDialog*) override {
        window_.ReleasePainting();
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}

private:
    frmBrixel& window_;
};

// Design size of the window, at 15 twips a pixel.
constexpr int kDesignWidth = MainWindow::kDesignWidth / 15;
constexpr int kDesignHeight = MainWindow::kDesignHeight / 15;
// The image pane's share of the width beside the results grid.
constexpr int kImageShare = 3;
constexpr int kResultsShare = 2;

// A "-" caption is a separator line.
wxItemKind MenuKind(const MainWindow::MenuItem& item) {
    if (item.Caption == "-") return wxITEM_SEPARATOR;
    return item.Checkable ? wxITEM_CHECK : wxITEM_NORMAL;
}

wxString MenuLabel(const MainWindow::MenuItem& item) {
    wxString label = forms::FromUtf8(item.Caption);
    // wx reads what follows a tab in a label as the item's shortcut, so the key raises the same
    // menu event as a click.
    if (!item.Shortcut.empty()) label += "\t" + forms::FromUtf8(item.Shortcut);
    return label;
}

}  // namespace

PictureBox::PictureBox(wxWindow* parent)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE | wxFULL_REPAINT_ON_RESIZE) {
    // wx does not erase the background with this style, so OnPaint has to cover the whole client
    // area, or old pixels stay visible.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(*wxBLACK);
    // The callbacks are plain function pointers, so Present and CopyToClipboard are static and
    // Present gets its box back through Context.
    view_.Context = this;
    view_.Present = &PictureBox::Present;
    view_.Clipboard = &PictureBox::CopyToClipboard;
    wxSize screen = wxGetDisplaySize();
    view_.ScreenHeight = screen.GetHeight() - 20;
    Bind(wxEVT_PAINT, &PictureBox::OnPaint, this);
    Bind(wxEVT_SIZE, &PictureBox::OnSize, this);
    for (auto type : {wxEVT_LEFT_DOWN, wxEVT_RIGHT_DOWN, wxEVT_LEFT_UP, wxEVT_RIGHT_UP, wxEVT_MOTION})
        Bind(type, &PictureBox::OnMouse, this);
    SetCursor(wxCursor(wxCURSOR_CROSS));
}

void PictureBox::OnMouse(wxMouseEvent& event) {
    const float x = float(event.GetX()), y = float(event.GetY());
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_MOTION) {
        // Left counts 1 and right 2, so both held together give 3 and neither gives 0.
        const int16_t buttons = int16_t((event.LeftIsDown() ? 1 : 0) | (event.RightIsDown() ? 2 : 0));
        MouseEdit::MouseMove(buttons, x, y);
        return;
    }
    const int16_t button = (type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_UP) ? MouseEdit::Left : MouseEdit::Right;
    if (type == wxEVT_LEFT_DOWN || type == wxEVT_RIGHT_DOWN) {
        SetFocus();
        MouseEdit::MouseDown(button, x, y);
    } else {
        MouseEdit::MouseUp(button, x, y);
    }
    // Lets wx's own handling of the click follow. A movement has returned above without this.
    event.Skip();
}

// Returns 0 on success, 8 for a picture without pixels and 7 when the clipboard refuses it. stride
// is counted in pixels and may exceed width: with a width of 100 and a stride of 128, each row
// copies 100 pixels and passes over 28.
int32_t PictureBox::CopyToClipboard(void*, const uint32_t* rgb, int32_t stride, int32_t width, int32_t height) {
    if (!rgb || width <= 0 || height <= 0) return 8;
    Ports::Picture picture;
    picture.Width = width;
    picture.Height = height;
    picture.Pixels.reserve(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y)
        picture.Pixels.insert(picture.Pixels.end(), rgb + size_t(y) * size_t(stride), rgb + size_t(y) * size_t(stride) + width);
    return Ports::Clipboard().SetPicture(picture) ? 0 : 7;
}

PictureBox::~PictureBox() {
    // Frees only the wrapper; the pixels under it belong to the library.
    if (surface_) cairo_surface_destroy(surface_);
}

// The library's picture is painted from where it lies: it stays there until
// the library presents again (a new place after a change of size, nothing
// once it lets the picture go). A surface is wrapped round it only when that
// place or size changes.
void PictureBox::Present(void* context, const uint32_t* rgb, int32_t stride, int32_t width, int32_t height) {
    auto* self = static_cast<PictureBox*>(context);
    cairo_surface_t*& surface = self->surface_;
    // The library counts stride in pixels and cairo in bytes: a stride of 640 becomes 2560. A
    // stride below the width would make rows overlap, so such a picture is not used.
    const bool usable = rgb && width > 0 && height > 0 && stride >= width;
    const auto* data = reinterpret_cast<const unsigned char*>(rgb);
    const int bytesPerRow = usable ? int(stride) * int(sizeof(uint32_t)) : 0;
    // A surface cannot be pointed at other memory or given another size, so any difference drops
    // it and a new one is made below.
    if (surface && (!usable || cairo_image_surface_get_data(surface) != data ||
                    cairo_image_surface_get_width(surface) != width ||
                    cairo_image_surface_get_height(surface) != height ||
                    cairo_image_surface_get_stride(surface) != bytesPerRow)) {
        cairo_surface_destroy(surface);
        surface = nullptr;
    }
    if (!usable) {
        // While painting_ is set, this call comes from within OnPaint, which draws the outcome
        // itself; asking for another paint here would repeat without end.
        if (!self->painting_) self->Refresh(false);
        return;
    }
    if (!surface) {
        // Cairo only reads it: the picture is the library's to write.
        surface = cairo_image_surface_create_for_data(const_cast<unsigned char*>(data), CAIRO_FORMAT_RGB24, width,
                                                      height, bytesPerRow);
        // On failure cairo still returns a surface object in an error state, which is destroyed so
        // that surface_ is either usable or null. With null the pane paints black.
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            surface = nullptr;
            return;
        }
    }
    // The pixels changed under cairo: nothing it kept of them holds.
    cairo_surface_mark_dirty(surface);
    if (!self->painting_) {
        // Tells the coming OnPaint that the picture is current. A Present made during a paint does
        // not set it, because that paint uses the picture at once.
        self->presented_ = true;
        self->Refresh(false);
    }
}

// Makes an independent copy in wx's RGB byte order, which stays valid after the library lets its
// picture go. Each source pixel is a 32-bit word with red in bits 16 to 23, green in 8 to 15 and
// blue in 0 to 7. Without a surface the bitmap is invalid, so callers test IsOk.
wxBitmap PictureBox::Picture() const {
    if (!surface_) return wxBitmap();
    // Cairo asks for a flush before its pixels are read directly.
    cairo_surface_flush(surface_);
    const int width = cairo_image_surface_get_width(surface_), height = cairo_image_surface_get_height(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const size_t stride = size_t(cairo_image_surface_get_stride(surface_));
    wxImage image(width, height, false);
    unsigned char* out = image.GetData();
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
        for (int x = 0; x < width; ++x) {
            *out++ = uint8_t(row[x] >> 16);
            *out++ = uint8_t(row[x] >> 8);
            *out++ = uint8_t(row[x]);
        }
    }
    return wxBitmap(image);
}

void PictureBox::SyncViewSize() {
    // The library's window rectangle includes the 1-pixel border.
    wxSize client = GetClientSize();
    view_.Width = client.GetWidth() + 2;
    view_.Height = client.GetHeight() + 2;
}

void PictureBox::OnSize(wxSizeEvent& event) {
    // What was presented has the old size, so the next paint must ask the library again.
    presented_ = false;
    SyncViewSize();
    Refresh(false);
    event.Skip();
}

void PictureBox::OnPaint(wxPaintEvent&) {
    // wx requires a paint device context in a paint handler, even on a path that draws nothing.
    wxPaintDC dc(this);
    // A paint that follows the library's own presenting of the picture has
    // the picture as the library holds it: the library is not asked to
    // paste it again (the paste and its copy would be made twice a frame).
    // Any other paint, and the first after a change of size, asks it.
    const bool current = presented_;
    presented_ = false;
    // Once the window has unloaded the view is closed: nothing to paint.
    if (!current && Brixel::gbViewReady && MainWindow::State().Loaded()) {
        // The library may call Present before this call returns; the flag keeps Present from
        // requesting another paint.
        painting_ = true;
        int16_t s = int16_t(ZerudeHandler(gnVM_VIEW_PAINT, 0, 0, 0));
        painting_ = false;
        // A box must not open inside a paint.
        if (s != 0) CallAfter([s] { Globals::ShowViewError(s); });
    }
    wxGraphicsContext* gc = dc.GetGraphicsContext();
    auto* cr = gc ? static_cast<cairo_t*>(gc->GetNativeContext()) : nullptr;
    // Without a native cairo context the pane is only cleared to black.
    if (!cr) {
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
        return;
    }
    // Black around the picture, then the picture as it is.
    const wxSize client = GetClientSize();
    const int pw = surface_ ? cairo_image_surface_get_width(surface_) : 0;
    const int ph = surface_ ? cairo_image_surface_get_height(surface_) : 0;
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    // The black is made of two strips that do not overlap: right of the picture over the full
    // height, and below it no wider than the picture. A client of 800 by 600 with a picture of 640
    // by 480 gives 160 by 600 and 640 by 120. Without a picture the first strip covers everything.
    if (client.GetWidth() > pw) cairo_rectangle(cr, pw, 0, client.GetWidth() - pw, client.GetHeight());
    if (client.GetHeight() > ph) cairo_rectangle(cr, 0, ph, std::min(pw, client.GetWidth()), client.GetHeight() - ph);
    cairo_fill(cr);
    if (surface_) {
        // Replaces the pixels without blending, as the picture is opaque.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, surface_, 0, 0);
        cairo_rectangle(cr, 0, 0, pw, ph);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

frmBrixel::frmBrixel()
    : wxFrame(nullptr, wxID_ANY, wxString(), wxDefaultPosition, wxSize(kDesignWidth, kDesignHeight)) {
    // The window's font, held rather than looked up in the theme each time
    // it is asked for (every repaint of the window asks for it). Held only:
    // the window keeps its theme's font, and its children theirs.
    m_font = GetFont();
    // Its background is the theme's, drawn by the toolkit without an erase
    // event first (nothing here handles one).
    SetBackgroundStyle(wxBG_STYLE_SYSTEM);
    // The panes stand where the layout puts them (OnResize).
    picImage_ = new PictureBox(this);
    // Dialogs placed beside the image find its right edge by this name.
    picImage_->SetName("picImage");
    grdResults_ = new forms::ResultsGridView(this);
    hsbImage_ = new wxScrollBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSB_HORIZONTAL);
    vsbImage_ = new wxScrollBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSB_VERTICAL);
    hsbImage_->Hide();
    vsbImage_->Hide();
    // Both bars share these handlers. Tracking scrolls the image while the thumb is dragged, and
    // the change event covers the end of a movement, such as a click on an arrow.
    for (wxScrollBar* bar : {hsbImage_, vsbImage_}) {
        bar->Bind(wxEVT_SCROLL_CHANGED, [bar, this](wxScrollEvent& e) {
            MainWindow::ScrollImage(bar == vsbImage_, e.GetPosition());
        });
        bar->Bind(wxEVT_SCROLL_THUMBTRACK, [bar, this](wxScrollEvent& e) {
            MainWindow::ScrollImage(bar == vsbImage_, e.GetPosition());
        });
    }
    grdResults_->Grid()->Bind(wxEVT_GRID_CELL_LEFT_DCLICK, [](wxGridEvent& e) {
        MainWindow::ResultsGridDoubleClick(int16_t(e.GetRow()));
    });
    // The splitter: dropped on the window, the image pane takes the width
    // left of the drop.
    picVSplitterBar_ = new wxWindow(this, wxID_ANY);
    picVSplitterBar_->SetCursor(wxCursor(wxCURSOR_SIZEWE));
    // With the mouse captured, the release comes here even when the pointer is over another pane
    // by then.
    picVSplitterBar_->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) { picVSplitterBar_->CaptureMouse(); });
    picVSplitterBar_->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
        if (picVSplitterBar_->HasCapture()) picVSplitterBar_->ReleaseMouse();
        // The drop position is relative to the splitter, so it goes by way of the screen to the
        // window's coordinates. A drop at x 600 in a client 1000 wide gives a fraction of 0.6.
        // Drops on or outside the edges are ignored, which keeps the fraction strictly between 0
        // and 1.
        const int x = ScreenToClient(picVSplitterBar_->ClientToScreen(e.GetPosition())).x;
        const int width = GetClientSize().GetWidth();
        if (x <= 0 || x >= width) return;
        splitterFraction_ = float(x) / float(width);
        OnResize();
    });
    lblPlotResults_ = new wxStaticText(this, wxID_ANY, "Polar Plot", wxDefaultPosition, wxDefaultSize,
                                       wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    lblPlotResults_->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_ACTIVECAPTION));
    lblPlotResults_->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_CAPTIONTEXT));
    grdPlotResults_ = new wxGrid(this, wxID_ANY);
    // Starts without rows; MirrorPolarGrid fits their number and fills the two columns.
    grdPlotResults_->CreateGrid(0, 2);
    grdPlotResults_->HideRowLabels();
    grdPlotResults_->HideColLabels();
    grdPlotResults_->EnableEditing(false);
    txtInfo_ = new wxTextCtrl(this, wxID_ANY, "Test Info", wxDefaultPosition, wxSize(600, -1),
                              wxTE_MULTILINE | wxTE_READONLY | wxVSCROLL);
    txtInfo_->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    txtInfo_->Bind(wxEVT_LEFT_DCLICK, [](wxMouseEvent&) { Menus::OpenDialog(Menus::Dialog::TestInformation); });
    // Hidden until ApplyLayout finds room for them and shows them.
    for (wxWindow* w : {static_cast<wxWindow*>(lblPlotResults_), static_cast<wxWindow*>(grdPlotResults_),
                        static_cast<wxWindow*>(txtInfo_)})
        w->Hide();
    // CallAfter puts the copying off until the current event is done. ApplyLayout changes the
    // polar grid's rows itself, and the control should not be altered from within that call.
    Plot::Grid().SetListener([this] { CallAfter([this] { MirrorPolarGrid(); }); });
    txtTcpState_ = new wxTextCtrl(this, wxID_ANY, "TCP", wxDefaultPosition, wxSize(60, -1), wxTE_READONLY);
    txtDataArrival_ = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxSize(-1, 80),
                                     wxTE_MULTILINE | wxTE_READONLY | wxVSCROLL);
    // The remote-link traffic box shows the link trace.
    txtDataArrival_->ChangeValue(forms::FromUtf8(View::CommTraceText()));
    View::SetCommTraceListener([this](std::string_view appended, size_t droppedFromFront) {
        // A hidden box is not updated piece by piece. The flag makes MirrorTextBoxes load the
        // whole trace once the box is shown again.
        if (!txtDataArrival_->IsShown()) {
            dataArrivalStale_ = true;
            return;
        }
        if (droppedFromFront > 0) txtDataArrival_->Remove(0, long(droppedFromFront));
        txtDataArrival_->AppendText(forms::FromUtf8(std::string(appended)));
        txtDataArrival_->SetInsertionPointEnd();
    });
    sbrStatusbar_ = new forms::StatusBarView(this);
    SetStatusBar(sbrStatusbar_);
    toolbar_ = new forms::ToolBarView(this);
    SetToolBar(toolbar_);
    SetMenuBar(new wxMenuBar);
    Bind(wxEVT_MENU, &frmBrixel::OnMenu, this);
    SetClientSize(kDesignWidth, kDesignHeight);
    Centre(wxBOTH);
    Bind(wxEVT_CLOSE_WINDOW, &frmBrixel::OnClose, this);
    Bind(wxEVT_SIZE, &frmBrixel::OnPlacement, this);
    // wx calls the handler bound last first, so the layout runs before OnPlacement; Skip is what
    // lets the event go on to it.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        e.Skip();
        OnResize();
    });
    Bind(wxEVT_MOVE, &frmBrixel::OnPlacement, this);
    MainWindow::State().SetListener([this](MainWindow::WindowState::Change change) {
        using C = MainWindow::WindowState::Change;
        switch (change) {
            case C::Caption: SetTitle(forms::FromUtf8(MainWindow::State().Caption())); break;
            case C::Menu: MirrorMenus(); break;
            case C::Toolbar: toolbar_->Mirror(); break;
            case C::ScrollBars: MirrorScrollBars(); break;
            case C::Cursor: MirrorCursor(); break;
            case C::StatusBar: MirrorStatusBar(); break;
            case C::TextBoxes: MirrorTextBoxes(); break;
            case C::Window: Mirror(); break;
            case C::Panes: MirrorPanes(); break;
        }
    });
    Menus::SetDialogPort(this);
    frmMsg::SetWindow(&msgWindow_);
    forms::InstallSampleWindows(this);
    Camera::SetSetupWindows(this);
    tmrSpin_.Bind(wxEVT_TIMER, [](wxTimerEvent&) { Globals::PollSpinTimer(); });
    // Globals decides when the timer runs; the window only lends it a wx timer, whose ticks go
    // back to PollSpinTimer.
    Globals::SetSpinTimerListener([this](bool enabled) {
        if (enabled)
            tmrSpin_.Start(Globals::kSpinTimerIntervalMs);
        else
            tmrSpin_.Stop();
    });
    Ports::SetView(this);
    // From here on FilterEvent sees the events of the whole application, not just those of this
    // window.
    wxEvtHandler::AddFilter(this);
    modalHook_ = std::make_unique<ReleasePaintingBeforeModal>(*this);
    modalHook_->Register();
    // The status line's texts are measured for every sample, in the font
    // held above.
    MainWindow::SetTextMeasure(
        [this](const std::string& text) { return forms::QuickTextWidth(*this, m_font, forms::FromCp1252(text)); });
    // The results grid's columns are the layout's.
    grdResults_->SetColumnSizer([this](int width, int cols) { return ResultsColumnWidths(width, cols); });
    // Catches up with state that was set before the listener existed. The first pass also builds
    // the menus, as menuIds_ is still empty.
    Mirror();
}

frmBrixel::~frmBrixel() {
    // The hook holds a reference to this window, so it goes before anything else. Painting that is
    // still held is released while the native window exists.
    modalHook_->Unregister();
    ReleasePainting();
    wxEvtHandler::RemoveFilter(this);
    Globals::SetSpinTimerListener(nullptr);
    tmrSpin_.Stop();
    Menus::SetDialogPort(nullptr);
    frmMsg::SetWindow(nullptr);
    forms::InstallSampleWindows(nullptr);
    Camera::SetSetupWindows(nullptr);
    Ports::SetView(nullptr);
    Plot::Grid().SetListener(nullptr);
    MainWindow::SetTextMeasure(nullptr);
    View::SetCommTraceListener(nullptr);
    MainWindow::State().SetListener(nullptr);
    // An item taken out of its menu belongs to no menu, so this map is its owner and it is deleted
    // here, submenu included. Items still in a menu go with the menu bar.
    for (auto& [id, item] : detachedParents_) delete item;
}

// Gives wxID_NONE for a pair that has no menu item, and looking that id up in the menu bar finds
// nothing.
int frmBrixel::MenuId(const std::string& array, int index) const {
    auto it = menuIds_.find({array, index});
    return it == menuIds_.end() ? wxID_NONE : it->second;
}

// Finds the array and index behind the event's id by searching the map backwards. wx has already
// flipped a check item by now, so its mark is first put back from the state; if the action changes
// the state, the listener brings the new mark. Ids that are not in the map are passed on.
void frmBrixel::OnMenu(wxCommandEvent& event) {
    for (const auto& [key, id] : menuIds_) {
        if (id != event.GetId()) continue;
        // The check mark is the logic's to set.
        if (wxMenuItem* item = GetMenuBar()->FindItem(id); item && item->IsCheckable())
            item->Check(MainWindow::State().Item(key.first, key.second).Checked);
        ChooseMenuItem(key.first, key.second);
        return;
    }
    event.Skip();
}

// The single way from a choice to Menus::Click, shared by menu events and by the Ctrl+C handling
// in FilterEvent.
void frmBrixel::ChooseMenuItem(const std::string& array, int index) {
    // A shortcut reaches here even while its item, or a submenu's parent
    // item above it, is disabled or hidden; it acts only as the item can.
    if (!MainWindow::State().ItemOffered(array, index)) return;
    Menus::Click(array, int16_t(index));
}

void frmBrixel::Open(Menus::Dialog dialog) {
    switch (dialog) {
        case Menus::Dialog::Calculations: forms::frmCalculations::ShowDialog(this); break;
        case Menus::Dialog::FaultActions: forms::frmFaultActions::ShowDialog(this); break;
        case Menus::Dialog::Units: forms::frmUnits::ShowDialog(this); break;
        case Menus::Dialog::FrontEnd: forms::frmFrontEnd::ShowDialog(this); break;
        case Menus::Dialog::About: forms::frmAbout::ShowDialog(this); break;
        case Menus::Dialog::SystemStatus:  // opened through their openers
        case Menus::Dialog::RemoteSettings:
        case Menus::Dialog::ReportSetup:
        case Menus::Dialog::OpenTest:
        case Menus::Dialog::SaveTest:
        case Menus::Dialog::SaveTestAs:
        case Menus::Dialog::TestInformation: break;
        case Menus::Dialog::SampleNumber: forms::frmSampleNumber::ShowDialog(this); break;
        case Menus::Dialog::CaptureBuffer: forms::frmBuffer::ShowDialog(this); break;
        case Menus::Dialog::ClearBuffer:
            // The callback empties the test information, which feeds the layout's information box,
            // so the panes are laid out again afterwards.
            forms::frmClearBuffer::ShowDialog(this, [this] {
                TestInfo::TestInformation = TestInfo::TestInformationRecord{};
                OnResize();
            });
            break;
        case Menus::Dialog::Cameras: forms::frmSetup::ShowDialog(this); break;
        case Menus::Dialog::Resolution: forms::frmRes::ShowDialog(this); break;
        case Menus::Dialog::Trigger: forms::frmTrigger::ShowDialog(this); break;
        // Modeless from the menu; ShowCameraType opens the same dialog modally.
        case Menus::Dialog::CameraType: forms::frmCameraTypeSelection::ShowModeless(this); break;
        // The camera set-up's wizards and dialog show through its windows.
        case Menus::Dialog::AutoAdjust: Wizard::OpenWizard(Wizard::ADAdjustment); break;
        case Menus::Dialog::ManualAdjust: AtoDManual::OpenManualAdjust(); break;
        case Menus::Dialog::CalibratePower: Wizard::OpenWizard(Wizard::RelativeCalibration); break;
        // Opened through the opener the program installs.
        case Menus::Dialog::View: break;
    }
}

void frmBrixel::MirrorPlacement() {
    const auto& s = MainWindow::State();
    const MainWindow::Placement& p = s.NormalPlacement();
    // Nothing moves when shape and placement are the ones last applied or tracked. OnPlacement
    // records the user's own moves in the same fields, so a Mirror made for another reason does
    // not shift the window.
    if (placed_ && placedShape_ == s.Shape() && placedAt_ == p) return;
    placed_ = true;
    placedShape_ = s.Shape();
    placedAt_ = p;
    // A value of 0 would divide by zero, so at least 1 is used. At 15 twips a pixel, a width of
    // 12000 twips becomes 800 pixels.
    const int tx = std::max<int>(1, Brixel::gnTwipsPerPixelX), ty = std::max<int>(1, Brixel::gnTwipsPerPixelY);
    // SetSize and Maximize raise size and move events; while this is set OnPlacement ignores them,
    // so they are not tracked as the user's moves.
    placing_ = true;
    if (p.Width > 0 && p.Height > 0) {
        // The normal rectangle is set on a restored window, and maximising follows, so that the
        // window has this rectangle to return to.
        if (IsMaximized()) Maximize(false);
        SetSize(int(p.Left / tx), p.Top / ty, p.Width / tx, p.Height / ty);
    }
    if (s.Shape() == MainWindow::WindowShape::Maximized) {
        Maximize(true);
        if (!forms::WindowManagerRunning()) SetSize(wxGetClientDisplayRect());
    }
    placing_ = false;
}

void frmBrixel::OnPlacement(wxEvent& event) {
    event.Skip();
    if (placing_ || !MainWindow::State().Loaded()) return;
    const int tx = std::max<int>(1, Brixel::gnTwipsPerPixelX), ty = std::max<int>(1, Brixel::gnTwipsPerPixelY);
    const wxRect r = GetRect();
    MainWindow::Placement p;
    p.Left = r.x * tx;
    p.Width = r.width * tx;
    p.Top = r.y * ty;
    p.Height = r.height * ty;
    const auto shape = IsIconized()   ? MainWindow::WindowShape::Minimized
                       : IsMaximized() ? MainWindow::WindowShape::Maximized
                                       : MainWindow::WindowShape::Normal;
    MainWindow::State().Track(shape, p);
    // Takes the normal placement as the state holds it after Track, not the rectangle measured
    // above, because that is what MirrorPlacement compares with. The next Mirror then finds no
    // difference and leaves the window where the user put it.
    placedShape_ = shape;
    placedAt_ = MainWindow::State().NormalPlacement();
}

// Freezing and frame synchronisation are set on the top-level GDK window, which is looked up from
// the one wx draws in. Null while GTK has no native window for the frame, so callers test it.
GdkWindow* frmBrixel::NativeWindow() {
    GdkWindow* window = GTKGetDrawingWindow();
    return window ? gdk_window_get_toplevel(window) : nullptr;
}

// The live picture is paced by the camera, not by a compositing window
// manager: the window's frames are not synchronised with one. GTK would
// otherwise ask the X server after each painted frame whether a window
// manager offers that synchronisation, and while none runs it asks at every
// frame: a round trip that waits until the server has drawn the whole frame,
// which holds up the control loop for as long.
bool frmBrixel::Show(bool show) {
    // Showing comes first, because the native window must exist before its synchronisation can be
    // switched off.
    const bool changed = wxFrame::Show(show);
    if (show && wxGetDisplayInfo().type == wxDisplayX11)
        if (GdkWindow* window = NativeWindow()) gdk_x11_window_set_frame_sync_enabled(window, 0);
    return changed;
}

// Freezes the window's painting until ReleasePainting and returns false when no shown window is
// there to freeze. GDK counts its freezes, so a second hold must not add one: a single release has
// to undo it.
bool frmBrixel::HoldPainting() {
    if (heldWindow_) return true;
    GdkWindow* window = IsShown() ? NativeWindow() : nullptr;
    if (!window) return false;
    gdk_window_freeze_updates(window);
    heldWindow_ = window;
    return true;
}

void frmBrixel::ReleasePainting() {
    if (!heldWindow_) return;
    GdkWindow* window = heldWindow_;
    // Cleared before the thaw, so that a release called from within it returns at once and the
    // window is thawed just once.
    heldWindow_ = nullptr;
    gdk_window_thaw_updates(window);
}

void frmBrixel::Update() {
    // An immediate repaint would show nothing while painting is frozen, so the hold ends first.
    ReleasePainting();
    wxFrame::Update();
}

// Returns the image pane's contents as pixels together with their size in twips. The result is
// left at its defaults when the pane is hidden or has no area.
Ports::ViewPicture frmBrixel::GetViewPicture() {
    Ports::ViewPicture view;
    if (!picImage_->IsShown()) return view;
    // Outstanding paints are carried out first, so that the copy has the current picture.
    ReleasePainting();
    picImage_->Update();
    const wxSize size = picImage_->GetClientSize();
    if (size.GetWidth() <= 0 || size.GetHeight() <= 0) return view;
    // What the pane's paint shows: black, the display library's picture on it.
    wxBitmap copy(size);
    {
        // The inner scope ends the device context, which releases the bitmap before it is
        // converted to an image.
        wxMemoryDC dc(copy);
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
        const wxBitmap shown = picImage_->Picture();
        if (shown.IsOk()) dc.DrawBitmap(shown, 0, 0);
    }
    const wxImage image = copy.ConvertToImage();
    Ports::Picture& p = view.Image;
    p.Width = image.GetWidth();
    p.Height = image.GetHeight();
    p.Pixels.resize(size_t(p.Width) * size_t(p.Height));
    const unsigned char* rgb = image.GetData();
    // Packs each pixel with red highest: red 255, green 128 and blue 0 give 0xFF8000.
    for (size_t i = 0; i < p.Pixels.size(); ++i, rgb += 3) p.Pixels[i] = uint32_t(rgb[0]) << 16 | rgb[1] << 8 | rgb[2];
    view.WidthTwips = p.Width * Ports::System().TwipsPerPixelX();
    view.HeightTwips = p.Height * Ports::System().TwipsPerPixelY();
    return view;
}

bool frmBrixel::PlotResultsVisible() { return grdPlotResults_->IsShown(); }

Ports::Picture frmBrixel::GetWindowPicture() {
    Ports::Picture picture;
    if (!IsShown()) return picture;
    // The copy is read from the screen, so the window is painted up to date first. Whatever lies
    // over the window at that moment is copied too.
    Update();
    // The window as the screen shows it, frame included.
    const wxRect area = GetScreenRect();
    if (area.IsEmpty()) return picture;
    wxBitmap copy(area.GetSize());
    {
        wxScreenDC screen;
        wxMemoryDC dc(copy);
        dc.Blit(0, 0, area.GetWidth(), area.GetHeight(), &screen, area.GetX(), area.GetY());
    }
    const wxImage image = copy.ConvertToImage();
    picture.Width = image.GetWidth();
    picture.Height = image.GetHeight();
    picture.Pixels.resize(size_t(picture.Width) * size_t(picture.Height));
    const unsigned char* rgb = image.GetData();
    for (size_t i = 0; i < picture.Pixels.size(); ++i, rgb += 3)
        picture.Pixels[i] = uint32_t(rgb[0]) << 16 | rgb[1] << 8 | rgb[2];
    return picture;
}

void frmBrixel::ShowCameras() { forms::frmSetup::ShowDialog(this); }
void frmBrixel::ShowResolution() { forms::frmRes::ShowDialog(this); }
void frmBrixel::ShowWizard() { forms::frmWizard::ShowDialog(this); }
void frmBrixel::ShowManualAdjust() { forms::frmAtoDManual::ShowDialog(this); }
void frmBrixel::ShowCameraType() { forms::frmCameraTypeSelection::ShowModal(this); }
void frmBrixel::ShowCapturePrompt() { forms::frmMsgBoxPos::ShowPrompt(this); }

// Applies placement before the panes, so that the layout works with the window's new size. The
// toolbar and the cursor are left out here; they follow through their own kinds of change.
void frmBrixel::Mirror() {
    const auto& s = MainWindow::State();
    MirrorPlacement();
    SetTitle(forms::FromUtf8(s.Caption()));
    MirrorMenus();
    MirrorStatusBar();
    MirrorTextBoxes();
    MirrorPanes();
    if (IsEnabled() != s.Enabled()) Enable(s.Enabled());
}

void frmBrixel::MirrorMenus() {
    const auto& s = MainWindow::State();
    wxMenuBar* bar = GetMenuBar();
    // A submenu's parent item: appended with its submenu; while hidden it is
    // taken out of its menu, submenu and all, and kept for its return.
    auto submenuOf = [&s](const std::string& array, int index) -> const MainWindow::Menu* {
        // Returns the menu that hangs under the given item, or null for a plain item. The passes
        // below use it to tell the two apart.
        for (const auto& menu : s.Menus())
            if (menu.ParentArray == array && menu.ParentIndex == index) return &menu;
        return nullptr;
    };
    // The first call builds the menus, and later calls only adjust them. Each wxMenu is created
    // before any is filled, because an item may need its submenu before the submenu's own turn in
    // the list comes.
    if (menuIds_.empty()) {
        for (const auto& menu : s.Menus()) menuOf_[menu.Array] = new wxMenu;
        for (const auto& menu : s.Menus()) {
            wxMenu* m = menuOf_[menu.Array];
            for (const auto& [index, item] : s.MenuItems(menu.Array)) {
                int id = wxWindow::NewControlId();
                menuIds_[{menu.Array, index}] = id;
                // This item carries the zoom list, which ZoomMenu builds and registers by itself.
                if (menu.Array == "mnuViewItem" && index == 2) {
                    m->Append(id, MenuLabel(item), ZoomMenu());
                    continue;
                }
                if (const MainWindow::Menu* sub = submenuOf(menu.Array, index))
                    m->Append(id, MenuLabel(item), menuOf_[sub->Array]);
                else if (item.Visible)  // a hidden item comes in when it is shown (below)
                    m->Append(id, MenuLabel(item), wxString(), MenuKind(item));
            }
            // Only a menu without a parent goes on the bar; the others were attached to their
            // items above.
            if (menu.ParentArray.empty()) bar->Append(m, forms::FromUtf8(menu.Caption));
        }
    }
    for (const auto& [index, item] : s.MenuItems("mnuViewZoom")) {
        if (wxMenuItem* zoom = bar->FindItem(MenuId("mnuViewZoom", index))) {
            zoom->Enable(item.Enabled);
            if (zoom->IsChecked() != item.Checked) zoom->Check(item.Checked);
        }
    }
    // Hidden items are removed from their menu and put back in index order.
    for (const auto& menu : s.Menus()) {
        wxMenu* m = menuOf_[menu.Array];
        // Counts the items present so far, which gives the place for one that comes back. With
        // items 0 to 3, of which 1 and 2 are hidden, showing item 2 again inserts it at position
        // 1, between 0 and 3.
        size_t position = 0;
        for (const auto& [index, item] : s.MenuItems(menu.Array)) {
            int id = menuIds_[{menu.Array, index}];
            wxMenuItem* present = m->FindChildItem(id);
            const bool parent = submenuOf(menu.Array, index) != nullptr;
            // An item with a submenu is detached and kept, while a plain one is destroyed and
            // later made anew under the same id. Destroying the former would delete its submenu,
            // to which menuOf_ still points.
            if (parent && item.Visible && !present) {
                if (auto it = detachedParents_.find(id); it != detachedParents_.end()) {
                    present = m->Insert(position, it->second);
                    detachedParents_.erase(it);
                }
            } else if (parent && !item.Visible && present) {
                detachedParents_[id] = m->Remove(present);
                present = nullptr;
            } else if (!parent && item.Visible && !present) {
                present = m->Insert(position, id, MenuLabel(item), wxString(), MenuKind(item));
            } else if (!parent && !item.Visible && present) {
                m->Destroy(id);
                present = nullptr;
            }
            // A separator takes up a position but has no label, enabled state or check mark to
            // copy.
            if (present && present->IsSeparator()) {
                ++position;
            } else if (present) {
                if (present->GetItemLabel() != MenuLabel(item)) present->SetItemLabel(MenuLabel(item));
                present->Enable(item.Enabled);
                if (present->IsCheckable() && present->IsChecked() != item.Checked) present->Check(item.Checked);
                ++position;
            }
        }
    }
}

// The returned menu belongs to the item it is appended to. Its ids go into menuIds_ like the
// others, so OnMenu resolves a zoom choice in the same way.
wxMenu* frmBrixel::ZoomMenu() {
    auto* zoom = new wxMenu;
    for (const auto& [index, item] : MainWindow::State().MenuItems("mnuViewZoom")) {
        const int id = wxWindow::NewControlId();
        menuIds_[{"mnuViewZoom", index}] = id;
        zoom->Append(id, MenuLabel(item), wxString(), wxITEM_CHECK);
    }
    return zoom;
}

void frmBrixel::MirrorScrollBars() {
    const auto& s = MainWindow::State();
    bool changed = false;
    // The statistics layout has no image pane and so no scroll bars.
    const bool pane = s.ImagePaneVisible();
    for (auto [bar, state] : {std::pair{hsbImage_, s.HScroll()}, std::pair{vsbImage_, s.VScroll()}}) {
        // Both ends count, so Min 0 and Max 100 make a range of 101. With a thumb of size 1 the
        // last position is then 100, and the range is at least 1 even when Max lies below Min.
        const int range = std::max(1, state.Max - state.Min + 1);
        if (bar->GetRange() != range || bar->GetThumbPosition() != state.Value)
            bar->SetScrollbar(state.Value, 1, range, std::max(1, state.LargeChange));
        if (bar->IsShown() != (state.Visible && pane)) {
            bar->Show(state.Visible && pane);
            changed = true;
        }
        bar->Enable(state.Enabled && pane);
    }
    // A bar that came or went changes the room for the panes; a new value alone needs no layout.
    if (changed) OnResize();
}

// The guard decides what one resize does. A trace text means that the full step is refused;
// otherwise it says whether to restore the capture state, check the window's size and lay out the
// panes. An accepted step must reach End, which closes what Begin opened.
void frmBrixel::OnResize() {
    const Layout::WindowState state = IsIconized()   ? Layout::WindowState::Minimized
                                      : IsMaximized() ? Layout::WindowState::Maximized
                                                      : Layout::WindowState::Normal;
    const bool ready = Brixel::gbViewReady && MainWindow::State().Loaded();
    const Layout::Guard::Step step = layoutGuard_.Begin(ready, state, Capture::gnCaptureState);
    if (!step.Trace.empty()) {
        View::DebugTrace(step.Trace);
        // Until the view is ready the panes still take their places, so that
        // the view starts on a pane of the right size.
        if (!ready && state != Layout::WindowState::Minimized) ApplyLayout(false);
        return;
    }
    if (step.RestoreCaptureState) Capture::gnCaptureState = layoutGuard_.SavedCaptureState();
    if (step.Validate) {
        const int tx = std::max<int>(1, Brixel::gnTwipsPerPixelX), ty = std::max<int>(1, Brixel::gnTwipsPerPixelY);
        const wxSize size = GetSize();
        int32_t width = size.GetWidth() * tx, height = size.GetHeight() * ty;
        // May change both values. The window is resized only when it did, since SetSize can raise
        // a further size event that comes back into OnResize.
        MainWindow::ValidateAppWinSize(width, height);
        if (width != size.GetWidth() * tx || height != size.GetHeight() * ty) SetSize(width / tx, height / ty);
    }
    if (step.Layout) ApplyLayout(true);
    layoutGuard_.End(state);
}

// Collects the sizes the layout works from, read afresh from the controls each time. They are in
// pixels, except for the two row heights, which are in twips: a row of 20 pixels at 15 twips a
// pixel is 300.
Layout::Metrics frmBrixel::Measure() {
    const wxSize client = GetClientSize();
    const int tx = std::max<int>(1, Brixel::gnTwipsPerPixelX), ty = std::max<int>(1, Brixel::gnTwipsPerPixelY);
    Layout::Metrics m;
    // The client area lies between the toolbar and the status bar already.
    m.InnerWidth = client.GetWidth();
    m.InnerHeight = client.GetHeight();
    m.StatusBarTop = client.GetHeight();
    m.TwipsPerPixelX = tx;
    m.TwipsPerPixelY = ty;
    m.VScrollWidth = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
    m.HScrollHeight = wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, this);
    m.LineHeight = GetCharHeight();
    m.HeaderHeight = grdResults_->Header()->GetBestSize().GetHeight();
    m.PlotLabelHeight = lblPlotResults_->GetBestSize().GetHeight();
    m.PassFailWidth = GetTextExtent(" F  ").GetWidth();
    m.ResultsRowTwips = grdResults_->Grid()->GetDefaultRowSize() * ty;
    m.ResultsRows = Results::Grid().Rows();
    m.PolarRowTwips = grdPlotResults_->GetDefaultRowSize() * ty;
    m.DataArrivalTop = txtDataArrival_->GetPosition().y;
    return m;
}

// The columns as the layout computes them, for the grid where it stands:
// the room below it ends at the status bar, the information box and the
// polar grid.
std::vector<int> frmBrixel::ResultsColumnWidths(int gridWidth, int cols) {
    const Layout::Metrics m = Measure();
    // The inner grid's position is relative to its panel, so both are added to get the window's
    // coordinate.
    const int gridTop = grdResults_->GetPosition().y + grdResults_->Grid()->GetPosition().y;
    int space = m.StatusBarTop - gridTop;
    if (txtInfo_->IsShown()) space -= txtInfo_->GetSize().GetHeight();
    if (grdPlotResults_->IsShown()) space -= lblPlotResults_->GetSize().GetHeight() + grdPlotResults_->GetSize().GetHeight();
    const Layout::Columns c =
        Layout::GridSetup(m, gridWidth, Results::Grid().LabelWidth(), Results::Grid().Rows(), cols, space);
    std::vector<int> pixels;
    // Fractions of a pixel are dropped: 1000 twips at 15 a pixel give 66, so the columns may add
    // up to a little less than the layout's total.
    for (int twips : c.Twips) pixels.push_back(twips / m.TwipsPerPixelX);
    return pixels;
}

// Lays the panes out when their contents changed rather than the window's size, so it passes over
// the size check and the capture state that OnResize deals with. BeginDirect refuses while a
// layout is in progress, and EndDirect must follow when it accepts.
void frmBrixel::LayoutPanes() {
    // Until the window has loaded, its resize lays the panes out.
    if (!MainWindow::State().Loaded() || IsIconized()) {
        OnResize();
        return;
    }
    if (!layoutGuard_.BeginDirect()) {
        View::DebugTrace("frmBrixel:Form_Resize (Already in progress).");
        return;
    }
    ApplyLayout(true);
    layoutGuard_.EndDirect();
}

// Gathers the input, lets Layout compute the rectangles, then moves and shows the controls
// accordingly. With viewReady false it only places the panes: the library is not asked for a view
// size, and neither palette nor picture is renewed.
void frmBrixel::ApplyLayout(bool viewReady) {
    const wxSize client = GetClientSize();
    if (client.GetWidth() <= 0 || client.GetHeight() <= 0) return;
    const int tx = std::max<int>(1, Brixel::gnTwipsPerPixelX);
    Layout::Input in;
    in.M = Measure();
    in.Zoom = View::Zoom.Zoom;
    in.StatsOn = !MainWindow::State().ImagePaneVisible();
    in.SplitterFraction = splitterFraction_;
    in.Info = TestInfo::TestInformation;
    // Any plot but a polar one has 0 rows here, so MirrorPolarGrid below empties the control.
    in.PolarRows = View::Plot.Type == kPlotPolar ? Plot::ShownRows(Plot::PolarStatistics) : 0;
    Plot::Grid().SetRows(in.PolarRows);
    in.PolarLabelWidth = Plot::FillPolarPlotCaptions(Plot::PolarStatistics, Plot::kLastRow);
    in.ResultsLabelWidth = Results::Grid().LabelWidth();
    in.ResultsCols = Results::Grid().Cols();

    const int top = in.M.ToolbarHeight;
    // The session layout gets this function to try out a size for the image pane. The pane takes
    // the size, the library reports its view's, and the smaller of the two goes back through w and
    // h: 800 asked for and a view of 640 give 640. A return of 1 means that the library gave no
    // size, and then no redraw follows. It stays empty in the statistics layout and before the
    // view is ready.
    Layout::ViewSize view;
    // The view took the pane's size: it is drawn again at that size.
    bool sized = false;
    if (viewReady && !in.StatsOn)
        view = [this, top, &sized](int32_t& w, int32_t& h) -> int16_t {
            picImage_->SetSize(0, top, int(w), int(h));
            picImage_->SyncViewSize();
            int32_t vw = 0, vh = 0;
            if (ZerudeHandler(gnVM_VIEW_SIZE, reinterpret_cast<intptr_t>(&vw), reinterpret_cast<intptr_t>(&vh), 0) != 0)
                return 1;
            w = std::min(w, vw);
            h = std::min(h, vh);
            sized = true;
            return 0;
        };
    const Layout::Panes p = in.StatsOn ? Layout::OnResizeStats(in) : Layout::OnResizeSession(in, view);
    // Negative sizes are raised to 0, because wx gives -1 a meaning of its own.
    auto place = [](wxWindow* w, const Layout::Rect& r) { w->SetSize(r.X, r.Y, std::max(r.W, 0), std::max(r.H, 0)); };

    // A pane that goes away hands the keyboard on, so that the window's
    // keys keep coming.
    if (in.StatsOn && picImage_->IsShown() && FindFocus() == picImage_) grdResults_->Grid()->SetFocus();
    picImage_->Show(!in.StatsOn);
    picVSplitterBar_->Show(!in.StatsOn);
    if (!in.StatsOn) {
        place(picImage_, p.Image);
        place(picVSplitterBar_, p.Splitter);
        // The layout may have adjusted the fraction, so its result is kept as the starting point
        // for the next one.
        splitterFraction_ = p.SplitterFraction;
    }
    // Scroll bars only beside a zoomed image pane; none in the statistics
    // layout, where they would lie over the grid.
    for (auto [bar, r] : {std::pair{hsbImage_, p.HScroll}, std::pair{vsbImage_, p.VScroll}}) {
        if (r.Visible) place(bar, r);
        if (bar->IsShown() != r.Visible) bar->Show(r.Visible);
        bar->Enable(r.Visible);
    }
    // Waits until the pane and the scroll bars have their final places, so the picture is drawn
    // for the size that stays.
    if (sized) View::Redraw();
    // The results grid's panel holds its header and the statistics headers.
    place(grdResults_, {p.Header.X, p.Header.Y, p.Results.W, p.Header.H + p.Results.H, true});
    grdResults_->ShowStatsHeaders(p.StatsHeaders[0].Visible);
    lblPlotResults_->Show(p.Polar.Label.Visible);
    grdPlotResults_->Show(p.Polar.Grid.Visible);
    place(lblPlotResults_, p.Polar.Label);
    place(grdPlotResults_, p.Polar.Grid);
    // Runs to the smaller of the two column counts, so neither the widths nor the grid's columns
    // are overrun.
    for (size_t c = 0; c < p.PolarColumns.Twips.size() && int(c) < grdPlotResults_->GetNumberCols(); ++c)
        grdPlotResults_->SetColSize(int(c), p.PolarColumns.Twips[c] / tx);
    MirrorPolarGrid();
    txtInfo_->Show(p.Info.Box.Visible);
    place(txtInfo_, p.Info.Box);
    // Setting the text again would lose the reader's selection and scroll position, so an
    // unchanged one is left alone.
    if (txtInfo_->GetValue() != InfoBoxText(p.Info.Text)) txtInfo_->ChangeValue(InfoBoxText(p.Info.Text));
    Layout::Rect box = p.DataArrival;
    // The state box, when shown, takes the top of the traffic box's area at its own best height:
    // of 100 pixels, a box of 30 leaves 70 for the traffic, and at least 1 pixel remains.
    if (txtTcpState_->IsShown()) {
        const int h = txtTcpState_->GetBestSize().GetHeight();
        place(txtTcpState_, {box.X, box.Y, 60, h, true});
        box.Y += h;
        box.H = std::max(box.H - h, 1);
    }
    place(txtDataArrival_, box);
    if (viewReady && Brixel::gbViewReady) {
        View::LoadPalette(View::Plot.ColorStyle, 0);
        picImage_->Refresh(false);
    }
    Refresh(false);
}

// Matches the number of rows by adding or deleting at the end (5 rows that should be 3 lose 2 from
// position 3), then writes only the cells whose text differs. The batch holds back repainting
// until both are done.
void frmBrixel::MirrorPolarGrid() {
    const Plot::PolarGrid& g = Plot::Grid();
    grdPlotResults_->BeginBatch();
    const int rows = grdPlotResults_->GetNumberRows();
    if (rows < g.Rows()) grdPlotResults_->AppendRows(g.Rows() - rows);
    if (rows > g.Rows()) grdPlotResults_->DeleteRows(g.Rows(), rows - g.Rows());
    for (int r = 0; r < g.Rows(); ++r)
        for (int c = 0; c < 2; ++c)
            if (grdPlotResults_->GetCellValue(r, c) != forms::FromCp1252(g.Text(r, c)))
                grdPlotResults_->SetCellValue(r, c, forms::FromCp1252(g.Text(r, c)));
    grdPlotResults_->EndBatch();
}

void frmBrixel::MirrorCursor() {
    switch (MainWindow::State().Cursor()) {
        case MainWindow::PaneCursor::SizeAll: picImage_->SetCursor(wxCursor(wxCURSOR_SIZING)); break;
        case MainWindow::PaneCursor::SizeNS: picImage_->SetCursor(wxCursor(wxCURSOR_SIZENS)); break;
        case MainWindow::PaneCursor::SizeWE: picImage_->SetCursor(wxCursor(wxCURSOR_SIZEWE)); break;
        // The pane's default is the cross that PictureBox starts with, not the arrow.
        case MainWindow::PaneCursor::Default: picImage_->SetCursor(wxCursor(wxCURSOR_CROSS)); break;
    }
}

// Sees an event before its target does. Event_Skip lets it go on as usual, and Event_Processed
// ends it here, so the control never gets it.
int frmBrixel::FilterEvent(wxEvent& event) {
    // The window previews the keys of every control it holds.
    const wxEventType type = event.GetEventType();
    if (type != wxEVT_KEY_UP && type != wxEVT_KEY_DOWN) return Event_Skip;
    // A key pressed in a dialog has that dialog as its top-level parent and is left to it.
    auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
    if (!window || wxGetTopLevelParent(window) != this) return Event_Skip;
    const auto& key = static_cast<wxKeyEvent&>(event);
    // Ctrl+C is Edit > Copy wherever the focus is in the window: the
    // focused control's own copy (a grid's one cell) never runs.
    if (key.GetKeyCode() == 'C' && key.GetModifiers() == wxMOD_CONTROL) {
        // Only the press copies, but the release is consumed as well, so the control sees neither
        // half of the stroke.
        if (type == wxEVT_KEY_DOWN) ChooseMenuItem("mnuEditItem", 2);
        return Event_Processed;
    }
    // A key outside the list returns from the switch, so ordinary typing reaches the control and k
    // is a real key afterwards.
    Keys::Key k = Keys::Other;
    switch (key.GetKeyCode()) {
        case WXK_F2: k = Keys::F2; break;
        case WXK_F4: k = Keys::F4; break;
        case WXK_F5: k = Keys::F5; break;
        case WXK_F6: k = Keys::F6; break;
        case WXK_F7: k = Keys::F7; break;
        case WXK_F8: k = Keys::F8; break;
        case WXK_F11: k = Keys::F11; break;
        case WXK_HOME: k = Keys::Home; break;
        case WXK_END: k = Keys::End; break;
        case WXK_PAGEUP: k = Keys::PageUp; break;
        case WXK_PAGEDOWN: k = Keys::PageDown; break;
        case WXK_LEFT: k = Keys::Left; break;
        case WXK_RIGHT: k = Keys::Right; break;
        case WXK_UP: k = Keys::Up; break;
        case WXK_DOWN: k = Keys::Down; break;
        default: return Event_Skip;
    }
    // The handler's answer decides: a key it does not take still goes to the control that has the
    // focus.
    const bool taken = type == wxEVT_KEY_DOWN ? Keys::KeyDown(k, key.ShiftDown(), key.ControlDown(), key.AltDown())
                                              : Keys::KeyUp(k, key.ShiftDown(), key.ControlDown(), key.AltDown());
    return taken ? Event_Processed : Event_Skip;
}

void frmBrixel::MirrorStatusBar() {
    // The panels mirror StatusBar::Bar() themselves; the window shows or
    // hides the bar.
    const auto& s = MainWindow::State();
    wxStatusBar* bar = GetStatusBar();
    if (!bar) return;
    if (bar->IsShown() != s.StatusBarVisible()) {
        bar->Show(s.StatusBarVisible());
        // Showing or hiding the bar changes the client area without the frame's own size changing,
        // so a size event is sent to have the panes laid out again.
        SendSizeEvent();
    }
}

void frmBrixel::MirrorPanes() {
    // This lays out only when a bar came or went, so LayoutPanes follows in any case to pick up
    // the other changes.
    MirrorScrollBars();
    LayoutPanes();
}

void frmBrixel::MirrorTextBoxes() {
    const auto& s = MainWindow::State();
    // ChangeValue raises no text event, unlike SetValue.
    if (txtTcpState_->GetValue() != forms::FromUtf8(s.TcpState().Text)) txtTcpState_->ChangeValue(forms::FromUtf8(s.TcpState().Text));
    // Must be worked out before the two Show calls below, after which the old visibility is lost.
    bool changed = txtTcpState_->IsShown() != s.TcpState().Visible || txtDataArrival_->IsShown() != s.DataArrival().Visible;
    txtTcpState_->Show(s.TcpState().Visible);
    txtDataArrival_->Show(s.DataArrival().Visible);
    if (dataArrivalStale_ && txtDataArrival_->IsShown()) {
        dataArrivalStale_ = false;
        txtDataArrival_->ChangeValue(forms::FromUtf8(View::CommTraceText()));
        txtDataArrival_->SetInsertionPointEnd();
    }
    if (changed) OnResize();
}

// A close that cannot be vetoed does not ask QueryUnload and unloads at once. Otherwise a true
// answer from QueryUnload keeps the window open. Unload runs while the controls still exist, since
// state changes made in it can reach the listener; Destroy puts the deletion of a frame off until
// pending events are done.
void frmBrixel::OnClose(wxCloseEvent& event) {
    if (event.CanVeto() && MainWindow::QueryUnload()) {
        event.Veto();
        return;
    }
    MainWindow::Unload();
    Destroy();
}
