#include "remote/RemoteModeHelper.h"

#include <map>

#include "remote/ErrorReplies.h"
#include "remote/RemoteMode.h"

namespace RemoteModeHelper {
namespace {

using Lines = std::vector<std::string>;

const std::string kIndent(24, ' ');

Lines MakeListing() {
    return {
        "\r\nHELP;ALL; Display all the commands: ",
        "HELP;command; displays the command, its parameters, and an example. Use only the alphabetic part of the "
        "command. The command needs to be started and terminated by a ;. This gives more details than HELP.",
        "HELP;ERROR; displays the Error Codes and their meanings.",
        "REPEAT;LAST; replays the previous command.",
        "TRM sets terminal mode for displaying image or profile data with a CRLF after each 80 byte line.",
        "The commands are listed on the following lines:",
        "The following queries get the command data:",
        "The command is XX Where XX can be DV for Divergence; ED for Effective Diameter; AD for Aperture Diameter ; "
        "KE for Knife Edge.",
        kIndent + "XX can be PX for Peak (X,Y,)R; CR for Centroid (X,Y)R; PR for Peak % Resp ; TP for Total Rel. Power.",
        kIndent + "XX can be EA for Eff. Area; PD for Peak Power Density; ED for Effective Diameter ; AD for Aperture "
                  "Diameter.",
        kIndent + "XX can be DW for d4 Sigma Width; DD for d4 Sigma Diameter; SD for Slit Diameter ; EM for "
                  "Ellipticity Major, Minor.",
        kIndent + "XX can be EN for Ellipticity Angle; EC for Ellipticity Circularity; GO for Gaussian Fit "
                  "Coefficient; GC for Gaussian Fit Centroid",
        kIndent + "XX can be GP for Gaussian Fit Peak Intensity; GD for Gaussian Fit Diameter; GR for Gaussian Fit "
                  "Roughness of Fit.",
        kIndent + "XX can be PA for Peak to Avg; AM for Aperture Uniformity Min, Mean, Max; AS for Sigma RMS.",
        kIndent + "XX can be AP for % Power in Aperture; IM for Image Uniformity Min, Mean, Max.",
        "ARXXO? Query the on/off status for XX.",
        "ARXXP? Query the Parameter Value for XX.",
        "ARXXU? Query the Units for XX.",
        "ARXXF Set whether use the Fluence as clip level for XX.",
        "ARXXV? Query the value for XX.",
        "ARXXF? Query whether use the Fluence as clip level for XX.",
        "ARXXL? Query the value of the Fluence Level for XX.",
        "PFXXO? Query the Pass/Fail on/off status for XX.",
        "PFXXV? Query the Pass/Fail value for XX.",
        "SRXXM? Query the statistics min value for XX.",
        "SRXXN? Query the statistics mean value for XX.",
        "SRXXX? Query the statistics max value for XX.",
        "SRXXS? Query the statistics sigma value for XX.",
        "PFXXR? Query the Pass Fail Range for XX.",
        "The following commands set the XX status:",
        "ARXXO Set the on/off status for XX.",
        "ARXXP Set the Parameter Value for XX.",
        "ARXXU Set the Units for XX.",
        "PFXXO Set the Pass/Fail on/off status for XX.",
        "PFXXR Set the Pass Fail Range for XX.",
        "The following queries get the profile and image data:",
        "BDIPH? Query the image profile X axis",
        "BDIPV? Query the image profile Y axis",
        "BDRPH? Query the reference profile X axis",
        "BDRPV? Query the reference profile Y axis",
        "BDGFH? Query the gaussian fit curve X axis",
        "BDGFV? Query the gaussian fit curve Y axis",
        "BDIR xxx? Query the data for specified image row xxx where all 3 digits are set before the ;",
        "BDCL? Query the current cross hair location",
        "The following queries get the File commands:",
        "FLCL;fully qualified file name; File Configuration Load from specified file name.",
        "FLCS;fully qualified file name; File Configuration Save to specified file name.",
        "FLST;fully qualified file name; File Save Test As to specified file name.",
        "FLEI;fully qualified file name; File Export Image to specified file name.",
        "FLSI;image numbers separated by commas; File Select Images from specified images. This command needs to be "
        "preceded by either FLST or FLEI. The image numbers must be separated by commas and between the ;s.",
        "CMODE? Query Capture Mode Run/Stop/Live.",
        "CMODE;R; Set Capture Mode Run.",
        "CMODE;S; Set Capture Mode Stop.",
        "CMODE;L; Set Capture Mode Live.",
        "SAMPLE? Query active sample number.",
        "SAMPLE;xxx; Set active sample number to number between ;s.",
        "ACCP Set CrossHair Position Off/Centroid/Peak/User.",
        "ACCA Set CrossHair Angle Ellipt/User.",
        "ACIP Set Image Profile On/Off,Gauss Fit",
        "ACRP Set Reference Profile On/Off,Profile/GaussFit",
        "ACFP Set Fit Profile On/Off,Gauss Fit",
        "ACCP? Query Crosshair Position Off/Centroid/Peak/User",
        "ACCA? Query Crosshair Angle Ellipt/User",
        "ACIP? Query Image Profile On/Off",
        "ACRP? Query Reference Profile On/Off, Profile/Gauss Fit",
        "ACFP? Query Fit Profile On/Off, Gauss Fit",
        "ACAS Set Aperture Shape Off/Circle/etc",
        "ACAZ Set Aperture Size",
        "ACRL Set Reference Position",
        "ACIA Set Inclusion Area",
        "ACIL Set Inclusion Location",
        "ACIO Set Inclusion On Off",
        "ACAS? Query Aperture Shape Off/Circle/etc",
        "ACAZ? Query Aperture Size",
        "ACRL? Query Reference Position",
        "ACIA? Query Inclusion Area",
        "ACIL? Query Inclusion Location",
        "ACIO? Query Inclusion On Off",
        "TITL Set Test Info Title.",
        "TISN Set Test Info Serial Number",
        "TIOP Set Test Info Operator",
        "TICM Set Test Info Comment",
        "TIWS Set Test Info Work Station",
        "TITL? Query Test Info Title.",
        "TISN? Query Test Info Serial Number",
        "TIOP? Query Test Info Operator",
        "TICM? Query Test Info Comment",
        "TIWS? Query Test Info Work Station",
        "SCBS Set Background Subtract On/Off Capture",
        "SCBB Set Background Bias",
        "SCCS Set Capture Source cw/pulsed",
        "SCCT Set Capture Trigger sync/async/auto,reprate/threshold",
        "SCCI Set Capture interval Continuous/Time/Pulse, Time/PulseCt",
        "SCCR Set Capture Resolution Half/Full/Frame, FullArray = 0/1",
        "SCCP Set Capture Pan x,y",
        "SCYI Set Capture Y axis Invert",
        "SCBZ Set Buffer Size",
        "SCBL Set Buffer Location",
        "SCBA Set Buffer Analysis Normal/Burst",
        "SCBS? Query Background Subtract On/Off Capture",
        "SCBB? QueryBackground Bias",
        "SCCS? QueryCapture Source cw/pulsed",
        "SCCT? QueryCapture Trigger sync/async/auto,reprate/threshold",
        "SCCI? Query Capture interval Continuous/Time/Pulse,Time/PulseCt",
        "SCCR? Query Capture Resolution Half/Full/Frame,FullArray = 0/1",
        "SCCP? Query Capture Pan x,y",
        "SCYI? Query Capture Y axis Invert",
        "SCBZ? Query Buffer Size",
        "SCBL? Query Buffer Location",
        "SCBA? Query Buffer Analysis Normal/Burst",
        "SCFA Set Fault Actions Beep/Stop/Save/Discard/TTL/SRQ",
        "SCFA? Query Fault Actions Beep/Stop/Save/Discard/TTL/SRQ",
        "SCUA Set Units Spatial",
        "SCUL Set Units Position",
        "SCUP Set Units Power",
        "SCUI Set Units Intensity",
        "SCUT Set Units Time",
        "SCUA? Query Units Spatial",
        "SCUL? Query Units Position",
        "SCUP? Query Units Power",
        "SCUI? Query Units Intensity",
        "SCUT? Query Units Time",
        "SCSF Set Scale Factor",
        "SCFL Set Focal Length",
        "SCPC Set power Calibrate",
        "SCSF? Query Scale Factor",
        "SCFL? Query Focal Length",
        "SCPC? Query power Calibrate",
        "*IDN? displays the same Release Version as in Help->About.",
        "CLIB clears the GUI image buffer.",
    };
}

// ---- The calculation keywords --------------------------------------------

// What the value of a calculation looks like.
enum class Shape { Scalar, Position, PairHV, PairAxes, PairSigma, Triple };
// The unit codes a calculation takes.
enum class Units { Position, Spatial, Power, Area, PowerDensity, Density, Fixed };

struct Calc {
    const char* code;
    const char* name;
    Shape shape;
    Units units;
    const char* fixedUnit;  // for Units::Fixed
    bool settableParameter;
    bool onOffExampleEndsInV;  // the on/off example names the V keyword
};

const Calc kCalcs[] = {
    {"DV", "Divergence", Shape::Scalar, Units::Position, "", true, true},
    {"PX", "Query Peak", Shape::Position, Units::Position, "", false, false},
    {"CR", "Centroid", Shape::Position, Units::Position, "", false, true},
    {"PR", "Peak % Resp", Shape::Scalar, Units::Fixed, "PERCENT", false, true},
    {"TP", "Total Rel Power", Shape::Scalar, Units::Power, "", false, false},
    {"EA", "Effective Area", Shape::Scalar, Units::Area, "", false, true},
    {"PD", "Peak Power Density", Shape::Scalar, Units::PowerDensity, "", false, true},
    {"AD", "Aperture Diameter", Shape::Scalar, Units::Spatial, "", true, true},
    {"ED", "Effective Diameter", Shape::Scalar, Units::Spatial, "", true, false},
    {"DW", "D4 Sigma Width", Shape::PairHV, Units::Spatial, "", false, false},
    {"DD", "D4 Sigma Diameter", Shape::Scalar, Units::Spatial, "", false, true},
    {"KE", "Knife Edge", Shape::PairHV, Units::Spatial, "", true, false},
    {"SD", "Slit Diameter", Shape::PairHV, Units::Spatial, "", true, false},
    {"EM", "Ellipticity Major, Minor", Shape::PairAxes, Units::Spatial, "", true, false},
    {"EN", "Ellipticity Angle", Shape::Scalar, Units::Fixed, "DEGREES", false, false},
    {"EC", "Ellipticity Circularity", Shape::Scalar, Units::Fixed, "RATIO", false, false},
    {"GO", "Gaussian Fit Coefficient", Shape::PairHV, Units::Fixed, "COEFFICIENT", true, false},
    {"GC", "Gaussian Fit Centroid", Shape::PairHV, Units::Spatial, "", true, false},
    {"GP", "Gaussian Fit Peak Intensity", Shape::PairHV, Units::Density, "", true, false},
    {"GD", "Gaussian Fit Diameter", Shape::PairHV, Units::Spatial, "", true, false},
    {"GR", "Gaussian Fit Roughness of Fit", Shape::PairHV, Units::Fixed, "PERCENT", true, false},
    {"PA", "Peak To Avg", Shape::Scalar, Units::Fixed, "RATIO", false, false},
    {"AM", "Aperture Uniformity Min, Mean, Max", Shape::Triple, Units::Density, "", false, false},
    {"AS", "Sigma, RMS", Shape::PairSigma, Units::Density, "", false, false},
    {"AP", "% Power In Aper", Shape::Scalar, Units::Fixed, "PERCENT", false, false},
    {"IM", "Image Uniformity Min, Mean, Max", Shape::Triple, Units::Density, "", false, false},
};

bool IsGaussianGroup(const Calc& c) {
    std::string code = c.code;
    return code == "GO" || code == "GC" || code == "GP" || code == "GD" || code == "GR";
}

// "horizontal and vertical", "Major Axis and Minor Axis", "Sigma and RMS".
std::string PairWords(Shape s) {
    switch (s) {
        case Shape::PairAxes: return "Major Axis and Minor Axis";
        case Shape::PairSigma: return "Sigma and RMS";
        default: return "horizontal and vertical";
    }
}

Lines OnOffLines(const std::string& kw, const std::string& name, bool passFail, bool exampleEndsInV) {
    std::string ex = exampleEndsInV ? kw.substr(0, 4) + "V" : kw;
    return {
        kw + "? Query the " + (passFail ? "pass/fail on/off" : "On/Off") + " status for " + name + ".",
        "Example: type " + ex + "? returns either ON or OFF.",
        kw + "  Sets the " + (passFail ? "pass/fail On/Off" : "On/Off") + " status for " + name + ".",
        "Example: type " + kw + ";OFF; sets it OFF.",
        "Example: type " + kw + ";ON ; sets it ON.",
    };
}

Lines ParameterLines(const Calc& c) {
    std::string kw = std::string("AR") + c.code + "P";
    std::string subject = c.name;
    if (IsGaussianGroup(c)) subject = "the Gaussian Fit Group";
    if (std::string(c.code) == "AS") subject = "the Sigma, RMS";
    std::string value = std::string(c.code) == "AP" ? "parameter Value" : "Parameter Value";
    Lines l{kw + "? Query the " + value + " for " + subject + "."};
    if (c.settableParameter) {
        l.push_back("Example: type " + kw + "? returns this parameter value.");
        l.push_back(kw + "  Sets the Parameter Value for " + subject + ".");
        l.push_back("Format is " + kw + ";x.y; Where x.y is the value.");
    } else {
        std::string err = std::string(c.code) == "DW" ? "Error 030" : "ERROR 030";
        l.push_back("Example: type " + kw + "? returns " + err + ". This can't be set.");
        l.push_back(kw + "  Sets the " + value + " for " + subject + ".");
        l.push_back("This can't be set.");
    }
    return l;
}

Lines UnitLines(const Calc& c) {
    std::string kw = std::string("AR") + c.code + "U";
    Lines l{
        kw + "? Query the Units for " + c.name + ".",
        "Example: type " + kw + "? returns the Units value.",
        kw + "  Sets the units Value for " + c.name + ".",
    };
    std::string ex = "Example: type " + kw + ";xxx; sets the value. xxx could be ";
    auto lengths = [&](char k, const char* word) {
        std::string K(1, k);
        std::string w = word;
        l.push_back(ex + "INC" + K + " for inches MMR" + K + " for Millimeters " + w + " ");
        l.push_back("The values are: UMR" + K + " for Micrometers " + w + " CMR" + K + " for Centimeter " + w +
                    " MTR" + K + " for Meters " + w + " ");
        l.push_back(" PIX" + K + " for Pixel " + w + " URD" + K + " for U Radians " + w + " MRD" + K +
                    " for M Radians " + w + " RAD" + K + " for radians " + w + " and DEG" + K + " for degrees " + w +
                    ".");
    };
    switch (c.units) {
        case Units::Position: lengths('P', "position"); break;
        case Units::Spatial: lengths('S', "spatial"); break;
        case Units::Power:
            l.push_back(ex + "PMWT for milli Watts PWAT for Watts ");
            l.push_back("The values are: PUWT for micro Watts PKWT for Kilo Watts and PGWT for Giga Watts.");
            break;
        case Units::Area:
            l.push_back(ex + "AMMT for square Millimeters ACMT for square Centimeters ");
            l.push_back("The values are: AUMT for square Micrometers AMTR for square Meters AINC for square inches "
                        "and APIX for square pixels.");
            break;
        case Units::PowerDensity:
            l.push_back(ex + "WCM2 for Watts per square cm DIGI for digital counts ");
            l.push_back("The values are: UWCM for micro Watts per square cm MWCM for milli Watts per square cm KWCM "
                        "for Kilo Watts per square cm and PRCT for % response.");
            break;
        case Units::Density:
            l.push_back(ex + "DIGI for digital counts PRCT for % response ");
            l.push_back("The values in CW mode are: UWCM for micro Watts per square cm MWCM for milli Watts per "
                        "square cm WCM2 for Watts per square cm KWCM for Kilo Watts per square cm ");
            l.push_back("The values in pulsed mode are: UJCM for micro Joules per square cm MJCM for milli Joules "
                        "per square cm JCM2 for Joules per square cm KJCM for Kilo Joules per square cm.");
            break;
        case Units::Fixed:
            l.push_back(std::string("The units are fixed as ") + c.fixedUnit + ": type " + kw +
                        ";UNIQ; keeps them and returns " + c.fixedUnit + ".");
            break;
    }
    return l;
}

Lines ValueLines(const Calc& c) {
    std::string kw = std::string("AR") + c.code + "V";
    std::string what;
    switch (c.shape) {
        case Shape::Scalar: what = "one value for " + std::string(c.name); break;
        case Shape::Position: what = "the " + std::string(c.name) + " in polar coordinates"; break;
        case Shape::PairHV: what = "the horizontal and vertical values for " + std::string(c.name); break;
        case Shape::PairAxes: what = "the major and minor axis for " + std::string(c.name); break;
        case Shape::PairSigma: what = "the Sigma and RMS values for " + std::string(c.name); break;
        case Shape::Triple: what = "three values, the min, mean and max, for " + std::string(c.name); break;
    }
    return {kw + "? Query the value for " + c.name + ".", "Example: type " + kw + "? returns " + what + "."};
}

Lines RangeLines(const Calc& c) {
    std::string kw = std::string("PF") + c.code + "R";
    std::string name = c.name;
    Lines l{kw + "? Query the Pass Fail Range for " + name + "."};
    switch (c.shape) {
        case Shape::Scalar:
            l.push_back("Example: type " + kw +
                        "? returns the Minimum Value followed by the Maximum Value for Pass/Fail on " + name + ".");
            l.push_back(kw + " Set the Pass Fail Range for " + name + ".");
            l.push_back("Format is " + kw + ";x.x,y.y; Where x.x is the minimum and y.y is the maximum.");
            break;
        case Shape::Position:
            l.push_back("Example: type " + kw +
                        "? returns the Minimum X Center Coordinate followed by the Maximum X Center Coordinate.");
            l.push_back("         separated by the Minimum Y Center Coordinate followed by the Maximum Y Center "
                        "Coordinate.");
            l.push_back("         separated by the Maximum Radius Coordinate.");
            l.push_back(kw + " Set the Pass Fail Range for " + name + ".");
            l.push_back("Format is " + kw +
                        ";x.x,y.y,r.r; Where x.x is the center X, y.y is the Center Y, and r.r is the Maximum "
                        "Radius.");
            break;
        case Shape::Triple:
            l.push_back("Example: type " + kw +
                        "? returns the Minimum and Maximum Values for each Min, Mean and Max Row for Pass/Fail on " +
                        name + ".");
            l.push_back(kw + " Set the Pass Fail Range for " + name + ".");
            l.push_back("Format is " + kw + ";a.a,b.b,c.c,d.d,e.e,f.f;");
            l.push_back("Where a.a is the minimum and b.b is the maximum for MIN value.");
            l.push_back("Where c.c is the minimum and d.d is the maximum for MEAN value.");
            l.push_back("Where e.e is the minimum and f.f is the maximum for MAX value.");
            break;
        default: {
            std::string words = PairWords(c.shape);
            std::string first = words.substr(0, words.find(" and "));
            std::string second = words.substr(words.find(" and ") + 5);
            l.push_back("Example: type " + kw + "? returns the Minimum and Maximum " + first +
                        " Values followed by the Minimum and Maximum " + second + " Values for Pass/Fail on " + name +
                        ".");
            l.push_back(kw + " Set the Pass Fail Range for " + name + ".");
            l.push_back("Format is " + kw + ";a.a,b.b,c.c,d.d; Where a.a is the minimum and b.b is the maximum " +
                        first + " value, c.c is the minimum and d.d is the maximum " + second + " value.");
            break;
        }
    }
    return l;
}

Lines VerdictLines(const Calc& c) {
    std::string kw = std::string("PF") + c.code + "V";
    Lines l{kw + "? Query the pass/fail value for " + c.name + ".",
            "Example: type " + kw + "? returns the Pass fail value " + c.name + " as a PASS or a FAIL."};
    switch (c.shape) {
        case Shape::Scalar: break;
        case Shape::Position:
            l.push_back("In order to PASS, the position has to be within the Maximum Radius of the Center.");
            break;
        case Shape::Triple:
            l.push_back("In order to PASS, the Min, Mean and Max values each have to be in their range.");
            break;
        default:
            l.push_back("In order to PASS, both the " + PairWords(c.shape) + " values have to be in the range.");
            break;
    }
    return l;
}

Lines StatisticLines(const Calc& c, char letter) {
    std::string kw = std::string("SR") + c.code + letter;
    std::string code = c.code;
    std::string stat = letter == 'M' ? "min" : letter == 'N' ? "mean" : letter == 'X' ? "max" : "sigma";
    std::string first = kw + "? Query the statistics " + stat + " value";
    if (letter == 'N' && code == "DW") first += "s";
    if (letter == 'S') {
        if (c.shape == Shape::PairHV && code != "DW") first += " horizontal and vertical values";
        if (c.shape == Shape::PairAxes) first += " Major Axis and Minor Axis values";
        if (c.shape == Shape::PairSigma) first += " Sigma and RMS values";
    }
    first += std::string(" for ") + c.name + ".";
    std::string what;
    switch (c.shape) {
        case Shape::Scalar: what = stat + " value"; break;
        case Shape::Position: what = stat + " X, Y and R values"; break;
        case Shape::Triple: what = stat + " values of the Min, Mean and Max"; break;
        default: what = stat + " " + PairWords(c.shape) + " values"; break;
    }
    return {first, "Example: type " + kw + "? returns the statistics " + what + " for " + c.name + "."};
}

void AddCalculation(std::vector<std::pair<std::string, Lines>>& table, const Calc& c) {
    std::string ar = std::string("AR") + c.code;
    std::string pf = std::string("PF") + c.code;
    std::string sr = std::string("SR") + c.code;
    table.emplace_back(ar + "O", OnOffLines(ar + "O", c.name, false, false));
    table.emplace_back(ar + "P", ParameterLines(c));
    table.emplace_back(ar + "U", UnitLines(c));
    table.emplace_back(ar + "V", ValueLines(c));
    if (std::string(c.code) == "ED") {
        table.emplace_back("AREDF", Lines{
                                        "AREDF? Query whether use Fluence for the clip level for Effective Diameter.",
                                        "Example: type AREDF? returns either ON or OFF.",
                                        "Example: type AREDF;OFF; sets it OFF.",
                                        "Example: type AREDF;ON; sets it ON.",
                                    });
        table.emplace_back("AREDL", Lines{
                                        "AREDL? Query Fluence Value for Effective Diameter.",
                                        "Example: type AREDL? returns the value.",
                                        "Example: type AREDL;.12; sets it to .12 .",
                                    });
    }
    table.emplace_back(pf + "O", OnOffLines(pf + "O", c.name, true, c.onOffExampleEndsInV));
    table.emplace_back(pf + "R", RangeLines(c));
    table.emplace_back(pf + "V", VerdictLines(c));
    for (char letter : {'M', 'N', 'X', 'S'}) table.emplace_back(sr + letter, StatisticLines(c, letter));
}

// ---- The other keywords ------------------------------------------------------

Lines QuerySet(const std::string& query, const std::string& queryExample, const std::string& set,
               Lines setExamples) {
    Lines l{query, queryExample, set};
    for (auto& e : setExamples) l.push_back(std::move(e));
    return l;
}

void AddOthers(std::vector<std::pair<std::string, Lines>>& t) {
    t.emplace_back("BDIPH", Lines{"BDIPH? Query the image profile X axis.",
                                  "Example: type BDIPH? returns the image data of the row through the cross hair."});
    t.emplace_back("BDIPV",
                   Lines{"BDIPV? Query the image profile Y axis.",
                         "Example: type BDIPV? returns the image data of the column through the cross hair."});
    t.emplace_back("BDRPH", Lines{"BDRPH? Query the reference profile X axis.",
                                  "Example: type BDRPH? returns the reference profile horizontal data, or ERROR 016 "
                                  "when the reference profile is OFF."});
    t.emplace_back("BDRPV", Lines{"BDRPV? Query the reference profile Y axis.",
                                  "Example: type BDRPV? returns the reference profile vertical data, or ERROR 016 "
                                  "when the reference profile is OFF."});
    t.emplace_back("BDGFH", Lines{"BDGFH? Query the gaussian fit curve X axis.",
                                  "Example: type BDGFH? returns the gaussian fit curve horizontal data, ERROR 015 "
                                  "when there is no fit data, or ERROR 016 when the fit profile is OFF."});
    t.emplace_back("BDGFV", Lines{"BDGFV? Query the gaussian fit curve Y axis.",
                                  "Example: type BDGFV? returns the gaussian fit curve vertical data, ERROR 015 when "
                                  "there is no fit data, or ERROR 016 when the fit profile is OFF."});
    t.emplace_back("BDIR", Lines{"BDIR? Query the Live Image Profile data for the specified image row.",
                                 "Example: type BDIR 12? returns the Image Profile Data for row 12.",
                                 "Example: type BDIR 120? returns the Image Profile Data for row 120."});
    t.emplace_back("BDCL", Lines{"BDCL? Query the current cross hair location.",
                                 "Example: type BDCL? returns the X and Y location of the cross hair separated by a "
                                 "colon."});
    t.emplace_back("FLCL", Lines{"FLCL;filename; File Configuration Load from the specified file name. The name must "
                                 "be between the ;s with no spaces unless they are in the file name or path.",
                                 "Example: type FLCL;C:\\KESTROVA CONFIG\\USER32\\CONFIG.ATC; loads the "
                                 "configuration from that file into Kestrova."});
    t.emplace_back("FLCS", Lines{"FLCS;filename; File Configuration Save to the specified file name. It overwrites "
                                 "that file. The file name must be between the ;s with no spaces unless they are in "
                                 "the file name or path.",
                                 "Example: type FLCS;C:\\KESTROVA CONFIG\\USER32\\CONFIG.ATC; saves the running "
                                 "configuration to that file."});
    t.emplace_back("FLST", Lines{"FLST;filename; File Save Test As saves the current test to the specified file "
                                 "name.  It overwrites that file. The file name must be between the ;s with no "
                                 "spaces unless they are in the file name or path. You need to select from the list "
                                 "of images which is displayed using the FLSI command.",
                                 "Example: type FLST;C:\\KESTROVA TEST\\USER32\\TEST.ATS; saves the running test to "
                                 "that file.",
                                 "The reply displays the available images to save. Follow this with the FLSI "
                                 "command to save selected images. "});
    t.emplace_back("FLEI", Lines{"FLEI;filename; File Export Image saves the current image to the specified file "
                                 "name.  It overwrites that file. The file name must be between the ;s with no "
                                 "spaces unless they are in the file name or path. You need to select from the list "
                                 "of images which is displayed using the FLSI command.",
                                 "Example: type FLEI;C:\\KESTROVA IMAGES\\USER32\\IMAGE.BIN; saves the current "
                                 "image to that file.",
                                 "The reply displays the available images to save. Follow this with the FLSI "
                                 "command to save selected images. "});
    t.emplace_back("FLSI", Lines{"FLSI;images; File Select Images saves the listed images.  This command is a "
                                 "response to FLEI and FLST. ",
                                 "Example: type FLSI;12,24,48; to save the images 12 24 and 48 to the file name set "
                                 "by either the preceding FLEI or FLST command.",
                                 "Example: type FLSI;ALL; to save all the images."});
    t.emplace_back("HELP", Lines{"HELP displays all the commands and parameters. Use HELP;COMMAND; to display the "
                                 "command, its parameters, and an example of use for details on a specific command."});
    t.emplace_back("ERROR", Remote::ErrorListing());
    t.emplace_back("REPEAT", Lines{"REPEAT;LAST; replays the last command."});
    t.emplace_back("CMODE", Lines{"CMODE? Query the Capture Mode.",
                                  "Example: type CMODE? returns either RUN, STOP, or LIVE.",
                                  "CMODE;R; Set the Capture Mode to Run.", "CMODE;S; Set the Capture Mode to Stop.",
                                  "CMODE;L; Set the Capture Mode to Live."});
    t.emplace_back("SAMPLE", Lines{"SAMPLE? Query the Active Kestrova Sample.",
                                   "Example: type SAMPLE? returns the active sample number.",
                                   "SAMPLE;xxx; Set the Active Kestrova Sample.",
                                   "Example: type SAMPLE;4; sets the active sample number to 4."});
    t.emplace_back("ACCP", QuerySet("ACCP? Query CrossHair Position Off/Centroid/Peak/User.",
                                    "Example: type ACCP? returns OFF, PEAK, CENTROID or USER COORD.",
                                    "ACCP Set CrossHair Position Off/Centroid/Peak/User.",
                                    {"Example: type ACCP;CENTROID; sets the cross hair to follow the centroid.",
                                     "The values are: OFF, PEAK, CENTROID and USER COORD."}));
    t.emplace_back("ACCA", QuerySet("ACCA? Query CrossHair Angle Ellipt/User.",
                                    "Example: type ACCA? returns ELLIPTICAL or USER ANGLE.",
                                    "ACCA Set CrossHair Angle Ellipt/User.",
                                    {"Example: type ACCA;ELLIPTICAL; sets the cross hair angle to the elliptical "
                                     "angle."}));
    t.emplace_back("ACIP", QuerySet("ACIP? Query Image Profile On/Off.", "Example: type ACIP? returns either ON or OFF.",
                                    "ACIP Set Image Profile On/Off.", {"Example: type ACIP;ON; sets it ON."}));
    t.emplace_back("ACRP", QuerySet("ACRP? Query Reference Profile On/Off, Profile/Gauss Fit.",
                                    "Example: type ACRP? returns OFF, GAUSS FIT or REFERENCE FIT.",
                                    "ACRP Set Reference Profile On/Off, Profile/Gauss Fit.",
                                    {"Example: type ACRP;GAUSS FIT; sets the reference profile to the gaussian fit.",
                                     "The values are: OFF, ON, GAUSS FIT and REFERENCE FIT."}));
    t.emplace_back("ACFP", QuerySet("ACFP? Query Fit Profile On/Off, Gauss Fit.",
                                    "Example: type ACFP? returns OFF, ON or GAUSS FIT.",
                                    "ACFP Set Fit Profile On/Off, Gauss Fit.",
                                    {"Example: type ACFP;GAUSS FIT; shows the gaussian fit profile."}));
    t.emplace_back("ACAS", QuerySet("ACAS? Query Aperture Shape Off/Circle/etc.",
                                    "Example: type ACAS? returns OFF, CIRCLE, ELLIPSE, SQUARE or RECTANGLE.",
                                    "ACAS Set Aperture Shape Off/Circle/etc.",
                                    {"Example: type ACAS;ELLIPSE; sets the aperture shape to an ellipse."}));
    t.emplace_back("ACAZ",
                   Lines{"ACAZ? Query Aperture Size", "Example: type ACAZ? returns the state of Aperture Size.",
                         "Which is either APER_DIAMETER or USER_SIZE or DIVERGENCE or GAUSSIAN_DIAMETERS.",
                         " OR EFF_DIAMETER, or D4_SIG_WIDTH, or D4_SIG_DIAM, or KNIFE_EDGE, or SLIT_DIAMETER, or "
                         "ELLIPTICAL_AXES.",
                         "ACAZ Set Aperture Size",
                         "Example: type ACAZ;USER_SIZE 1.2,1.4; sets the  Aperture Size to user Size Width 1.2 "
                         "Height 1.4.",
                         "Example: type ACAZ;DIVERGENCE; sets the  Aperture Size to DIVERGENCE Width and Height are "
                         "currently fixed.",
                         "All Widths and Heights are unchangeable currently except for USER_SIZE."});
    t.emplace_back("ACRL", QuerySet("ACRL? Query Reference Position.",
                                    "Example: type ACRL? returns OFF, or the position source followed by its X and Y.",
                                    "ACRL Set Reference Position.",
                                    {"Example: type ACRL;CENTROID MEAN; sets the reference position to the mean "
                                     "centroid.",
                                     "Example: type ACRL;USER COORDINATE 1.2,3.4; sets the reference position to X "
                                     "1.2 and Y 3.4.",
                                     "The values are: OFF, ON, CROSS HAIR, USER COORDINATE, CENTROID MIN, CENTROID "
                                     "MEAN, CENTROID MAX, PEAK MIN, PEAK MEAN and PEAK MAX."}));
    t.emplace_back("ACIA",
                   QuerySet("ACIA? Query Inclusion Area.",
                            "Example: type ACIA? returns the inclusion width and height in pixels as H = w V = h.",
                            "ACIA Set Inclusion Area.",
                            {"Example: type ACIA;200,100; sets the inclusion area to 200 pixels wide and 100 pixels "
                             "high."}));
    t.emplace_back("ACIL", QuerySet("ACIL? Query Inclusion Location.",
                                    "Example: type ACIL? returns the inclusion centre in pixels as X = x Y = y.",
                                    "ACIL Set Inclusion Location.",
                                    {"Example: type ACIL;320,256; centres the inclusion area at pixel 320, 256."}));
    t.emplace_back("ACIO", QuerySet("ACIO? Query Inclusion On Off.", "Example: type ACIO? returns either ON or OFF.",
                                    "ACIO Set Inclusion On Off.", {"Example: type ACIO;ON; sets it ON."}));
    struct Info {
        const char* kw;
        const char* what;
        const char* example;
    };
    for (const Info& i : {Info{"TITL", "Title", "BEAM TEST 1"}, Info{"TISN", "Serial Number", "SN 1234"},
                          Info{"TIOP", "Operator", "JONES"}, Info{"TICM", "Comment", "AFTER ALIGNMENT"},
                          Info{"TIWS", "Work Station", "BENCH 3"}}) {
        std::string kw = i.kw, what = i.what;
        t.emplace_back(kw, QuerySet(kw + "? Query Test Info " + what + ".",
                                    "Example: type " + kw + "? returns the " + what + ", or NONE when there is none.",
                                    kw + " Set Test Info " + what + ".",
                                    {"Example: type " + kw + ";" + i.example + "; sets the " + what + " to " +
                                     i.example + "."}));
    }
    t.emplace_back("SCUA", QuerySet("SCUA? Query Units Spatial.", "Example: type SCUA? returns the spatial unit code.",
                                    "SCUA Set Units Spatial.",
                                    {"Example: type SCUA;MMRS; sets the spatial units to millimeters.",
                                     "The values are: UMRS MMRS CMRS MTRS INCS PIXS URDS MRDS RADS and DEGS."}));
    t.emplace_back("SCUL", QuerySet("SCUL? Query Units Position.",
                                    "Example: type SCUL? returns the position unit code.", "SCUL Set Units Position.",
                                    {"Example: type SCUL;MMRP; sets the position units to millimeters.",
                                     "The values are: UMRP MMRP CMRP MTRP INCP PIXP URDP MRDP RADP and DEGP."}));
    t.emplace_back("SCUP", QuerySet("SCUP? Query Units Power.", "Example: type SCUP? returns the power unit code.",
                                    "SCUP Set Units Power.",
                                    {"Example: type SCUP;PMWT; sets the power units to milli Watts.",
                                     "The values are: PUWT PMWT PWAT PKWT and PGWT. In pulsed mode use SCUE with PUJL "
                                     "PMJL PJUL PKJL and PGJL."}));
    t.emplace_back("SCUI", QuerySet("SCUI? Query Units Intensity.",
                                    "Example: type SCUI? returns the intensity unit code.", "SCUI Set Units Intensity.",
                                    {"Example: type SCUI;DIGI; sets the intensity units to digital counts.",
                                     "The values in CW mode are: UWCM MWCM WCM2 KWCM DIGI and PRCT; in pulsed mode: "
                                     "UJCM MJCM JCM2 KJCM DIGI and PRCT."}));
    t.emplace_back("SCUT", QuerySet("SCUT? Query Units Time.", "Example: type SCUT? returns the time unit code.",
                                    "SCUT Set Units Time.",
                                    {"Example: type SCUT;TSEC; sets the time units to seconds.",
                                     "The values are: MSEC TSEC and TMIN."}));
    t.emplace_back("SCSF", QuerySet("SCSF? Query Scale Factor.",
                                    "Example: type SCSF? returns the scale factor with 5 decimals, for example 1.00000.",
                                    "SCSF Set Scale Factor.",
                                    {"Example: type SCSF;2.5; sets the scale factor to 2.5."}));
    t.emplace_back("SCFL", QuerySet("SCFL? Query Focal Length.", "Example: type SCFL? returns the focal length in cm.",
                                    "SCFL Set Focal Length.",
                                    {"Example: type SCFL;50; sets the focal length to 50 cm."}));
    t.emplace_back("SCPC", QuerySet("SCPC? Query power Calibrate.",
                                    "Example: type SCPC? returns the power entered for the calibration.",
                                    "SCPC Set power Calibrate.",
                                    {"Example: type SCPC;1.5; calibrates the total power to 1.5 in the power units.",
                                     "In pulsed mode use SCEC to calibrate the energy."}));
    t.emplace_back("SCFA", QuerySet("SCFA? Query Fault Actions Beep/Stop/Save/Discard/TTL/SRQ.",
                                    "Example: type SCFA? returns the fault actions that are on.",
                                    "SCFA Set Fault Actions Beep/Stop/Save/Discard/TTL/SRQ.",
                                    {"Example: type SCFA;BEEP; switches the beep on; type SCFA;~BEEP; switches it off.",
                                     "The values are: BEEP, STOP, REVERSE BACKGROUND COLOR, IMAGE, SAVE, DISCARD and "
                                     "TTL PULSE, each with ~ in front to switch it off."}));
    t.emplace_back("SCBS", QuerySet("SCBS? Query Background Subtract On/Off Capture.",
                                    "Example: type SCBS? returns either ON or OFF.",
                                    "SCBS Set Background Subtract On/Off Capture.",
                                    {"Example: type SCBS;ON; sets it ON.",
                                     "Example: type SCBS;CAP; captures a new background map."}));
    t.emplace_back("SCBB", QuerySet("SCBB? Query Background Bias.",
                                    "Example: type SCBB? returns the background bias in digital levels.",
                                    "SCBB Set Background Bias.",
                                    {"Example: type SCBB;20; captures a new background map with a bias of 20; the "
                                     "bias must be above 0 and at most 1966."}));
    t.emplace_back("SCCS", QuerySet("SCCS? Query Capture Source cw/pulsed.", "Example: type SCCS? returns CW or PULSE.",
                                    "SCCS Set Capture Source cw/pulsed.",
                                    {"Example: type SCCS;PULSE; sets the capture source to pulsed."}));
    t.emplace_back("SCCT",
                   QuerySet("SCCT? Query Capture Trigger sync/async/auto,reprate/threshold.",
                            "Example: type SCCT? returns the trigger: ASYNC, SYNC with its rate, or AUTO with its "
                            "threshold.",
                            "SCCT Set Capture Trigger sync/async/auto,reprate/threshold.",
                            {"Example: type SCCT;ASYNC; sets the external trigger.",
                             "Example: type SCCT;SYNC 30; sets the sync trigger at a rate of 30.",
                             "Example: type SCCT;AUTO 50; sets the auto trigger at a threshold of 50.",
                             "The trigger can only be set in pulsed mode."}));
    t.emplace_back("SCCI", Lines{"SCCI? Query Capture interval Continuous/Time/Pulse,Time/PulseCt",
                                 "Example: type SCCI? returns the Capture interval.",
                                 "These are: CONT or TIME or PULSE or KEY or ONE SHOT.",
                                 "TIME is followed by TIME INTERVAL in Msecs, and PULSE is followed by PULSE COUNT.",
                                 "SCCI Set Capture interval Continuous/Time/Pulse,Time/PulseCt",
                                 "Example: type SCCI;CONT; sets the Capture interval to continuous.",
                                 "CONT, KEY, and ONESHOT are single parameter calls.",
                                 "TIME, and PULSE are two parameter calls. They need a follow on parameter.",
                                 "Example: type SCCI;TIME 1000; sets the Capture interval to a time value of 1000 "
                                 "msecs.",
                                 "Example: type SCCI;PULSE 4; sets the Capture interval to a pulse value of 4."});
    t.emplace_back("SCCR", QuerySet("SCCR? Query Capture Resolution Half/Full/Frame, FullArray = 0/1.",
                                    "Example: type SCCR? returns the resolution and the full-array flag, for example "
                                    "FULL,0.",
                                    "SCCR Set Capture Resolution Half/Full/Frame, FullArray = 0/1.",
                                    {"Example: type SCCR;FRAME,1; sets the resolution to FRAME with the full array."}));
    t.emplace_back("SCCP", QuerySet("SCCP? Query Capture Pan x,y.", "Example: type SCCP? returns the pan position x,y.",
                                    "SCCP Set Capture Pan x,y.",
                                    {"Example: type SCCP;100,50; pans the capture window to x 100 and y 50."}));
    t.emplace_back("SCYI", QuerySet("SCYI? Query Capture Y axis Invert.", "Example: type SCYI? returns either ON or OFF.",
                                    "SCYI Set Capture Y axis Invert.", {"Example: type SCYI;ON; inverts the Y axis."}));
    t.emplace_back("SCBZ", QuerySet("SCBZ? Query Buffer Size.",
                                    "Example: type SCBZ? returns the number of samples the buffer holds.",
                                    "SCBZ Set Buffer Size.",
                                    {"Example: type SCBZ;100; sets the buffer size to 100 samples."}));
    t.emplace_back("SCBL", QuerySet("SCBL? Query Buffer Location.",
                                    "Example: type SCBL? returns HD followed by the buffer folder.",
                                    "SCBL Set Buffer Location.",
                                    {"Example: type SCBL;HD,C:\\KESTROVA BUFFER; puts the buffer in that folder."}));
    t.emplace_back("SCBA", QuerySet("SCBA? Query Buffer Analysis Normal/Burst.",
                                    "Example: type SCBA? returns NORMAL ON, NORMAL OFF or BURST.",
                                    "SCBA Set Buffer Analysis Normal/Burst.",
                                    {"Example: type SCBA;NORMAL ON; analyses after each sample with the buffer "
                                     "wrapping.",
                                     "Example: type SCBA;BURST; analyses after all samples."}));
    t.emplace_back("TRM", Lines{"TRM queries and sets terminal mode for displaying image or profile data with a CRLF "
                                "after each 80 byte line.",
                                "Example: type TRM? returns the terminal mode state as ON or OFF.",
                                "Example: type TRM;ON ; displays image profile data with CRLF after each 80 byte "
                                "line.",
                                "Example: type TRM;OFF;  displays image profile data with CRLF after entire profile "
                                "is displayed."});
    t.emplace_back("CLIB", Lines{"CLIB clears the GUI image buffer.",
                                 "Example: type CLIB;ALL; clears the entire image buffer."});
}

struct HelpTable {
    Lines listing = MakeListing();
    std::vector<std::pair<std::string, Lines>> entries;
    std::map<std::string, size_t, std::less<>> index;
    Lines keywords;

