/*
 * Shows an advisory message unless its on/off entry in the message file is off.
 */
#include "mainwin/SuppressibleMessage.h"

#include "core/Brixel.h"
#include "core/Globals.h"
#include "core/IniFiles.h"
#include "core/Version.h"

namespace frmMsg {
namespace {

MessageWindow* gWindow = nullptr;

// Null for an id without a key, which makes MsgShow return before it touches the message file.
const char* KeyOf(int16_t id) { return id == JpegWarning ? "JPG" : nullptr; }

}  // namespace

void SetWindow(MessageWindow* window) { gWindow = window; }

std::string MessageText(int16_t id) {
    if (id != JpegWarning) return {};
    return std::string("The JPEG format is not able to preserve the ") +
           "analytical reliability of an image. While it is an adequate " +
           "format to use for display or reports, it SHOULD NOT BE USED " + "if further analysis is intended." +
           "\r\n\r\n" + "An alternate format that provides good compression, " +
           "portability and data integrity is the PNG format.";
}

std::string MessageFilePath() { return Globals::JoinPath(Brixel::gsDataFolder, "Ovtwmsg.ini"); }

void MsgShow(int16_t id) {
    const char* key = KeyOf(id);
    if (!key) return;
    const std::string file = IniFiles::EnsureIniFile(MessageFilePath());
    if (!IniFiles::ReadOnOff("Messages", key, true, file)) return;
    if (!gWindow) return;
    // A ticked box stores false under the key, so the read above ends the next call before the
    // window opens. Without the tick nothing is written and the message comes again.
    if (gWindow->ShowModal(Version::kProgramTitle, MessageText(id))) IniFiles::WriteOnOff("Messages", key, false, file);
}

}  // namespace frmMsg
