// Analysis object commands (AC): the host reads and sets the crosshair, the
// three profile overlays, the aperture, the reference position and the
// inclusion region. Setters refresh a working copy from the program's
// record, change it and hand it to the view's Set operation; positions and
// sizes travel in the selected Position unit, the inclusion region in
// pixels.
#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "analysis/Results.h"
#include "capture/CaptureLinks.h"
#include "capture/Image.h"
#include "core/Brixel.h"
#include "core/Globals.h"
#include "core/Units.h"
#include "remote/AnalysisObjectWork.h"
#include "remote/CommandHelpers.h"
#include "remote/CommandFamilies.h"
#include "remote/RemoteMode.h"
#include "view/PrintScreen.h"
#include "view/View.h"
#include "core/ViewRecords.h"

namespace Remote {
namespace {

// The records the family works on between a setter's refresh and its Set.
struct AnalysisObjectWork {
    ProfileSpec RefProfileWork{};
    ProfileSpec FitProfileWork{};
    ApertureSpec ApertureWork{};
    ApertureSpec InclusionWork{};
    RefPointSpec RefPositionWork{};
};
// Shared by all setters of the family. A refused setter can leave half a change in here, but the
// next one refills its record from the view before using it, so the leftover does not reach the
// view.
AnalysisObjectWork gWork;

constexpr const char* kPositionError = ErrorText(Err::CrosshairPosition);
constexpr const char* kAngleError = ErrorText(Err::CrosshairAngle);
constexpr const char* kValueError = ErrorText(Err::ObjectValue);
constexpr const char* kChoiceError = ErrorText(Err::UnableToSet);
// Answered when a pair argument, width and height or X and Y, has no comma.
constexpr const char* kPairError = ErrorText(Err::UnitsUnknown);
constexpr const char* kSourceError = ErrorText(Err::ApertureSize);

struct SizeSource {
    // The word searched for in a setter's argument and also written at the head of the query's
    // reply.
    const char* Name;
    // The value kept in the aperture's PosTrack; 0 means the size was given by the host.
    int16_t Key;
};
// In the order the setter searches for them.
const SizeSource kSizeSources[] = {
    {"APER_DIAMETER", CalcKeys::DiamPower}, {"USER_SIZE", 0},
    {"DIVERGENCE", CalcKeys::DiamDiverg}, {"GAUSSIAN_DIAMETERS", CalcKeys::GaussDiameter},
    {"EFF_DIAMETER", CalcKeys::DiamPeak}, {"D4_SIG_WIDTH", CalcKeys::DSigmaWidth},
    {"D4_SIG_DIAM", CalcKeys::DSigmaDiam}, {"KNIFE_EDGE", CalcKeys::DiamKnife},
    {"SLIT_DIAMETER", CalcKeys::DiamSlit}, {"ELLIPTICAL_AXES", CalcKeys::ElliptAxes},
};

// The sources the setter looks for by their place in the list above.
constexpr int16_t kListedSizeSources[] = {CalcKeys::DiamPeak, CalcKeys::DSigmaWidth, CalcKeys::DSigmaDiam,
                                          CalcKeys::DiamKnife, CalcKeys::DiamSlit, CalcKeys::ElliptAxes};

// Indexed by the aperture's Shape, so the order must match its values 0 to 3.
const char* const kShapeNames[] = {"CIRCLE", "ELLIPSE", "SQUARE", "RECTANGLE"};
// Indexed by the reference point's PosTrack, 0 to 7. Each text ends just where the X value is
// appended.
const char* const kReferenceTexts[] = {"CROSS HAIR X = ",    "USER COORDINATE X = ", "CENTROID MIN  X = ",
                                       "CENTROID MEAN  X = ", "CENTROID MAX  X = ",   "PEAK MIN  X = ",
                                       "PEAK MEAN  X = ",     "PEAK MAX  X = "};
// Same index as the texts above. Entry 1 is null because user coordinates arrive with numbers and
// are handled before this list is searched, so a search must test for null.
const char* const kReferenceChoices[] = {"CROSS HAIR", nullptr,   "CENTROID MIN", "CENTROID MEAN",
                                         "CENTROID MAX", "PEAK MIN", "PEAK MEAN",  "PEAK MAX"};

// Takes one trailing blank as well; handlers that echo the argument send that blank back.
bool IsOn(std::string_view a) { return a == "ON" || a == "ON "; }
bool Contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }
// True is stored as -1, and the inclusion query compares with exactly that value.
Bool16 Flag(bool on) { return on ? Bool16(-1) : Bool16(0); }

// The last n characters of a text; all of it when n is larger, none when n
// is not positive.
std::string Right(const std::string& text, long n) {
    // Tested before the cast to size_t, where a negative count would turn into a huge one and
    // return the whole text.
    if (n <= 0) return {};
    if (size_t(n) >= text.size()) return text;
    return text.substr(text.size() - size_t(n));
}

// Queries multiply stored values by this. The X factor serves both axes, as it does when
// coordinates are read.
float PositionFactor() {
    UnitRecord unit{};
    Units::GetGlobalUnit(Units::Position, unit);
    return unit.FactorX;
}

std::string Number(float value) { return Globals::SingleGeneralText(value); }

const ImageRecord& Image() { return Image::CurrentImage; }

void RefreshResults() {
    Capture::Links().ShowSampleResults();
    Capture::Links().UpdatePolarStatistics();
}

void CopyApertureSettings() { gWork.ApertureWork = View::Aperture; }
void CopyInclusionSettings() { gWork.InclusionWork = View::Inclusion; }

// A line as one keyword's query, its setter (with the argument), a setter
// that is malformed, or neither.
enum class Form { None, Query, Setter, Malformed };
// Tries the query first: for ACCP that is "ACCP?", then "ACCP;" with the argument after it. The
// argument has meaning only when the result is Setter.
Form Parse(const RemoteCommand& c, const std::string& keyword, std::string& argument) {
    if (Match::Query(c.Line, keyword + "?")) return Form::Query;
    switch (Match::SetterArgument(c.Line, keyword + ";", argument)) {
        case Match::Setter::NoMatch: return Form::None;
        case Match::Setter::Malformed: return Form::Malformed;
        case Match::Setter::Ok: return Form::Setter;
    }
    return Form::None;
}

// ---------------------------------------------------------------- crosshair

void Crosshair(RemoteCommand& c, Form form, const std::string& a) {
    // Refers to the view's own record and not to a working copy, so an unknown argument has to be
    // refused before any field is written.
    CrosshairSpec& x = View::Crosshair;
    if (form == Form::Query) {
        // Off hides the tracking choice. A tracking value outside the three known ones gives an
        // empty text, still as a normal reply.
        const char* text = !FromBool16(x.On)                     ? "OFF"
                           : x.PosTrack == CalcKeys::PeakLocation ? "PEAK"
                           : x.PosTrack == CalcKeys::Centroid     ? "CENTROID"
                           : x.PosTrack == 0                        ? "USER COORD"
                                                                    : "";
        c.Answer(text, NormalReply);
        return;
    }
    if (a == "OFF") {
        // PosTrack stays as it is, so the chosen tracking is kept while the crosshair is off.
        x.On = 0;
    } else if (a == "PEAK" || a == "CENTROID" || a == "USER COORD") {
        x.On = Flag(true);
        x.PosTrack = a == "PEAK" ? CalcKeys::PeakLocation : a == "CENTROID" ? CalcKeys::Centroid : int16_t(0);
    } else {
        c.Answer(kPositionError, ErrorReply);
        return;
    }
    View::SetCrosshairConfig(x);
    View::Redraw();
    c.Answer(a, NormalReply);
}

// Changes the angle source alone: the crosshair's On state is not touched, and an unknown word
// leaves the view's record unchanged.
void CrosshairAngle(RemoteCommand& c, Form form, const std::string& a) {
    CrosshairSpec& x = View::Crosshair;
    if (form == Form::Query) {
        c.Answer(x.AngleTrack == CalcKeys::ElliptAngle ? "ELLIPTICAL" : x.AngleTrack == 0 ? "USER ANGLE" : "",
                 NormalReply);
        return;
    }
    if (a == "ELLIPTICAL")
        x.AngleTrack = CalcKeys::ElliptAngle;
    else if (a == "USER ANGLE")
        x.AngleTrack = 0;
    else
        return c.Answer(kAngleError, ErrorReply);
    View::SetCrosshairConfig(x);
    View::Redraw();
    c.Answer(a, NormalReply);
}

// ---------------------------------------------------------------- profiles

void ImageProfile(RemoteCommand& c, Form form, const std::string& a) {
    // Works on the view's record directly, like the crosshair. The reply is built from the stored
    // state, so "ON " is answered as "ON".
    ProfileSpec& p = View::Profile;
    if (form == Form::Query) return c.Answer(FromBool16(p.On) ? "ON" : "OFF", NormalReply);
    if (a == "OFF")
        p.On = 0;
    else if (IsOn(a))
        p.On = Flag(true);
    else
        return c.Answer(kValueError, ErrorReply);
    View::SetProfileConfig(p);
    View::Redraw();
    c.Answer(FromBool16(p.On) ? "ON" : "OFF", NormalReply);
}

// The reference profile (fit false) or the fit profile (fit true).
void OverlayProfile(RemoteCommand& c, Form form, const std::string& a, bool fit) {
    if (form == Form::Query) {
        const ProfileSpec& p = fit ? View::FitProfile : View::RefProfile;
        // Type 1 is the Gauss fit for both overlays. Type 0 reads "REFERENCE FIT" for the
        // reference profile and plain "ON" for the fit profile.
        const char* text = !FromBool16(p.On) ? "OFF"
                           : p.Type == 1     ? "GAUSS FIT"
                           : p.Type == 0     ? (fit ? "ON" : "REFERENCE FIT")
                                             : "";
        return c.Answer(text, NormalReply);
    }
    ProfileSpec& w = fit ? gWork.FitProfileWork : gWork.RefProfileWork;
    // Refilling the copy first keeps the fields this command does not name at the view's current
    // values.
    if (fit)
        View::GetFitProfileConfig(w);
    else
        View::GetRefProfileConfig(w);
    if (a == "OFF") {
        w.On = 0;
    } else if (IsOn(a)) {
        // Type is left alone, so after "GAUSS FIT" and "OFF" a plain "ON" brings the Gauss fit
        // back.
        w.On = Flag(true);
    } else if (a == "GAUSS FIT") {
        w.Type = 1;
        // Naming a fit also switches the overlay on; there is no need to send "ON" as well.
        w.On = Flag(true);
    } else if (!fit && a == "REFERENCE FIT") {
        w.Type = 0;
        w.On = Flag(true);
    } else {
        return c.Answer(kValueError, ErrorReply);
    }
    // Validation may adjust the copy, so it runs before the copy is handed to the view. After that
    // the view settings are saved, the results refreshed and the picture redrawn, and the host is
    // answered last.
    View::ValidateProfileConfig(w);
    if (fit)
        View::SetFitProfileConfig(w);
    else
        View::SetRefProfileConfig(w);
    PrintScreen::SaveViewSettings(Brixel::gsMainIniPath);
    RefreshResults();
    View::Redraw();
    c.Answer(a, NormalReply);
}

// ---------------------------------------------------------------- aperture

void ApplyAperture() {
    // The size is taken from the calculated results before validation, so that the limits are
    // applied to the size that will be used.
    int16_t row = -1;
    Results::SetApertureSizeFromCalc(gWork.ApertureWork, row);
    View::ValidateApertureConfig(gWork.ApertureWork);
    View::SetApertureConfig(gWork.ApertureWork);
}

void ApertureShapeCommand(RemoteCommand& c, Form form, const std::string& a) {
    if (form == Form::Query) {
        const ApertureSpec& ap = View::Aperture;
        const char* text = !FromBool16(ap.On)                  ? "OFF"
                           : ap.Shape >= 0 && ap.Shape < 4      ? kShapeNames[ap.Shape]
                                                                : "";
        return c.Answer(text, NormalReply);
    }
    CopyApertureSettings();
    ApertureSpec& w = gWork.ApertureWork;
    // Set before the argument is examined, so naming a shape also switches the aperture on; "OFF"
    // clears it again.
    w.On = Flag(true);
    if (a == "OFF") {
        w.On = 0;
    } else if (!IsOn(a)) {
        int16_t shape = -1;
        for (int16_t s = 0; s < 4; ++s)
            if (a == kShapeNames[s]) shape = s;
        // Only the working copy has changed by now, so refusing here leaves the aperture in the
        // view as it was.
        if (shape < 0) return c.Answer(kValueError, ErrorReply);
        w.Shape = shape;
        View::SelectApertureShape(w, shape);
    }
    ApplyAperture();
    c.Answer(a, NormalReply);
}

void ApertureSize(RemoteCommand& c, Form form, const std::string& argument) {
    if (form == Form::Query) {
        const ApertureSpec& ap = View::Aperture;
        // Finds the name whose key equals the aperture's current source and reports that name with
        // the width and height. A source missing from the list is answered as an error.
        for (const SizeSource& s : kSizeSources)
            if (s.Key == ap.PosTrack) {
                const float f = PositionFactor();
                return c.Answer(std::string(s.Name) + " Width = " + Number(ap.ShapeBlock.Width * f) +
                                    " Height = " + Number(ap.ShapeBlock.Height * f),
                                NormalReply);
            }
        return c.Answer(kSourceError, ErrorReply);
    }
    CopyApertureSettings();
    ApertureSpec& w = gWork.ApertureWork;
    // Marks that no source has been recognised yet. If it is still -1 after all the searches, the
    // command is refused before anything is applied.
    w.PosTrack = -1;
    std::string a = argument;
    // Each cut keeps the text after the name; a cut measured on a longer
    // text than the one left keeps all of it.
    long length = long(a.size());
    std::string reply = argument;
    int16_t result = NormalReply;
    // The searches run one after another without an else, so when an argument holds several names
    // the last one matched decides the source.
    if (Contains(a, "APER_DIAMETER")) {
        w.PosTrack = CalcKeys::DiamPower;
        a = Right(a, length - 13);
    }
    if (Contains(a, "USER_SIZE")) {
        w.PosTrack = 0;
        // The name is 9 characters long: "USER_SIZE500,400" has 16, so the last 7 are kept and
        // "500,400" is split at its comma.
        a = Right(a, length - 9);
        // Measured again because the later cuts subtract their name's length from this shortened
        // text.
        length = long(a.size());
        const size_t comma = a.find(',');
        if (comma == std::string::npos) {
            // A missing comma changes only the reply. The source is already set to the user size,
            // so it is still applied, with the dimensions the aperture had.
            reply = kPairError;
            result = ErrorReply;
        } else {
            const ImageRecord& im = Image();
            UnitRecord unit = Units::GetUnitRecord(w.ShapeBlock.UnitId);
            const std::string width = a.substr(0, comma), height = a.substr(comma + 1);
            // Both are read before either is stored: a refused height
            // leaves the width as it was too.
            auto read = [&](const std::string& text) {
                return SentValue(text, unit, Units::Reading::Lenient, Units::Factor::X);
            };
            // An empty half reads as 0 but is not stored: ",400" sets the height and leaves the
            // width alone.
            const float widthValue = width.empty() ? 0.0f : read(width);
            const float heightValue = height.empty() ? 0.0f : read(height);
            if (!width.empty()) {
                // The width is kept between ten pixels and the full image width; with pixels 5
                // units wide the lower limit is 50.
                Units::StoreValue(widthValue, Units::Bounds{10.0f * im.PixelWidth, im.SizeX}, w.ShapeBlock.Width);
                // FixedWidth follows the value as stored, after the limits, and not the number the
                // host sent.
                w.ShapeBlock.FixedWidth = w.ShapeBlock.Width;
            }
            if (!height.empty()) {
                Units::StoreValue(heightValue, Units::Bounds{10.0f * im.PixelHeight, im.SizeY}, w.ShapeBlock.Height);
                w.ShapeBlock.FixedHeight = w.ShapeBlock.Height;
            }
        }
    }
    if (Contains(a, "DIVERGENCE")) {
        w.PosTrack = CalcKeys::DiamDiverg;
        a = Right(a, length - 10);
    }
    if (Contains(a, "GAUSSIAN_DIAMETERS")) {
        w.PosTrack = CalcKeys::GaussDiameter;
        a = Right(a, length - 18);
    }
    // Looks only for the six listed sources, since the other four names were dealt with above.
    for (const SizeSource& s : kSizeSources)
        if (std::ranges::find(kListedSizeSources, s.Key) != std::end(kListedSizeSources))
            if (Contains(a, s.Name)) w.PosTrack = s.Key;
    if (w.PosTrack == -1) return c.Answer(kValueError, ErrorReply);
    ApplyAperture();
    c.Answer(reply, result);
}

// ---------------------------------------------------------------- reference position

void ReferencePosition(RemoteCommand& c, Form form, const std::string& argument) {
    if (form == Form::Query) {
        const RefPointSpec& r = View::RefPoint;
        if (!FromBool16(r.On)) return c.Answer("OFF", NormalReply);
        // Guards the text table, which has entries for 0 to 7 only.
        if (r.PosTrack < 0 || r.PosTrack > 7) return c.Answer("", NormalReply);
        const float f = PositionFactor();
        return c.Answer(std::string(kReferenceTexts[r.PosTrack]) + Number(r.X * f) + " Y = " + Number(r.Y * f),
                        NormalReply);
    }
    RefPointSpec& w = gWork.RefPositionWork;
    View::GetRefPositionConfig(w);
    const std::string& a = argument;
    if (Contains(a, "USER COORDINATE")) {
        w.PosTrack = 1;
        // "USER COORDINATE" is 15 characters long, so "USER COORDINATE100,200", with 22, leaves
        // "100,200".
        const std::string pair = Right(a, long(a.size()) - 15);
        const size_t comma = pair.find(',');
        if (comma == std::string::npos) return c.Answer(kPairError, ErrorReply);
        w.On = Flag(true);
        const ImageRecord& im = Image();
        UnitRecord unit{};
        Units::GetGlobalUnit(Units::Position, unit);
        const std::string x = pair.substr(0, comma), y = pair.substr(comma + 1);
        // Text that is no number ends the command through the trap; the X
        // factor converts both coordinates.
        auto read = [&](const std::string& text) {
            return SentValue(text, unit, Units::Reading::Strict, Units::Factor::X);
        };
        // Both numbers are read before either is stored, so a bad Y cannot leave a new X behind.
        // An empty half keeps its old coordinate.
        const float xValue = x.empty() ? 0.0f : read(x);
        const float yValue = y.empty() ? 0.0f : read(y);
        // The upper limit is one pixel short of the image size: for a size of 1000 and pixels of
        // 10, X can reach 990.
        if (!x.empty()) Units::StoreValue(xValue, Units::Bounds{0, im.SizeX - im.PixelWidth}, w.X);
        if (!y.empty()) Units::StoreValue(yValue, Units::Bounds{0, im.SizeY - im.PixelHeight}, w.Y);
    } else if (a == "OFF") {
        w.On = 0;
    } else if (IsOn(a)) {
        // Switches the reference on at whatever source it had before.
        w.On = Flag(true);
    } else {
        int16_t choice = -1;
        // Needs the exact text, so a choice with a trailing blank is refused, unlike "ON ".
        for (int16_t k = 0; k < 8; ++k)
            if (kReferenceChoices[k] && a == kReferenceChoices[k]) choice = k;
        if (choice < 0) return c.Answer(kChoiceError, ErrorReply);
        w.PosTrack = choice;
        w.On = Flag(true);
    }
    View::SetReferenceAt(w);
    View::ValidateRefPositionConfig(w);
    // The view takes the copy only after validation.
    View::SetRefPositionConfig(w);
    // Echoes the text as sent, so a coordinate that was held to the image shows its stored value
    // only in a later query.
    c.Answer(a, NormalReply);
}

// ---------------------------------------------------------------- inclusion region

void ApplyInclusion() {
    // Common end of the inclusion setters. The region is validated and set before the results are
    // refreshed and the view redrawn, so both work from the new region.
    View::ValidateInclusionConfig(gWork.InclusionWork);
    View::SetInclusionConfig(gWork.InclusionWork);
    RefreshResults();
    View::Redraw();
}

void InclusionOn(RemoteCommand& c, Form form, const std::string& a) {
    if (form == Form::Query) return c.Answer(View::Inclusion.On == -1 ? "ON" : "OFF", NormalReply);
    CopyInclusionSettings();
    if (a == "OFF")
        gWork.InclusionWork.On = 0;
    else if (IsOn(a))
        gWork.InclusionWork.On = Flag(true);
    else
        return c.Answer(kChoiceError, ErrorReply);
    ApplyInclusion();
    c.Answer(a, NormalReply);
}

// The size (area true) or the centre of the inclusion region.
void InclusionPair(RemoteCommand& c, Form form, const std::string& a, bool area) {
    if (form == Form::Query) {
        const ApertureSpec& in = View::Inclusion;
        return c.Answer(area ? "H = " + Number(in.ShapeBlock.Width) + " V = " + Number(in.ShapeBlock.Height)
                             : "X = " + Number(in.X) + " Y = " + Number(in.Y),
                        NormalReply);
    }
    CopyInclusionSettings();
    // For "200,100" the comma is at 3, giving "200" and "100". Without a comma the command is
    // refused and the view's region stays as it was.
    const size_t comma = a.find(',');
    if (comma == std::string::npos) return c.Answer(kChoiceError, ErrorReply);
    ApertureSpec& w = gWork.InclusionWork;
    const std::string first = a.substr(0, comma), second = a.substr(comma + 1);
    // The references pick the pair of fields once, so size and centre share the same reading and
    // storing below.
    float& one = area ? w.ShapeBlock.Width : w.X;
    float& two = area ? w.ShapeBlock.Height : w.Y;
    // Leading numbers in pixels; beyond any image they are held before the
    // validation, beyond a single they are refused before anything changes.
    UnitRecord pixels = Units::DefaultUnitRecord();
    auto read = [&](const std::string& text) {
        return SentValue(text, pixels, Units::Reading::Lenient, Units::Factor::X);
    };
    // As with the aperture, an empty half is read as 0 but not stored, so one value of the pair
    // can be sent alone.
    const float firstValue = first.empty() ? 0.0f : read(first);
    const float secondValue = second.empty() ? 0.0f : read(second);
    constexpr Units::Bounds kBeyondAnyImage{-1e9f, 1e9f};
    if (!first.empty()) Units::StoreValue(firstValue, kBeyondAnyImage, one);
    if (!second.empty()) Units::StoreValue(secondValue, kBeyondAnyImage, two);
    ApplyInclusion();
    c.Answer(a, NormalReply);
}

// ---------------------------------------------------------------- the table

using Handler = void (*)(RemoteCommand&, Form, const std::string&);
struct AnalysisObjectCommand {
    const char* Keyword;
    Handler Run;
};
const AnalysisObjectCommand kCommands[] = {
    {"ACCP", Crosshair},
    {"ACCA", CrosshairAngle},
    {"ACIP", ImageProfile},
    {"ACRP", [](RemoteCommand& c, Form f, const std::string& a) { OverlayProfile(c, f, a, false); }},
    {"ACFP", [](RemoteCommand& c, Form f, const std::string& a) { OverlayProfile(c, f, a, true); }},
    {"ACAS", ApertureShapeCommand},
    {"ACAZ", ApertureSize},
    {"ACRL", ReferencePosition},
    {"ACIO", InclusionOn},
    {"ACIA", [](RemoteCommand& c, Form f, const std::string& a) { InclusionPair(c, f, a, true); }},
    {"ACIL", [](RemoteCommand& c, Form f, const std::string& a) { InclusionPair(c, f, a, false); }},
};

// The first keyword that matches ends the search. True means the line was answered here, even if
// with an error; false means that no keyword of this family fitted it.
bool RunAnalysisObjectCommands(RemoteCommand& c) {
    for (const AnalysisObjectCommand& command : kCommands) {
        std::string argument;
        const Form form = Parse(c, command.Keyword, argument);
        if (form == Form::None) continue;
        // Malformed setters are answered here, so a handler sees only Query or Setter and can
        // treat whatever is not a query as a setter.
        if (form == Form::Malformed)
            c.Answer(kInvalidCommand, ErrorReply);
        else
            command.Run(c, form, argument);
        return true;
    }
    return false;
}

}  // namespace

// Gives the live working record and not a copy; the next setter for this profile overwrites it
// from the view.
ProfileSpec& RefProfileWork() { return gWork.RefProfileWork; }
ProfileSpec& FitProfileWork() { return gWork.FitProfileWork; }

void RegisterAnalysisObjectCommands(RemoteMode& remote) {
    // All the keywords in the table begin with the "AC" registered here; a new one must do so too.
    remote.interpreter.Register(Row::AnalysisObjects, "AC", RunAnalysisObjectCommands);
}

}  // namespace Remote