    HelpTable() {
        for (const auto& c : kCalcs) AddCalculation(entries, c);
        AddOthers(entries);
        for (size_t i = 0; i < entries.size(); ++i) {
            index.emplace(entries[i].first, i);
            keywords.push_back(entries[i].first);
        }
    }
};

const HelpTable& Table() {
    static const HelpTable table;
    return table;
}

}  // namespace

const std::vector<std::string>& HelpAllLines() { return Table().listing; }

const std::vector<std::string>& HelpKeywords() { return Table().keywords; }

const std::vector<std::string>* HelpTopicLines(std::string_view keyword) {
    const HelpTable& t = Table();
    if (keyword == "ALL") return &t.listing;
    auto it = t.index.find(keyword);
    return it == t.index.end() ? nullptr : &t.entries[it->second].second;
}

void SendHelpLine(Remote::RemoteMode& remote, const std::string& line) {
    remote.link.EnsureLoaded();
    remote.link.WriteDataToComm(line);
}

void SendHelpAll(Remote::RemoteMode& remote) {
    for (const auto& line : HelpAllLines()) SendHelpLine(remote, line);
}

void SendHelpTopic(Remote::RemoteMode& remote, std::string_view keyword) {
    const std::vector<std::string>* lines = HelpTopicLines(keyword);
    if (!lines) {
        SendHelpLine(remote, Remote::ErrorText(Remote::Err::UnknownHelpTopic));
        return;
    }
    for (const auto& line : *lines) SendHelpLine(remote, line);
}

}  // namespace RemoteModeHelper
