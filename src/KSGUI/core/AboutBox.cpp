/*
 * Builds the fixed texts of the About and splash windows afresh at each call, taking the title and
 * version numbers from Version so that a new release changes them in one place.
 */
#include "core/AboutBox.h"

#include "core/Globals.h"
#include "core/Version.h"

namespace AboutBox {

// One side of the + must be a std::string, since two plain character pointers cannot be added.
std::string Caption() { return std::string("About ") + Version::kProgramTitle; }

std::string ProjectLabel() { return std::string(Version::kProgramTitle) + " 32-bit " + Version::VersionText(); }

// The blanks inside the numbers come from Globals::Str, not from the literals here.
std::string SplashVersionLabel() {
    return "Version: " + Globals::Str(Version::kMajor) + "." + Globals::Str(Version::kMinor) + "." +
           Globals::Str(Version::kRevision) + " ";
}

std::string InformationLabel() {
    return "Copyright (C) Marquell. All rights reserved.\n"
           "\n"
           "\n"
           "Marquell, Kestrova beam profiling\n"
           "Phone: +1 555 0100\n"
           "Fax: +1 555 0101\n"
           "E-mail: support@example.com\n"
           "Web: www.example.com";
}

std::string WarningText() {
    return "Warning: This computer program is protected by copyright law and international treaties. "
           "Unauthorized reproduction or distribution of this program, or any portion of it, may result in "
           "severe civil and criminal penalties.";
}

}  // namespace AboutBox
