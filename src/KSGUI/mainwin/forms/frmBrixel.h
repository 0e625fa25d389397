// The main window: mirrors MainWindow::State(), holds the image pane the
// display library draws into, the results grid and the status bar, runs the
// menu commands and opens their dialogs.
#pragma once

#include <cairo.h>
#include <wx/bitmap.h>
#include <wx/eventfilter.h>
#include <wx/frame.h>
#include <wx/scrolbar.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/PicturePorts.h"
#include "ksview32.h"
#include "camsetup/CameraLinks.h"
#include "mainwin/LayoutEngine.h"
#include "mainwin/MainWindow.h"
#include "mainwin/Menus.h"
#include "mainwin/forms/frmMsg.h"

class wxGrid;
class wxModalDialogHook;
class wxMenu;
class wxMenuItem;
class wxStaticText;

namespace forms {
class ResultsGridView;
class StatusBarView;
class ToolBarView;
}  // namespace forms

class frmBrixel;

// The test information as the main window's box shows it.
wxString InfoBoxText(const std::string& text);

// The image pane picImage. Its ViewWindow is the window handle the display
// library is given; the library's pictures arrive through Present.
class PictureBox : public wxWindow {
public:
    explicit PictureBox(wxWindow* parent);
    ~PictureBox() override;
    ViewWindow* Handle() { return &view_; }
    // A copy of the last picture the display library presented (none before
    // the first), for those who look at it; painting never makes one.
    wxBitmap Picture() const;
    // The library's window takes the pane's present size.
    void SyncViewSize();

private:
    static void Present(void* context, const uint32_t* rgb, int32_t stride, int32_t width, int32_t height);
    // The display library's copy of the view goes to the clipboard port.
    static int32_t CopyToClipboard(void* context, const uint32_t* rgb, int32_t stride, int32_t width, int32_t height);
    void OnPaint(wxPaintEvent&);
    void OnSize(wxSizeEvent&);
    void OnMouse(wxMouseEvent& event);

    ViewWindow view_;
    // The library's own picture (0x00RRGGBB words), which it updates in
    // place, wrapped for painting as it is: nothing is copied or converted
    // at a paint. Wrapped again only when the library presents a picture at
    // another place or size; none once it has let its picture go.
    cairo_surface_t* surface_ = nullptr;
    bool painting_ = false;
    // The library presented a picture since the last paint, at this size.
    bool presented_ = false;
};

