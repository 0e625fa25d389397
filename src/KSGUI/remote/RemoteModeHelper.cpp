/*
 * Builds the help table and sends its lines to the host. On the first lookup Table makes the one
 * HelpTable: it parses the help text, lets AddCalculation turn each row of kCalcs into a block of
 * keywords, then appends the sections whose keywords are not yet present. The line makers only
 * build text and choose their wording by a row's shape, units and code. The lookups hand out
 * references or pointers into that one table, and the senders write it line by line through the
 * link.
 */
#include "remote/RemoteModeHelper.h"

#include <algorithm>
#include <map>

#include "remote/ErrorReplies.h"
#include "remote/RemoteHelpText.h"
#include "remote/RemoteMode.h"

namespace RemoteModeHelper {
namespace {

using Lines = std::vector<std::string>;

// ---- The calculation keywords --------------------------------------------
// The fixed texts (the listing and the other keywords) come from the help
// text file; the lines of each calculation are made here from its row.

// What the value of a calculation looks like.
enum class Shape { Scalar, Position, PairHV, PairAxes, PairSigma, Triple };
// The unit codes a calculation takes.
enum class Units { Position, Spatial, Power, Area, PowerDensity, Density, Fixed };

// One row drives all keywords of a calculation. The code stands between a two-letter prefix and a
// last letter, so DV gives ARDVO, PFDVR and SRDVM; the name goes into the texts as written.
struct Calc {
    // Has to be two letters: OnOffLines cuts the keyword after four characters to change its last
    // letter.
    const char* code;
    const char* name;
    Shape shape;
    Units units;
    const char* fixedUnit;  // for Units::Fixed
    // False makes ParameterLines describe the parameter keyword as one that answers with error 030
    // and can't be set.
    bool settableParameter;
    bool onOffExampleEndsInV;  // the on/off example names the V keyword
};

// The row order is the keyword order of the table, since HelpTable walks the rows from top to
// bottom. Each of the 26 rows gives eleven keywords: four with AR, three with PF and four with SR.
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

// These five rows share one subject in ParameterLines, "the Gaussian Fit Group", so ARGOP and
// ARGDP describe the same parameter; their other texts keep the row's own name.
bool IsGaussianGroup(const Calc& c) {
    std::string code = c.code;
    return code == "GO" || code == "GC" || code == "GP" || code == "GD" || code == "GR";
}

// "horizontal and vertical", "Major Axis and Minor Axis", "Sigma and RMS".
std::string PairWords(Shape s) {
    // Meant for the three pair shapes; any other shape would also get the default words, so
    // callers handle Scalar, Position and Triple before they ask. RangeLines splits the result at
    // " and ", so each text must keep that separator.
    switch (s) {
        case Shape::PairAxes: return "Major Axis and Minor Axis";
        case Shape::PairSigma: return "Sigma and RMS";
        default: return "horizontal and vertical";
    }
}

// Serves both the AR and the PF on/off keywords; passFail only changes the wording of the query
// and set lines.
Lines OnOffLines(const std::string& kw, const std::string& name, bool passFail, bool exampleEndsInV) {
    // Swaps the last letter in the query example: PFDVO is cut to PFDV and becomes PFDVV. The OFF
    // and ON examples below keep the real keyword.
    std::string ex = exampleEndsInV ? kw.substr(0, 4) + "V" : kw;
    return {
        kw + "? Query the " + (passFail ? "pass/fail on/off" : "On/Off") + " status for " + name + ".",
        "Example: type " + ex + "? returns either ON or OFF.",
        kw + "  Sets the " + (passFail ? "pass/fail On/Off" : "On/Off") + " status for " + name + ".",
        "Example: type " + kw + ";OFF; sets it OFF.",
        "Example: type " + kw + ";ON ; sets it ON.",
    };
}

// A settable row gets a query, an example, a set line and a format line; any other row gets the
// error example and the note that it can't be set. A few codes have wording of their own, picked
// by comparing the code.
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
        // The DW text differs from the others only in letter case, so a host that compares help
        // lines exactly sees this spelling.
        std::string err = std::string(c.code) == "DW" ? "Error 030" : "ERROR 030";
        l.push_back("Example: type " + kw + "? returns " + err + ". This can't be set.");
        l.push_back(kw + "  Sets the " + value + " for " + subject + ".");
        l.push_back("This can't be set.");
    }
    return l;
}

