/*
 * Offers a choice of what to clear from the buffer and passes it to the presenter. The radio
 * buttons only report which option was clicked; the work is left to the presenter's Click, after
 * which OnCommand ends the dialog if the presenter has closed.
 */
#include "capture/forms/frmClearBuffer.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "core/forms/CommandButtons.h"
#include "core/forms/FormHelpers.h"

namespace forms {

frmClearBuffer::frmClearBuffer(wxWindow* parent, std::function<void()> afterClearAll)
    : wxDialog(parent, wxID_ANY, "Clear Buffer", wxDefaultPosition, wxDefaultSize, wxCAPTION),
      presenter_(std::move(afterClearAll)) {
    // Must come before Directions and Chosen are read below to fill the controls.
    presenter_.Load();
    auto* top = new wxBoxSizer(wxVERTICAL);
    lblDirections_ = new wxStaticText(this, wxID_ANY, FromUtf8(presenter_.Directions()));
    top->Add(lblDirections_, 0, wxALL, FromDIP(8));
    // Only the first button carries wxRB_GROUP, which makes the four exclude one another. Each
    // handler captures its own i by value.
    for (int16_t i = 0; i < 4; ++i) {
        optClear_[size_t(i)] = new wxRadioButton(this, wxID_ANY, ClearBufferDialog::kOptionCaptions[i],
                                                 wxDefaultPosition, wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
        optClear_[size_t(i)]->Bind(wxEVT_RADIOBUTTON, [this, i](wxCommandEvent&) { presenter_.OptionClick(i); });
        top->Add(optClear_[size_t(i)], 0, wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(8));
    }
    // SetValue sends no radio event, so the presenter's OptionClick is not called here.
    optClear_[size_t(presenter_.Chosen())]->SetValue(true);

    const auto command = [this](int16_t i) { OnCommand(i); };
    top->Add(MakeCommandButtons(this, cmdCommand_, command, "Help"), 0, wxALL | wxEXPAND, FromDIP(8));
    BindHelpKeyAndClose(this, command);
    SetSizerAndFit(top);
    CentreOnParent();
}

void frmClearBuffer::ShowDialog(wxWindow* parent, std::function<void()> afterClearAll) {
    frmClearBuffer dialog(parent ? parent : MainWindow(), std::move(afterClearAll));
    dialog.ShowModal();
}

void frmClearBuffer::OnCommand(int16_t button) {
    presenter_.Click(button);
    if (presenter_.Closed() && IsModal()) EndModal(button == ClearBufferDialog::OK ? wxID_OK : wxID_CANCEL);
}

}  // namespace forms
