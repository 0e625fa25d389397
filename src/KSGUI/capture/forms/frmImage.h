// The image selection dialog over the ImageSelection presenter: a drawn
// panel of twelve numbered icons (four a row) with its scroll bar, the
// count, the PNG format choice and the buffer-full warning.
#pragma once

#include <wx/dialog.h>
#include <wx/panel.h>

#include <array>

#include "capture/ImageSelection.h"

class wxButton;
class wxRadioButton;
class wxScrollBar;
class wxStaticBitmap;
class wxStaticBox;
class wxStaticText;

namespace forms {

// picContain: the icons drawn in a grid; a click toggles the icon under it.
class IconPanel : public wxPanel {
public:
    IconPanel(wxWindow* parent, ImageSelection& selection);
    // The rectangle of icon k (0-based on the page).
    wxRect IconRect(int16_t k) const;
    // A click at a point of the panel, as the mouse gives it.
    void ClickAt(const wxPoint& point, bool shift);
    std::function<void()> Clicked;

private:
    void OnPaint(wxPaintEvent&);
    ImageSelection& selection_;
};

class frmImage : public wxDialog {
public:
    frmImage(wxWindow* parent, ImageSelection& selection);

    // Shows the dialog modally over the presenter until it hides.
    static void ShowDialog(wxWindow* parent, ImageSelection& selection);

    ImageSelection& Presenter() { return selection_; }
    IconPanel* picContain() { return picContain_; }
    wxScrollBar* vsbIcon() { return vsbIcon_; }
    wxStaticText* lblImgCt() { return lblImgCt_; }
    wxStaticText* lblWarn() { return lblWarn_; }
    wxRadioButton* optPng(int i) { return optPng_[size_t(i)]; }
    wxButton* cmdCommand(int i) { return cmdCommand_[size_t(i)]; }
    void OnCommand(int16_t button);
    // Everything shown again from the presenter.
    void Mirror();

private:
    ImageSelection& selection_;
    wxStaticText* lblInstruct_ = nullptr;
    IconPanel* picContain_ = nullptr;
    wxScrollBar* vsbIcon_ = nullptr;
    wxStaticText* lblImgCt_ = nullptr;
    wxStaticBox* frmPng16_ = nullptr;
    std::array<wxRadioButton*, 2> optPng_{};
    wxStaticBitmap* picWarn_ = nullptr;
    wxStaticText* lblWarn_ = nullptr;
    std::array<wxButton*, 5> cmdCommand_{};
};

}  // namespace forms
