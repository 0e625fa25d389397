// The error replies of the remote command set, and the listing HELP;ERROR;
// prints from them. Every reply text is written here once; commands name
// a reply by its entry.
//
// The listing shows each listed code as "ERROR " and three digits,
// followed by its meaning. Some commands send a code in another form than
// the listed one (four digits, mixed case, a colon, no leading zeros) or
// send a text that is not listed at all; those forms are entries of their
// own below, with no meaning, beside the listed entry of their code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Remote {

enum class Err : uint8_t {
    NewSampleGreater,       // 001, listed only
    UnknownHelpTopic,       // 002
    PasswordProtected,      // 003, listed; sent as PasswordRefused
    ConfigFileType,         // 004: FLCS
    ConfigFileTypeOnLoad,   //      FLCL
    UnableToOpenFile,       // 005
    NothingSelected,        // 006, listed only
    InvalidImage,           // 007
    StoreImagesFailed,      // 008
    ExportFileType,         // 009
    TestFileType,           // 010
    InvalidCommand,         // 011
    RowTooLarge,            // 012
    WrongTriggerMode,       // 013
    NoBackgroundMap,        // 014, listed only
    NoFitData,              // 015
    ProfileOff,             // 016
    InvalidRepeat,          // 017
    CalculationFailed,      // 018, listed; sent as CalculationFailedSent
    UnableToSet,            // 019
    UnitsUnknown,           // 020
    CrosshairPosition,      // 021
    CrosshairAngle,         // 022
    ApertureSize,           // 023
    DllError,               // 024
    IniWrite,               // 025, listed only
    AdAdjust,               // 026, listed only
    InvalidBias,            // 027
    NoDirectory,            // 028
    SampleTooLarge,         // 029, listed; sent as SampleTooLargeSent
    NoParameterValue,       // 030
    CalculationOff,         // 031
    UnitsInvalid,           // 032
    NoConfigFile,           // 033
    NoImageProfile,         // 034, listed; sent as NoImageProfileSent
    PulsedOnly,             // 035, not listed
    CwOnly,                 // 036, not listed
    FluenceOff,             // 038
    // Sent forms that differ from the listed one, and texts not listed.
    PasswordRefused,        // "ERROR 3"
    CalculationFailedSent,  // "ERROR 0018"
    ObjectValue,            // "ERROR 0019": analysis objects, calculation switches, apply step
    ExposureRefused,        // "ERROR: 019"
    TriggerUnknown,         // "ERROR 0020"
    ReadFailed,             // "ERROR 0024"
    SampleTooLargeSent,     // "Error 029"
    CalcHasNoParameter,     // "ERROR 0030"
    NoImageProfileSent,     // "ERROR 0034"
    TooManyCameras,         // " ERROR: Exceeds number of cams"
    InvalidImageType,       // "ERROR: invalid image type"
};

struct ErrorReply {
    Err Name;
    int16_t Code;
    const char* Sent;     // the reply as a command sends it
    const char* Meaning;  // the listing's text after the code; null when not listed
};

