// Advice shown once until the operator asks not to see it again; the choice
// is kept per workstation in the message file Ovtwmsg.ini, [Messages].
#pragma once

#include <cstdint>
#include <string>

namespace frmMsg {

enum MessageId : int16_t { JpegWarning = 1 };

// The window: shows caption and text with the unticked "Dont show this
// message in the future." box and "&Ok"; returns whether the box was ticked.
class MessageWindow {
public:
    virtual ~MessageWindow() = default;
    virtual bool ShowModal(const std::string& caption, const std::string& text) = 0;
};
void SetWindow(MessageWindow* window);

std::string MessageText(int16_t id);
// The message file, in the data folder: the program folder is not writable
// for the users here.
std::string MessageFilePath();

// Returns once the window is closed, or at once when the message is
// switched off.
void MsgShow(int16_t id);

}  // namespace frmMsg
