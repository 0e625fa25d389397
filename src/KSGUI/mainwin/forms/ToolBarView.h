// Toolbar1 as the window shows it: one tool per button of the toolbar's
// design, with its picture, tool tip and description, mirroring the pressed
// and enabled states the logic keeps. A click on an enabled tool runs its
// action by key.
#pragma once

#include <wx/toolbar.h>

#include <map>
#include <string>

namespace forms {

class ToolBarView : public wxToolBar {
public:
    explicit ToolBarView(wxWindow* parent);
    // Pressed and enabled states from the main window's state.
    void Mirror();
    // The tool id of a key (wxID_NONE when there is none).
    int ToolId(const std::string& key) const;

private:
    void OnTool(wxCommandEvent& event);

    std::map<int, std::string> keys_;
};

}  // namespace forms
