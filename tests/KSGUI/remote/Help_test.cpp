// The help texts: the listing, the keyword table and its quoted topics, the
// error table, and the patterns of the calculation keywords.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HelpTexts.h"
#include "remote/ErrorReplies.h"
#include "remote/RemoteModeHelper.h"

namespace {

using RemoteModeHelper::HelpAllLines;
using RemoteModeHelper::HelpKeywords;
using RemoteModeHelper::HelpTopicLines;

// The order matters: the expected keyword table is built by walking these 26 codes, so a code
// moved here moves its whole block of keywords. The pattern test walks the same list.
const char* const kCodes[] = {"DV", "PX", "CR", "PR", "TP", "EA", "PD", "AD", "ED", "DW", "DD", "KE", "SD",
                              "EM", "EN", "EC", "GO", "GC", "GP", "GD", "GR", "PA", "AM", "AS", "AP", "IM"};

// Looks a topic up for a test and reports a missing one with its keyword. It hands back a
// reference, so the callers compare or index the stored lines without copying them.
const std::vector<std::string>& Topic(const std::string& keyword) {
    static const std::vector<std::string> none;
    const auto* lines = HelpTopicLines(keyword);
    // EXPECT and not ASSERT: the fatal form returns without a value, which only a void function
    // can do. The failure is recorded and the function carries on to its return.
    EXPECT_NE(lines, nullptr) << keyword;
    return lines ? *lines : none;
}

// Builds the expected table from a rule for the code keywords plus a fixed tail, then compares
// names and order in one step.
TEST(HelpTable, HoldsTheKeywordsInTableOrder) {
    std::vector<std::string> expected;
    for (const char* code : kCodes) {
        std::string c = code;
        // Each code gives one unbroken block. DV begins with ARDVO, ARDVP, ARDVU, ARDVV, goes on
        // to PFDVO, PFDVR, PFDVV and ends with SRDVM, SRDVN, SRDVX, SRDVS.
        for (const char* s : {"O", "P", "U", "V"}) expected.push_back("AR" + c + s);
        // ED alone has two more keywords, and they sit between its AR and PF groups. Eight codes
        // of 11 keywords come before it, so AREDF lands at index 88 + 4 = 92 and AREDL at 93.
        if (c == "ED") {
            expected.push_back("AREDF");
            expected.push_back("AREDL");
        }
        for (const char* s : {"O", "R", "V"}) expected.push_back("PF" + c + s);
        for (const char* s : {"M", "N", "X", "S"}) expected.push_back("SR" + c + s);
    }
    // 26 codes with 4 + 3 + 4 keywords make 286, and the two extra ones of ED bring it to 288. The
    // check is fatal so that a wrong expectation stops here and does not show up as a long table
    // difference.
    ASSERT_EQ(expected.size(), 288u);
    for (const char* k : {"BDIPH", "BDIPV", "BDRPH", "BDRPV", "BDGFH", "BDGFV", "BDIR",  "BDCL",  "FLCL", "FLCS",
                          "FLST",  "FLEI",  "FLSI",  "HELP",  "ERROR", "REPEAT", "CMODE", "SAMPLE", "ACCP", "ACCA",
                          "ACIP",  "ACRP",  "ACFP",  "ACAS",  "ACAZ",  "ACRL",  "ACIA",  "ACIL",  "ACIO", "TITL",
                          "TISN",  "TIOP",  "TICM",  "TIWS",  "SCUA",  "SCUL",  "SCUP",  "SCUI",  "SCUT", "SCSF",
                          "SCFL",  "SCPC",  "SCFA",  "SCBS",  "SCBB",  "SCCS",  "SCCT",  "SCCI",  "SCCR", "SCCP",
                          "SCYI",  "SCBZ",  "SCBL",  "SCBA",  "TRM",   "CLIB"})
        expected.push_back(k);
    // Vector equality covers order and duplicates as well as names, so a keyword added to the
    // table must be put at the same place in the expectation.
    EXPECT_EQ(HelpKeywords(), expected);
    // The 288 built keywords and the 56 fixed ones of the list above.
    EXPECT_EQ(HelpKeywords().size(), 344u);
    for (const auto& k : HelpKeywords()) {
        const auto& lines = Topic(k);
        EXPECT_GE(lines.size(), 1u) << k;
        // 36 is the length of the ERROR topic, so the longest topic allowed is the error table
        // itself. A longer topic needs this bound raised.
        EXPECT_LE(lines.size(), 36u) << k;
        // One entry is one line of text, so neither a CR nor an LF may be inside it. The listing
        // is not held to this: its first entry starts with CR LF, and ALL is not among the
        // keywords walked here.
        for (const auto& l : lines) EXPECT_EQ(l.find_first_of("\r\n"), std::string::npos) << k;
    }
    // Exact comparison: no other letter case, no trimming, no other names.
    for (const char* other : {"ardvo", "ARDVO ", "FLII", "TEO", "ARTEO", "QUIT", "*IDN?", "EURO", ""})
        EXPECT_EQ(HelpTopicLines(other), nullptr) << other;
    // The addresses are compared, not the contents: ALL must lead to the very vector that
    // HelpAllLines returns. It is found by lookup although the keyword table above does not hold
    // it.
    EXPECT_EQ(HelpTopicLines("ALL"), &HelpAllLines());
}

TEST(HelpTable, TheListingHasItsHundredAndThirtyLines) {
    const auto& l = HelpAllLines();
    // Fatal, because the lines below index up to 129 and would read past the end of a shorter
    // listing.
    ASSERT_EQ(l.size(), 130u);
    EXPECT_EQ(l[0], "\r\nHELP;ALL; Display all the commands: ");
    EXPECT_EQ(l[3], "REPEAT;LAST; replays the previous command.");
    // The prefix is 24 spaces and the ten characters of "XX can be ", 34 in all. Seven lines in a
    // row, 8 to 14, must share it; what follows the prefix is not looked at here.
    for (size_t i = 8; i <= 14; ++i) EXPECT_EQ(l[i].substr(0, 34), std::string(24, ' ') + "XX can be ") << i;
    EXPECT_EQ(l[28], "PFXXR? Query the Pass Fail Range for XX.");
    EXPECT_EQ(l[100], "SCBB? QueryBackground Bias");
    EXPECT_EQ(l[128], "*IDN? displays the same Release Version as in Help->About.");
    EXPECT_EQ(l[129], "CLIB clears the GUI image buffer.");
}

TEST(HelpTable, TheErrorTableHasItsThirtySixLines) {
    const auto& l = Topic("ERROR");
    // 36 counts lines of text, not codes, since one message takes two lines. It is fatal because
    // index 35 is read below.
    ASSERT_EQ(l.size(), 36u);
    EXPECT_EQ(l[0], "ERROR 001 means New Sample is greater than Current Sample.");
    EXPECT_EQ(l[7], "ERROR 008 means Save Images - Unable to obtain memory to save compressed images;");
    // The second half of the message for 008, indented by 28 spaces. Because of it and of gaps in
    // the numbering an index is no code: index 7 holds 008, index 11 holds 011 and index 35 holds
    // 038.
    EXPECT_EQ(l[8], std::string(28, ' ') + "-  Will save as uncompressed.");
    EXPECT_EQ(l[11], "ERROR 011 means Invalid Command.");
    EXPECT_EQ(l[26], "ERROR 026 BG Map; A/D Adjust necessary.");
    EXPECT_EQ(l[35], "ERROR 038 means unable to set Fluence Value.");
}

TEST(HelpTable, QuotedTopicsReadExactly) {
    struct Case {
        std::string keyword;
        std::vector<std::string> lines;
    } cases[] = {
        {"ARDVO",
         {"ARDVO? Query the On/Off status for Divergence.", "Example: type ARDVO? returns either ON or OFF.",
          "ARDVO  Sets the On/Off status for Divergence.", "Example: type ARDVO;OFF; sets it OFF.",
          "Example: type ARDVO;ON ; sets it ON."}},
        {"ARDVP",
         {"ARDVP? Query the Parameter Value for Divergence.", "Example: type ARDVP? returns this parameter value.",
          "ARDVP  Sets the Parameter Value for Divergence.", "Format is ARDVP;x.y; Where x.y is the value."}},
        {"ARPRP",
         {"ARPRP? Query the Parameter Value for Peak % Resp.",
          "Example: type ARPRP? returns ERROR 030. This can't be set.",
          "ARPRP  Sets the Parameter Value for Peak % Resp.", "This can't be set."}},
        {"ARDVU",
         {"ARDVU? Query the Units for Divergence.", "Example: type ARDVU? returns the Units value.",
          "ARDVU  Sets the units Value for Divergence.",
          "Example: type ARDVU;xxx; sets the value. xxx could be INCP for inches MMRP for Millimeters position ",
          "The values are: UMRP for Micrometers position CMRP for Centimeter position MTRP for Meters position ",
          " PIXP for Pixel position URDP for U Radians position MRDP for M Radians position RADP for radians "
          "position and DEGP for degrees position."}},
        {"ARPXV",
         {"ARPXV? Query the value for Query Peak.",
          "Example: type ARPXV? returns the Query Peak in polar coordinates."}},
        {"PFDVO",
         {"PFDVO? Query the pass/fail on/off status for Divergence.",
          "Example: type PFDVV? returns either ON or OFF.",
          "PFDVO  Sets the pass/fail On/Off status for Divergence.", "Example: type PFDVO;OFF; sets it OFF.",
          "Example: type PFDVO;ON ; sets it ON."}},
        {"PFDVR",
         {"PFDVR? Query the Pass Fail Range for Divergence.",
          "Example: type PFDVR? returns the Minimum Value followed by the Maximum Value for Pass/Fail on "
          "Divergence.",
          "PFDVR Set the Pass Fail Range for Divergence.",
          "Format is PFDVR;x.x,y.y; Where x.x is the minimum and y.y is the maximum."}},
        {"PFPXR",
         {"PFPXR? Query the Pass Fail Range for Query Peak.",
          "Example: type PFPXR? returns the Minimum X Center Coordinate followed by the Maximum X Center "
          "Coordinate.",
          "         separated by the Minimum Y Center Coordinate followed by the Maximum Y Center Coordinate.",
          "         separated by the Maximum Radius Coordinate.", "PFPXR Set the Pass Fail Range for Query Peak.",
          "Format is PFPXR;x.x,y.y,r.r; Where x.x is the center X, y.y is the Center Y, and r.r is the Maximum "
          "Radius."}},
        {"PFAMR",
         {"PFAMR? Query the Pass Fail Range for Aperture Uniformity Min, Mean, Max.",
          "Example: type PFAMR? returns the Minimum and Maximum Values for each Min, Mean and Max Row for "
          "Pass/Fail on Aperture Uniformity Min, Mean, Max.",
          "PFAMR Set the Pass Fail Range for Aperture Uniformity Min, Mean, Max.",
          "Format is PFAMR;a.a,b.b,c.c,d.d,e.e,f.f;",
          "Where a.a is the minimum and b.b is the maximum for MIN value.",
          "Where c.c is the minimum and d.d is the maximum for MEAN value.",
          "Where e.e is the minimum and f.f is the maximum for MAX value."}},
        {"PFKEV",
         {"PFKEV? Query the pass/fail value for Knife Edge.",
          "Example: type PFKEV? returns the Pass fail value Knife Edge as a PASS or a FAIL.",
          "In order to PASS, both the horizontal and vertical values have to be in the range."}},
        {"SRKEM",
         {"SRKEM? Query the statistics min value for Knife Edge.",
          "Example: type SRKEM? returns the statistics min horizontal and vertical values for Knife Edge."}},
        {"AREDF",
         {"AREDF? Query whether use Fluence for the clip level for Effective Diameter.",
          "Example: type AREDF? returns either ON or OFF.", "Example: type AREDF;OFF; sets it OFF.",
          "Example: type AREDF;ON; sets it ON."}},
        {"AREDL",
         {"AREDL? Query Fluence Value for Effective Diameter.", "Example: type AREDL? returns the value.",
          "Example: type AREDL;.12; sets it to .12 ."}},
        {"BDIR",
         {"BDIR? Query the Live Image Profile data for the specified image row.",
          "Example: type BDIR 12? returns the Image Profile Data for row 12.",
          "Example: type BDIR 120? returns the Image Profile Data for row 120."}},
        {"HELP",
         {"HELP displays all the commands and parameters. Use HELP;COMMAND; to display the command, its "
          "parameters, and an example of use for details on a specific command."}},
        {"REPEAT", {"REPEAT;LAST; replays the last command."}},
        {"CMODE",
         {"CMODE? Query the Capture Mode.", "Example: type CMODE? returns either RUN, STOP, or LIVE.",
          "CMODE;R; Set the Capture Mode to Run.", "CMODE;S; Set the Capture Mode to Stop.",
          "CMODE;L; Set the Capture Mode to Live."}},
        {"SAMPLE",
         {"SAMPLE? Query the Active Kestrova Sample.", "Example: type SAMPLE? returns the active sample number.",
          "SAMPLE;xxx; Set the Active Kestrova Sample.",
          "Example: type SAMPLE;4; sets the active sample number to 4."}},
        {"TRM",
         {"TRM queries and sets terminal mode for displaying image or profile data with a CRLF after each 80 byte "
          "line.",
          "Example: type TRM? returns the terminal mode state as ON or OFF.",
          "Example: type TRM;ON ; displays image profile data with CRLF after each 80 byte line.",
          "Example: type TRM;OFF;  displays image profile data with CRLF after entire profile is displayed."}},
        {"CLIB", {"CLIB clears the GUI image buffer.", "Example: type CLIB;ALL; clears the entire image buffer."}},
    };
    // Whole topics are compared, so an extra, missing or reordered line fails as well as a changed
    // word. The keyword is printed because all the cases share this one line.
    for (const auto& c : cases) EXPECT_EQ(Topic(c.keyword), c.lines) << c.keyword;
    // For the topics from here on only the length and a chosen line are checked in this test.
    EXPECT_EQ(Topic("FLST").size(), 3u);
    // The doubled backslashes are C++ escapes; the help text holds single ones.
    EXPECT_EQ(Topic("FLCL")[1],
              "Example: type FLCL;C:\\KESTROVA CONFIG\\USER32\\CONFIG.ATC; loads the configuration from that file "
              "into Kestrova.");
    EXPECT_EQ(Topic("ACAZ").size(), 8u);
    // A continuation of the line before it, which is why the text begins with a space. That space
    // is part of the comparison.
    EXPECT_EQ(Topic("ACAZ")[3],
              " OR EFF_DIAMETER, or D4_SIG_WIDTH, or D4_SIG_DIAM, or KNIFE_EDGE, or SLIT_DIAMETER, or "
              "ELLIPTICAL_AXES.");
    EXPECT_EQ(Topic("SCCI").size(), 10u);
    EXPECT_EQ(Topic("SCCI")[9], "Example: type SCCI;PULSE 4; sets the Capture interval to a pulse value of 4.");
}

TEST(HelpTable, TheListingTheErrorTableAndEveryTopicGivenInFullReadWordForWord) {
    // Here the tables are compared in full with the texts kept in HelpTexts.h, so a wording change
    // in a help text has to be made there too. The spot checks above then tell more quickly which
    // line went wrong.
    EXPECT_EQ(HelpAllLines(), helptexts::kListing);
    EXPECT_EQ(Topic("ERROR"), helptexts::kErrorTable);
    for (const auto& [keyword, lines] : helptexts::kQuotedTopics) EXPECT_EQ(Topic(keyword), lines) << keyword;
}

TEST(HelpTable, CalculationKeywordsFollowTheirPatterns) {
    // The codes whose P keyword takes a value, 11 of the 26. For the other 15 the topic must say
    // that the parameter can't be set.
    const std::set<std::string> settable = {"DV", "AD", "ED", "KE", "SD", "EM", "GO", "GC", "GP", "GD", "GR"};
    // The codes whose PFxxO topic gives the V keyword in its example. DV is one, so PFDVO must
    // show "PFDVV?", while PX is not and PFPXO must show "PFPXO?".
    const std::set<std::string> onOffV = {"DV", "CR", "PR", "EA", "PD", "AD", "DD"};
    for (const char* code : kCodes) {
        std::string c = code;
        // Every keyword begins with its own query line.
        for (const char* s : {"O", "P", "U", "V"}) EXPECT_EQ(Topic("AR" + c + s)[0].rfind("AR" + c + s + "? Query ", 0), 0u);
        // A search by rfind from position 0 can match only at the very start, so a result of 0
        // means that the line begins with the text. A match further in does not count.
        for (const char* s : {"O", "R", "V"}) EXPECT_EQ(Topic("PF" + c + s)[0].rfind("PF" + c + s + "? Query ", 0), 0u);
        for (const char* s : {"M", "N", "X", "S"})
            EXPECT_EQ(Topic("SR" + c + s)[0].rfind("SR" + c + s + "? Query the statistics ", 0), 0u);
        // Parameters: four lines for the settable ones, a refusal otherwise.
        const auto& p = Topic("AR" + c + "P");
        // Settable or not, the topic has four lines. The check is fatal, since p[1] and p[3] are
        // read next, and it ends the test for the remaining codes too.
        ASSERT_EQ(p.size(), 4u) << c;
        if (settable.count(c)) {
            EXPECT_EQ(p[3], "Format is AR" + c + "P;x.y; Where x.y is the value.");
        } else {
            // The search is case-sensitive and DW's topic writes the word as "Error", so it needs
            // its own spelling.
            std::string err = c == "DW" ? "Error 030" : "ERROR 030";
            // Only a part of the line is searched for, because the keyword's example stands before
            // it and more text may follow, as in "returns ERROR 030. This can't be set." for
            // ARPRP.
            EXPECT_NE(p[1].find("returns " + err + "."), std::string::npos) << c;
            EXPECT_EQ(p[3], "This can't be set.");
        }
        // The pass/fail switch's example names the V keyword for some codes.
        std::string example = "Example: type PF" + c + (onOffV.count(c) ? "V" : "O") + "? returns either ON or OFF.";
        EXPECT_EQ(Topic("PF" + c + "O")[1], example);
    }
    // From here to SRDVS come wordings that a common pattern would miss: an added "the", a small
    // "parameter", "mean values" in the plural, and the names of the two parts put before the
    // calculation's name.
    EXPECT_EQ(Topic("ARGOP")[0], "ARGOP? Query the Parameter Value for the Gaussian Fit Group.");
    EXPECT_EQ(Topic("ARASP")[0], "ARASP? Query the Parameter Value for the Sigma, RMS.");
    EXPECT_EQ(Topic("ARAPP")[0], "ARAPP? Query the parameter Value for % Power In Aper.");
    EXPECT_EQ(Topic("SRDWN")[0], "SRDWN? Query the statistics mean values for D4 Sigma Width.");
    EXPECT_EQ(Topic("SRKES")[0], "SRKES? Query the statistics sigma value horizontal and vertical values for Knife Edge.");
    EXPECT_EQ(Topic("SREMS")[0], "SREMS? Query the statistics sigma value Major Axis and Minor Axis values for "
                                 "Ellipticity Major, Minor.");
    EXPECT_EQ(Topic("SRASS")[0], "SRASS? Query the statistics sigma value Sigma and RMS values for Sigma, RMS.");
    EXPECT_EQ(Topic("SRDVS")[0], "SRDVS? Query the statistics sigma value for Divergence.");
    // Unit lists name the codes each calculation takes.
    auto joined = [](const std::vector<std::string>& lines) {
        // The lines are run together with nothing between them, so a unit is found on whichever
        // line of the topic it stands. A change in how the list is broken into lines does not fail
        // these checks.
        std::string s;
        for (const auto& l : lines) s += l;
        return s;
    };
    EXPECT_NE(joined(Topic("ARKEU")).find("MMRS for Millimeters spatial"), std::string::npos);
    EXPECT_NE(joined(Topic("ARTPU")).find("PMWT"), std::string::npos);
    EXPECT_NE(joined(Topic("AREAU")).find("AMMT"), std::string::npos);
    EXPECT_NE(joined(Topic("ARIMU")).find("UJCM"), std::string::npos);
    EXPECT_NE(joined(Topic("ARPRU")).find("UNIQ"), std::string::npos);
    EXPECT_NE(joined(Topic("ARENU")).find("DEGREES"), std::string::npos);
}

// The error replies: each text once, and each form a command sends that
// differs from the listed one stands beside a listed entry of its code.
TEST(ErrorReplies, OneTableOfCodesNamesAndTexts) {
    // Holds strings, so texts are told apart by their characters and not by their addresses.
    // "ERROR 3" and "ERROR 003" would count as two different texts.
    std::set<std::string> sent;
    std::set<int> listed;
    for (const Remote::ErrorReply& e : Remote::kErrorReplies) {
        EXPECT_TRUE(sent.insert(e.Sent).second) << e.Sent;
        // An entry with a meaning is a listed one, and a code may be listed once only. Entries
        // without a meaning are further forms sent for a code and may repeat it.
        if (e.Meaning) {
            EXPECT_TRUE(listed.insert(e.Code).second) << e.Code;
        }
    }
    // A second pass, because it needs the full set of listed codes: a further form may stand in
    // the table before the listed entry it belongs to.
    for (const Remote::ErrorReply& e : Remote::kErrorReplies) {
        // Code 0 has no listed entry to be matched with, so those texts are left out.
        if (e.Meaning || e.Code == 0) continue;
        // Codes 35 and 36 may be sent without being listed. Any other code without a listed entry
        // fails.
        const bool unlistedCode = e.Code == 35 || e.Code == 36;
        EXPECT_TRUE(unlistedCode || listed.count(e.Code)) << e.Sent;
    }
    // These replies are fixed to the character: the number of digits, the case of "Error" and the
    // leading space of the camera text all differ from the common form. A host that compares whole
    // replies would notice a change.
    EXPECT_STREQ(Remote::ErrorText(Remote::Err::PasswordRefused), "ERROR 3");
    EXPECT_STREQ(Remote::ErrorText(Remote::Err::ConfigFileTypeOnLoad), "Error 004");
    EXPECT_STREQ(Remote::ErrorText(Remote::Err::ObjectValue), "ERROR 0019");
    EXPECT_STREQ(Remote::ErrorText(Remote::Err::TooManyCameras), " ERROR: Exceeds number of cams");
    // The ERROR help topic is compared with this same table above, so the listing made from the
    // replies and the topic must agree line for line.
    EXPECT_EQ(Remote::ErrorListing(), helptexts::kErrorTable);
}

}  // namespace