// Three common lines come first, then the unit codes that fit the row's units. The codes are
// written out in these texts, so a change to the accepted codes has to be made here as well.
Lines UnitLines(const Calc& c) {
    std::string kw = std::string("AR") + c.code + "U";
    Lines l{
        kw + "? Query the Units for " + c.name + ".",
        "Example: type " + kw + "? returns the Units value.",
        kw + "  Sets the units Value for " + c.name + ".",
    };
    // Starts only the first line of codes; the lines after it carry on the list without the
    // keyword.
    std::string ex = "Example: type " + kw + ";xxx; sets the value. xxx could be ";
    // Position and spatial units share their codes except for the last letter: 'P' gives INCP and
    // MMRP, 'S' gives INCS and MMRS. The spaces at the line ends and starts are part of the text
    // sent.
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
        // The only case that reads fixedUnit. For PR the line says the units are fixed as PERCENT
        // and shows ARPRU;UNIQ; as the way to keep them.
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
    // Has a case for every Shape and no default; a new shape without a case here would leave the
    // text empty and the example would end in "returns .".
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

// The number of limits follows the shape: two for a scalar, three for a position (center X, center
// Y, radius), four for a pair and six for a triple. The format line has to list them in the same
// order as the query example.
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
        // Takes the three pair shapes, which differ only in the names of their two halves.
        default: {
            std::string words = PairWords(c.shape);
            // Splits the pair's words at " and ", which is five characters long: "Major Axis and
            // Minor Axis" gives "Major Axis" and "Minor Axis".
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
    // A scalar needs no third line; the other shapes add what must hold for a PASS, since they
    // have more than one value to judge.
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

// The letter is the last one of the keyword and picks the statistic: M min, N mean, X max.
// Whatever else is passed reads as sigma, so a new letter needs its own branch.
Lines StatisticLines(const Calc& c, char letter) {
    std::string kw = std::string("SR") + c.code + letter;
    std::string code = c.code;
    std::string stat = letter == 'M' ? "min" : letter == 'N' ? "mean" : letter == 'X' ? "max" : "sigma";
    std::string first = kw + "? Query the statistics " + stat + " value";
    // Gives "mean values" for DW alone; the other rows keep the singular in this line.
    if (letter == 'N' && code == "DW") first += "s";
    // Only the sigma line names the two halves of a pair, and DW is left out even there. The
    // example line below names them for every pair and letter.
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

// Appends the keywords of one row in the order the host sees them: on/off, parameter, units and
// value, then the three pass/fail keywords, then the four statistics. Moving a line here changes
// the order of HelpKeywords.
void AddCalculation(std::vector<std::pair<std::string, Lines>>& table, const Calc& c, const HelpText& text) {
    std::string ar = std::string("AR") + c.code;
    std::string pf = std::string("PF") + c.code;
    std::string sr = std::string("SR") + c.code;
    table.emplace_back(ar + "O", OnOffLines(ar + "O", c.name, false, false));
    table.emplace_back(ar + "P", ParameterLines(c));
    table.emplace_back(ar + "U", UnitLines(c));
    table.emplace_back(ar + "V", ValueLines(c));
    // The fluence settings of the effective diameter: fixed texts.
    if (std::string(c.code) == "ED")
        for (const char* keyword : {"AREDF", "AREDL"})
            if (const Lines* lines = text.Find(keyword)) table.emplace_back(keyword, *lines);
    table.emplace_back(pf + "O", OnOffLines(pf + "O", c.name, true, c.onOffExampleEndsInV));
    table.emplace_back(pf + "R", RangeLines(c));
    table.emplace_back(pf + "V", VerdictLines(c));
    // The order is min, mean, max, sigma, so DV ends with SRDVM, SRDVN, SRDVX and SRDVS.
    for (char letter : {'M', 'N', 'X', 'S'}) table.emplace_back(sr + letter, StatisticLines(c, letter));
}

// The keywords in the order HELP;ALL; gives them: those of the calculations,
// then the others in the order of the help text file.
struct HelpTable {
    // The lines of the "ALL" section, kept apart from the entries so that "ALL" never shows up as
    // a keyword.
    Lines listing;
    std::vector<std::pair<std::string, Lines>> entries;
    // Maps a keyword to its position in entries. The transparent comparison lets HelpTopicLines
    // look up a string_view without making a string first.
    std::map<std::string, size_t, std::less<>> index;
    // The same names in the same order as entries, kept as a plain list so that HelpKeywords can
    // return a reference.
    Lines keywords;

    // The steps depend on each other: the calculations go in first so that they win over a section
    // of the same name, and the index is made last, when the positions are final. The parsed text
    // is local, so the lines are copied out of it.
    HelpTable() {
        const HelpText text = ParseHelpText(HelpTextFile());
        if (const Lines* all = text.Find("ALL")) listing = *all;
        for (const auto& c : kCalcs) AddCalculation(entries, c, text);
        for (const auto& [keyword, lines] : text.Sections) {
            // Also drops a second section of the same name, so the first one in the file counts,
            // as it does in Find.
            if (keyword == "ALL" || Taken(keyword)) continue;
            // The error topic reads the one table of errors.
            entries.emplace_back(keyword, keyword == "ERROR" ? Remote::ErrorListing() : lines);
        }
        for (size_t i = 0; i < entries.size(); ++i) {
            index.emplace(entries[i].first, i);
            keywords.push_back(entries[i].first);
        }
    }

    // Searches the entries themselves because the index is still empty while the sections are
    // being added.
    bool Taken(const std::string& keyword) const {
        return std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.first == keyword; });
    }
};

// Built on the first call and kept until the program ends, so what the lookups return stays valid.
// The table is const after that, and every caller reads the same one.
const HelpTable& Table() {
    static const HelpTable table;
    return table;
}

}  // namespace

