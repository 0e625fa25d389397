// The Select Camera Type dialog (frmCameraTypeSelection): the camera model
// assumed for imported images and opened test sessions whose files carry
// only the generic model code, and whether to stop asking for this run.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace Camera {

// The option captions and model codes, by option index.
struct CameraTypeOption {
    const char* Caption;
    int16_t Code;
};
extern const std::array<CameraTypeOption, 7> kCameraTypeOptions;
// The code files carry when they do not know their camera.
constexpr int16_t kGenericModelCode = 171;

// The dialog's check box; false at start, never stored.
extern bool gbImportTypeDefault;

class CameraTypeDialog {
public:
    enum Command : int16_t { OK = 0, Cancel = 1, Help = 2 };
    static constexpr const char* kDirections = "Please select camera type for imported images or files.";
    static constexpr const char* kDefaultCaption = "Ignore this message and use selected type as default";
    static const std::string kHelpText;

    bool Loaded() const { return loaded_; }
    void Load();
    void OptCamTypeClick(int index);
    void CheckDefaultClick(bool checked);
    // OK, Cancel or Help; true when the dialog unloaded.
    bool CommandClick(int16_t index);

    int Chosen() const { return chosen_; }
    bool DefaultChecked() const { return gbImportTypeDefault; }

private:
    bool loaded_ = false;
    // Kept between showings of the same instance.
    int chosen_ = 0;
};

CameraTypeDialog& frmCameraTypeSelection();

// The model a file of this recorded code is treated as: the generic code asks
// the operator (modal, unless the default is set or the remote link is in
// remote mode) and gives the import type; other codes stay as they are.
int32_t ResolveImportCameraType(int32_t recordedCode);

}  // namespace Camera
