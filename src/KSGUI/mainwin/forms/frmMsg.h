// The window of the suppressible advice: text, the "Dont show" box and OK.
#pragma once

#include "mainwin/SuppressibleMessage.h"

namespace forms {

class MsgWindow : public frmMsg::MessageWindow {
public:
    bool ShowModal(const std::string& caption, const std::string& text) override;
};

}  // namespace forms