const std::vector<std::string>& HelpAllLines() { return Table().listing; }

const std::vector<std::string>& HelpKeywords() { return Table().keywords; }

// The pointer leads into the shared table and must not be freed. A keyword whose section holds no
// lines gives an empty list, not null, so null means only that the keyword is unknown.
const std::vector<std::string>* HelpTopicLines(std::string_view keyword) {
    const HelpTable& t = Table();
    // Has to be asked apart from the index, because the constructor leaves "ALL" out of the
    // entries.
    if (keyword == "ALL") return &t.listing;
    auto it = t.index.find(keyword);
    return it == t.index.end() ? nullptr : &t.entries[it->second].second;
}

// EnsureLoaded comes before every write, so a single line, such as the error reply, can be sent
// without any call made beforehand.
void SendHelpLine(Remote::RemoteMode& remote, const std::string& line) {
    remote.link.EnsureLoaded();
    remote.link.WriteDataToComm(line);
}

void SendHelpAll(Remote::RemoteMode& remote) {
    for (const auto& line : HelpAllLines()) SendHelpLine(remote, line);
}

// An unknown keyword is answered with one error line, so the host still gets a reply. A known
// keyword with an empty list sends nothing.
void SendHelpTopic(Remote::RemoteMode& remote, std::string_view keyword) {
    const std::vector<std::string>* lines = HelpTopicLines(keyword);
    if (!lines) {
        SendHelpLine(remote, Remote::ErrorText(Remote::Err::UnknownHelpTopic));
        return;
    }
    for (const auto& line : *lines) SendHelpLine(remote, line);
}

}  // namespace RemoteModeHelper
