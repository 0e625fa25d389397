// The Capture Resolution dialog over the ResolutionDialog presenter: the
// read-out list with its notes and the Y inversion; the pan frame and the
// full-array controls exist hidden.
#pragma once

#include <wx/dialog.h>

#include <array>

#include "camsetup/ResolutionDialog.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxStaticBitmap;
class wxStaticText;
class wxTextCtrl;
class wxWindow;

namespace forms {

class frmRes : public wxDialog {
public:
    explicit frmRes(wxWindow* parent);
    ~frmRes() override;

    static void ShowDialog(wxWindow* parent = nullptr);

    Camera::ResolutionDialog& Presenter() { return Camera::frmRes(); }
    wxChoice* Resolutions() { return cboRes_; }
    wxCheckBox* FlipY() { return chkFlipY_; }
    wxCheckBox* FullArray() { return chkFullArray_; }
    wxStaticText* SpeedNote() { return lblDeciNote_; }
    wxStaticText* PixelNote() { return lblDeci_; }
    wxWindow* PanFrame() { return fraPan_; }
    wxButton* Command(int16_t index) { return cmdCommand_[size_t(index)]; }

private:
    void Sync();
    void OnCommand(int16_t index);

    wxChoice* cboRes_ = nullptr;
    wxStaticText* lblDeciNote_ = nullptr;
    wxStaticText* lblDeci_ = nullptr;
    wxStaticBitmap* imgPixelSize_ = nullptr;
    wxCheckBox* chkFlipY_ = nullptr;
    wxCheckBox* chkFullArray_ = nullptr;
    std::array<wxTextCtrl*, 2> txtResArea_{};
    std::array<wxTextCtrl*, 2> txtPanPos_{};
    wxWindow* fraPan_ = nullptr;
    wxStaticBitmap* leadPanArray_ = nullptr;
    std::array<wxButton*, 3> cmdCommand_{};
    bool syncing_ = false;
};

}  // namespace forms
