// The wx side of the picture ports: the printer (wx printing on cairo) and
// the clipboard's picture. WxPorts::Install installs them.
#pragma once

#include <wx/bitmap.h>

#include "core/PicturePorts.h"

namespace WxPicturePorts {

void Install();
void Uninstall();

wxBitmap ToBitmap(const Ports::Picture& picture);

}  // namespace WxPicturePorts