// In listing order; the entries with a meaning make the listing.
inline constexpr ErrorReply kErrorReplies[] = {
    {Err::NewSampleGreater, 1, "ERROR 001", "means New Sample is greater than Current Sample."},
    {Err::UnknownHelpTopic, 2, "ERROR 002", "means HELP Command Not Recognized."},
    {Err::PasswordProtected, 3, "ERROR 003", "means File is Password Protected."},
    {Err::ConfigFileType, 4, "ERROR 004", "means File Load or Save Config is Invalid file type; should be ATC."},
    {Err::UnableToOpenFile, 5, "ERROR 005", "means Unable to Open File."},
    {Err::NothingSelected, 6, "ERROR 006", "means Save Images - Nothing Selected."},
    {Err::InvalidImage, 7, "ERROR 007", "means Save Images - Invalid Image."},
    // The only meaning that runs over two lines of the listing.
    {Err::StoreImagesFailed, 8, "ERROR 008",
     "means Save Images - Unable to obtain memory to save compressed images;\n"
     "                            -  Will save as uncompressed."},
    {Err::ExportFileType, 9, "ERROR 009", "means Export Image File is Invalid; it needs to be type BIN."},
    {Err::TestFileType, 10, "ERROR 010", "means Save Test As File is Invalid; it needs to be type ATS."},
    {Err::InvalidCommand, 11, "ERROR 011", "means Invalid Command."},
    {Err::RowTooLarge, 12, "ERROR 012", "means Row too large."},
    {Err::WrongTriggerMode, 13, "ERROR 013", "means Wrong Trigger Mode."},
    {Err::NoBackgroundMap, 14, "ERROR 014", "means No BackGround Map."},
    {Err::NoFitData, 15, "ERROR 015", "means Selected Reference has no binary data and can't be displayed."},
    {Err::ProfileOff, 16, "ERROR 016", "means Selected Profile is OFF."},
    {Err::InvalidRepeat, 17, "ERROR 017", "means Invalid Repeat Command."},
    {Err::CalculationFailed, 18, "ERROR 018", "means Unable to perform this calculation."},
    {Err::UnableToSet, 19, "ERROR 019", "means Unable to Set this parameter."},
    {Err::UnitsUnknown, 20, "ERROR 020", "means Unknown Units."},
    {Err::CrosshairPosition, 21, "ERROR 021", "means Unknown CrossHair Position Setting."},
    {Err::CrosshairAngle, 22, "ERROR 022", "means Unknown CrossHair Angle Setting."},
    {Err::ApertureSize, 23, "ERROR 023", "means Unknown Aperture Size."},
    {Err::DllError, 24, "ERROR 024", "means DLL Error."},
    {Err::IniWrite, 25, "ERROR 025", "means Unable to write to INI file."},
    {Err::AdAdjust, 26, "ERROR 026", "BG Map; A/D Adjust necessary."},
    {Err::InvalidBias, 27, "ERROR 027", "BG Map; invalid Bias."},
    {Err::NoDirectory, 28, "ERROR 028", "SCBL; Unable to find directory."},
    {Err::SampleTooLarge, 29, "ERROR 029", "SAMPLE; Sample number is greater than maximum allowed."},
    {Err::NoParameterValue, 30, "ERROR 030", "means that there is NO parameter value."},
    {Err::CalculationOff, 31, "ERROR 031", "means that the Calculation is OFF."},
    {Err::UnitsInvalid, 32, "ERROR 032", "means that the Units are invalid for this Calculation."},
    {Err::NoConfigFile, 33, "ERROR 033", "means that the Configuration file doesn't exist."},
    {Err::NoImageProfile, 34, "ERROR 034", "means unable to perform this calculation : No image profile."},
    {Err::PulsedOnly, 35, "ERROR 035", nullptr},
    {Err::CwOnly, 36, "ERROR 036", nullptr},
    {Err::FluenceOff, 38, "ERROR 038", "means unable to set Fluence Value."},

    {Err::PasswordRefused, 3, "ERROR 3", nullptr},
    {Err::ConfigFileTypeOnLoad, 4, "Error 004", nullptr},
    {Err::CalculationFailedSent, 18, "ERROR 0018", nullptr},
    {Err::ObjectValue, 19, "ERROR 0019", nullptr},
    {Err::ExposureRefused, 19, "ERROR: 019", nullptr},
    {Err::TriggerUnknown, 20, "ERROR 0020", nullptr},
    {Err::ReadFailed, 24, "ERROR 0024", nullptr},
    {Err::SampleTooLargeSent, 29, "Error 029", nullptr},
    {Err::CalcHasNoParameter, 30, "ERROR 0030", nullptr},
    {Err::NoImageProfileSent, 34, "ERROR 0034", nullptr},
    // Sent without its leading blank: the sender trims the reply.
    {Err::TooManyCameras, 0, " ERROR: Exceeds number of cams", nullptr},
    {Err::InvalidImageType, 0, "ERROR: invalid image type", nullptr},
};

// The reply text of an entry.
constexpr const char* ErrorText(Err name) {
    for (const ErrorReply& e : kErrorReplies)
        if (e.Name == name) return e.Sent;
    return nullptr;
}

constexpr bool EveryErrorHasItsText() {
    for (int i = 0; i <= int(Err::InvalidImageType); ++i)
        if (!ErrorText(Err(i))) return false;
    return true;
}
static_assert(EveryErrorHasItsText());

// The lines of HELP;ERROR;.
std::vector<std::string> ErrorListing();

}  // namespace Remote
