/*
 * Decides which camera model stands in for the generic code on imported files.
 * ResolveImportCameraType shows the dialog through the window port, then returns
 * gnImportCameraType, which only OK changes. Load preselects the option for that code, and clicks
 * move chosen_ until a command closes the dialog.
 */
#include "camsetup/CameraTypeDialog.h"

#include "camsetup/Camera.h"
#include "camsetup/CameraLinks.h"
#include "core/Neighbours.h"
#include "core/Ports.h"
#include "core/Version.h"
#include "ksfg32.h"

namespace Camera {

const std::array<CameraTypeOption, 7> kCameraTypeOptions = {{
    {" Zentacam-QX", 171},
    {"Zentacam-QX II 1/2", 172},
    {"Zentacam-QX II 2/3", 173},
    {"Zentacam-QX - UV", 186},
    {"Zentacam-QX II 1/2 - UV", 188},
    {"Zentacam-QX II 2/3 - UV", 190},
    {"Zentacam-QX InGaAs", kFgInfraredModel},
}};

// Takes effect at the click on the check box, so Cancel does not undo it.
bool gbImportTypeDefault = false;

const std::string CameraTypeDialog::kHelpText =
    "This window appears because Kestrova cannot determine the camera type with which imported images "
    "or files were recorded.  It is also used to select default camera type for unrecognized images.";

CameraTypeDialog& frmCameraTypeSelection() {
    static CameraTypeDialog dialog;
    return dialog;
}

void CameraTypeDialog::Load() {
    loaded_ = true;
    // A code outside the table keeps the previous choice.
    for (size_t i = 0; i < kCameraTypeOptions.size(); ++i)
        if (kCameraTypeOptions[i].Code == gnImportCameraType) chosen_ = int(i);
    Ports::Ui().SetBusyCursor(false);
}

// Together with Load this keeps chosen_ a valid table index, on which the unchecked lookup under
// OK relies.
void CameraTypeDialog::OptCamTypeClick(int index) {
    if (index >= 0 && index < int(kCameraTypeOptions.size())) chosen_ = index;
}

void CameraTypeDialog::CheckDefaultClick(bool checked) { gbImportTypeDefault = checked; }

bool CameraTypeDialog::CommandClick(int16_t index) {
    switch (index) {
        case OK:
            gnImportCameraType = kCameraTypeOptions[size_t(chosen_)].Code;
            loaded_ = false;
            return true;
        case Cancel:
            loaded_ = false;
            return true;
        case Help:
            Ports::MsgBox(kHelpText, Ports::vbOKOnly, Version::kProgramTitle);
            return false;
        default:
            return false;
    }
}

// Without a window, or after Cancel, the previous import type is returned. Choosing the first
// option returns 171, the generic code itself.
int32_t ResolveImportCameraType(int32_t recordedCode) {
    if (recordedCode != kGenericModelCode) return recordedCode;
    if (!gbImportTypeDefault && !Neighbours().InRemoteMode())
        if (SetupWindows* windows = Windows()) windows->ShowCameraType();
    return gnImportCameraType;
}

}  // namespace Camera
