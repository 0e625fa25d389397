// The About window's texts.
#pragma once

#include <string>

namespace AboutBox {

constexpr int kHelpContext = 349;

// "About " and the program title.
std::string Caption();
// The product name, its build width and the version: "Kestrova-USB 64-bit 4.8.3".
std::string ProjectLabel();
// The copyright text, then the maker's contact lines.
std::string InformationLabel();
// The legal warning below the separator line.
std::string WarningText();

}  // namespace AboutBox
