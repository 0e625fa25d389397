// The Manual A to D dialog over its presenter: the directions, the black
// and white level boxes with their arrows, the frame's statistics and
// OK, Cancel and Help. The live loop runs inside the first activation.
#pragma once

#include <wx/dialog.h>

#include <array>

#include "camsetup/AtoDManual.h"

class wxButton;
class wxSpinButton;
class wxStaticText;
class wxTextCtrl;
class wxWindow;

namespace forms {

class frmAtoDManual : public wxDialog {
public:
    explicit frmAtoDManual(wxWindow* parent);
    ~frmAtoDManual() override;

    // Loads the presenter and, when the camera library has software
    // levels, shows the dialog modally.
    static void ShowDialog(wxWindow* parent = nullptr);

    AtoDManual::AtoDManualDialog& Presenter() { return AtoDManual::Dialog(); }
    wxTextCtrl* Level(size_t i) { return txtA2D_[i]; }
    wxSpinButton* Arrows(size_t i) { return spnA2D_[i]; }
    wxTextCtrl* ImageInfo() { return picImgInfo_; }
    wxStaticText* Directions() { return lblDirections_; }
    wxButton* Command(size_t i) { return cmdCommand_[i]; }
    void OnCommand(int16_t index);

private:
    void Sync();
    void CloseIfRequested();

    wxStaticText* lblDirections_ = nullptr;
    std::array<wxStaticText*, 2> lblA2D_{};
    std::array<wxTextCtrl*, 2> txtA2D_{};
    std::array<wxSpinButton*, 2> spnA2D_{};
    wxTextCtrl* picImgInfo_ = nullptr;
    std::array<wxButton*, 3> cmdCommand_{};
    bool activated_ = false;
    bool syncing_ = false;
};

}  // namespace forms
