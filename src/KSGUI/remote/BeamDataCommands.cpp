// Beam data commands (BD): the crosshair location, the image profiles
// through the crosshair, the reference and fit profiles and any image row.
// The calculations library formats the numbers into its own texts; each
// command copies the one it names into its own bulk data.
#include <cmath>
#include <string>
#include <vector>

#include "analysis/calcs.h"
#include "capture/Image.h"
#include "core/Globals.h"
#include "core/Units.h"
#include "kscalc32.h"
#include "kscalc32_remote.h"
#include "remote/AnalysisObjectWork.h"
#include "remote/CommandFamilies.h"
#include "remote/RemoteMode.h"
#include "view/View.h"
#include "core/ViewRecords.h"

namespace Remote {
namespace {

constexpr const char* kNoFitData = ErrorText(Err::NoFitData);
constexpr const char* kOverlayOff = ErrorText(Err::ProfileOff);
constexpr const char* kNoSuchRow = ErrorText(Err::RowTooLarge);
// The library copies a whole horizontal text, the longest it keeps.
constexpr size_t kLibraryText = 7680;

// The library's text that the command text names, up to its line end.
std::string LibraryText(const std::string& commandText) {
    std::vector<char> out(kLibraryText + 1, '\0');
    std::string command = commandText;
    calcs::CallCalc(gnCM_REMOTE_QUERY, reinterpret_cast<intptr_t>(out.data()), 1, command.data());
    std::string text(out.data());
    const size_t lf = text.find('\n');
    if (lf != std::string::npos) text.resize(lf + 1);
    return text;
}

// One coordinate of the crosshair in pixels, halves to even, kept inside
// the image: a crosshair on the far edge would round one past it.
int16_t CrosshairPixel(float micrometres, float pixelSize, int16_t extent) {
    double v = pixelSize > 0 ? std::nearbyint(double(micrometres) / pixelSize + 0.5) : 0.0;
    if (!(v >= 0)) v = 0;
    if (v > extent - 1) v = extent - 1;
    return int16_t(v);
}

// Every "," widened to ", ".
std::string Widened(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (char ch : text) {
        out += ch;
        if (ch == ',') out += ' ';
    }
    return out;
}

void ImageProfile(RemoteCommand& c, bool horizontal) {
    const ImageRecord& image = Image::CurrentImage;
    std::string text = "\n";
    if (image.Pixels && image.Width > 0 && image.Height > 0) {
        const int16_t dims[2] = {image.Width, image.Height};
        const int16_t point[2] = {CrosshairPixel(View::Crosshair.X, image.PixelWidth, image.Width),
                                  CrosshairPixel(View::Crosshair.Y, image.PixelHeight, image.Height)};
        if (calcImageProfRS232(nullptr, image.Pixels, dims, image.Stride, point) != 0)
            text = LibraryText(horizontal ? "BDIPH?" : "BDIPV?");
    }
    // Widened, a full row of five-digit values is longer than the library's
    // text: the reply is as long as its content, line end kept.
    c.SetBulkWhole(Widened(text));
    c.SetReply("");
    c.Result = BulkReply;
}

void FitProfile(RemoteCommand& c, bool horizontal) {
    ProfileSpec& fit = FitProfileWork();
    View::GetFitProfileConfig(fit);
    if (!FromBool16(fit.On)) return c.Answer(kOverlayOff, ErrorReply);
    if (!fit.ValuesX && !fit.ValuesY) return c.Answer(kNoFitData, ErrorReply);
    const int16_t counts[2] = {fit.CountX, fit.CountY};
    calcProfRS232(nullptr, fit.ValuesX, fit.ValuesY, counts, 0);
    c.SetBulkWhole(LibraryText(horizontal ? "BDGFH?" : "BDGFV?"));
    c.SetReply("");
    c.Result = BulkReply;
}

// "(X, Y) R" as "X: Y": the blank after the comma tells the separator of
// the two numbers from a decimal comma, which becomes ".".
std::string CrosshairLocation() {
    UnitRecord unit{};
    Units::GetGlobalUnit(Units::Position, unit);
    std::string t = Units::FormatPosition(View::Crosshair.X, View::Crosshair.Y, unit);
    if (!t.empty() && t.front() == '(') t.erase(0, 1);
    const size_t close = t.find(')');
    if (close != std::string::npos) t.resize(close);
    const size_t separator = t.find(", ");
    if (separator == std::string::npos) throw CommandFault(kFaultTypeMismatch);
    std::string x = t.substr(0, separator), y = t.substr(separator + 2);
    for (std::string* part : {&x, &y})
        for (char& ch : *part)
            if (ch == ',') ch = '.';
    return x + ": " + y;
}

bool RunBeamData(RemoteCommand& c) {
    const std::string& line = c.Line;
    if (Match::Query(line, "BDCL?")) {
        c.Answer(CrosshairLocation(), NormalReply);
    } else if (Match::Query(line, "BDRPH?") || Match::Query(line, "BDRPV?")) {
        ProfileSpec& ref = RefProfileWork();
        View::GetRefProfileConfig(ref);
        if (!FromBool16(ref.On)) return c.Answer(kOverlayOff, ErrorReply), true;
        ImageProfile(c, Match::Query(line, "BDRPH?"));
    } else if (Match::Query(line, "BDGFH?") || Match::Query(line, "BDGFV?")) {
        FitProfile(c, Match::Query(line, "BDGFH?"));
    } else if (Match::Query(line, "BDIPH?") || Match::Query(line, "BDIPV?")) {
        ImageProfile(c, Match::Query(line, "BDIPH?"));
    } else {
        return false;
    }
    return true;
}

// BDIR n?: the keyword and one separator, whatever it is, then the row.
bool RunImageRow(RemoteCommand& c) {
    const std::string& line = c.Line;
    if (!Match::Contains(line, "BDIR")) return false;
    if (line.size() < 7 || line.back() != '?') return c.Answer(kInvalidCommand, ErrorReply), true;
    const double row = std::nearbyint(Globals::Val(std::string_view(line).substr(5, line.size() - 6)));
    const ImageRecord& image = Image::CurrentImage;
    if (row < 0 || row >= image.Height || !image.Pixels) return c.Answer(kNoSuchRow, ErrorReply), true;
    const int16_t dims[2] = {image.Width, image.Height};
    std::string text = "\n";
    if (calcImageRowRS232(nullptr, image.Pixels, dims, image.Stride, int16_t(row)) != 0)
        text = LibraryText("BDIR?xxx;");
    c.SetBulkWhole(text);
    c.SetReply("");
    c.Result = BulkReply;
    return true;
}

}  // namespace

void RegisterBeamDataCommands(RemoteMode& remote) {
    remote.interpreter.Register(Row::BeamData, "BD", RunBeamData);
    remote.interpreter.Register(Row::BeamDataRows, "BDIR", RunImageRow);
}

}  // namespace Remote
