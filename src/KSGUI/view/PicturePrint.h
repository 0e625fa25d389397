// Pictures of the main window and their printing: the whole window as
// shown, printed as large as the page allows without distorting it.
#pragma once

#include <string>

#include "core/PicturePorts.h"

namespace Camera {

// The main window as shown, frame included.
Ports::Picture CaptureFormPicture();

// The size a picture of pictureWidth x pictureHeight takes on a page of
// pageWidth x pageHeight: the page's width when the picture is relatively
// wider than the page, else the page's height; the aspect kept.
void ScaleToPage(double pictureWidth, double pictureHeight, double pageWidth, double pageHeight, double& width,
                 double& height);

// Prints the picture on one page of the printer, from the top left corner.
// A failure is shown in a "Printer Error" box; false then.
bool PrintPictureScaledToPage(Ports::PrinterPort& printer, const Ports::Picture& picture,
                              const std::string& jobTitle = "Kestrova Window");

// The two "Printer Error" texts.
std::string PrinterProblemText();
constexpr const char* kPrinterInformationText =
    "Error 484: Problem getting printer information from the system. Make sure the printer is set up correctly.";

}  // namespace Camera