class frmBrixel : public wxFrame,
                  public Menus::DialogPort,
                  public Camera::SetupWindows,
                  public Ports::ViewPicturePort,
                  public wxEventFilter {
public:
    frmBrixel();
    ~frmBrixel() override;

    PictureBox* picImage() { return picImage_; }
    forms::ResultsGridView* grdResults() { return grdResults_; }
    forms::StatusBarView* sbrStatusbar() { return sbrStatusbar_; }
    forms::ToolBarView* Toolbar1() { return toolbar_; }
    wxScrollBar* hsbImage() { return hsbImage_; }
    wxScrollBar* vsbImage() { return vsbImage_; }
    wxGrid* grdPlotResults() { return grdPlotResults_; }
    wxStaticText* lblPlotResults() { return lblPlotResults_; }
    wxTextCtrl* txtInfo() { return txtInfo_; }
    wxTextCtrl* txtDataArrival() { return txtDataArrival_; }
    wxWindow* picVSplitterBar() { return picVSplitterBar_; }
    // The wx id of a menu item, or wxID_NONE when the window has no such item.
    int MenuId(const std::string& array, int index) const;

    // Menus::DialogPort
    void Open(Menus::Dialog dialog) override;
    void ShowCameras() override;
    void ShowResolution() override;
    void ShowWizard() override;
    void ShowManualAdjust() override;
    void ShowCameraType() override;
    void ShowCapturePrompt() override;
    // Ports::ViewPicturePort: the image pane as drawn now (picPrint's
    // picture) and its size in twips.
    Ports::ViewPicture GetViewPicture() override;
    bool PlotResultsVisible() override;
    Ports::Picture GetWindowPicture() override;

    // The window previews its keys: a key released anywhere in it runs its
    // toolbar action.
    int FilterEvent(wxEvent& event) override;

    // Shown, the window paints at the pace of the frames it is given: see
    // the source.
    bool Show(bool show = true) override;
    // Painting held back: what changes meanwhile is painted once it is
    // released, by the first pass of the event loop after that. A modal box,
    // and anyone who asks the window to paint now (Update), release it
    // first. False when the window cannot hold its painting.
    bool HoldPainting();
    void ReleasePainting();
    void Update() override;

private:
    void Mirror();
    void MirrorPlacement();
    // The operator moved, sized, maximised or minimised the window.
    void OnPlacement(wxEvent& event);
    void MirrorMenus();
    void MirrorStatusBar();
    void MirrorTextBoxes();
    void MirrorPanes();
    void MirrorScrollBars();
    void MirrorPolarGrid();
    // The guarded re-layout of the panes.
    void OnResize();
    // The layout asked for when what the panes show changed.
    void LayoutPanes();
    void ApplyLayout(bool viewReady);
    // What the layout measures of the window and its controls.
    Layout::Metrics Measure();
    // The results grid's column widths (pixels) for its width and columns.
    std::vector<int> ResultsColumnWidths(int gridWidth, int cols);
    // The View menu's Zoom submenu (its items are mnuViewZoom).
    wxMenu* ZoomMenu();
    void MirrorCursor();
    void OnClose(wxCloseEvent& event);
    void OnMenu(wxCommandEvent& event);
    // The menu item chosen by a click or a shortcut.
    void ChooseMenuItem(const std::string& array, int index);

    // The window system's own window of the frame (null before it shows).
    GdkWindow* NativeWindow();
    GdkWindow* heldWindow_ = nullptr;  // whose painting is held
    std::unique_ptr<wxModalDialogHook> modalHook_;

    PictureBox* picImage_ = nullptr;
    forms::ResultsGridView* grdResults_ = nullptr;
    forms::StatusBarView* sbrStatusbar_ = nullptr;
    forms::ToolBarView* toolbar_ = nullptr;
    wxScrollBar* hsbImage_ = nullptr;
    wxScrollBar* vsbImage_ = nullptr;
    wxTextCtrl* txtTcpState_ = nullptr;
    wxTextCtrl* txtDataArrival_ = nullptr;
    // The link trace changed while its box was hidden: the box takes the
    // whole trace when it shows again. A hidden box is not kept up line by
    // line, as laying out its growing text costs the control loop dearly.
    bool dataArrivalStale_ = false;
    wxWindow* picVSplitterBar_ = nullptr;
    wxStaticText* lblPlotResults_ = nullptr;
    wxGrid* grdPlotResults_ = nullptr;
    wxTextCtrl* txtInfo_ = nullptr;
    Layout::Guard layoutGuard_;
    // The image pane's share of the window's width.
    float splitterFraction_ = 0.6f;
    // The spin timer of the dialogs with spin buttons.
    wxTimer tmrSpin_;
    // Menu item ids by control array and index.
    std::map<std::pair<std::string, int>, int> menuIds_;
    // Each menu's wx menu, by its control array (submenus included).
    std::map<std::string, wxMenu*> menuOf_;
    // Hidden submenu parents, out of their menus (owned here meanwhile).
    std::map<int, wxMenuItem*> detachedParents_;
    forms::MsgWindow msgWindow_;
    // The placement last applied or seen, and whether one is being applied.
    bool placed_ = false;
    MainWindow::WindowShape placedShape_ = MainWindow::WindowShape::Normal;
    MainWindow::Placement placedAt_;
    bool placing_ = false;
};
