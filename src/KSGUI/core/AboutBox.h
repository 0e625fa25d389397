// The texts of the About and splash windows.
#pragma once

#include <string>

namespace AboutBox {

constexpr int kHelpContext = 349;

// "About " and the program title.
std::string Caption();
// The release as the About window and the remote identification give it:
// the product name, " 32-bit" (the name the release has always carried,
// whatever the build) and the version, "Kestrova-USB 32-bit 4.8.3".
std::string ProjectLabel();
// The splash window's version label: each number with the blank the classic
// number-to-text conversion puts before one that is not negative, and a
// blank at the end: "Version:  4. 8. 3 ".
std::string SplashVersionLabel();
// The copyright text, then the maker's contact lines.
std::string InformationLabel();
// The legal warning below the separator line.
std::string WarningText();

}  // namespace AboutBox
