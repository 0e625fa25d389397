// Text between the program and the widgets: Windows-1252 texts of records
// and settings, UTF-8 texts of the system (file names, messages), bytes
// neither can read, and typed characters a file cannot hold.
#include <gtest/gtest.h>

#include <string>

#include "core/Codepage.h"
#include "core/forms/FormHelpers.h"

namespace {

// Picks the decoder for a case, both on the widget side and in Codepage, so the two sides are
// compared on the same route.
enum class Road { Cp1252, Utf8 };

// Each case is decoded twice: through the forms helpers to a wxString and back, and directly
// through Codepage. Both results must equal the same expected UTF-8, so the two implementations
// cannot drift apart unnoticed.
TEST(ScreenText, EveryTextReachesTheScreenAndNothingReadsAsEmpty) {
    // U+FFFD in UTF-8. Invalid UTF-8 gives one of these for each refused byte, not one for each
    // sequence: the surrogate ED A0 80 shows three, and the cut sequence E2 82 shows two.
    const std::string replacement = "\xEF\xBF\xBD";
    const struct {
        const char* what;
        std::string bytes;
        Road road;
        std::string shown;  // UTF-8 of what the widget gets
    } cases[] = {
        {"plain text", "Beam 7", Road::Cp1252, "Beam 7"},
        {"the euro sign of Windows-1252", "\x80", Road::Cp1252, "\xE2\x82\xAC"},
        {"accented letters of Windows-1252", "M\xFC\xDF", Road::Cp1252, "M\xC3\xBC\xC3\x9F"},
        {"curly quotes and the trade mark", "\x93x\x94\x99", Road::Cp1252, "\xE2\x80\x9Cx\xE2\x80\x9D\xE2\x84\xA2"},
        {"a byte Windows-1252 leaves unused", "A\x81" "B", Road::Cp1252, "A" + replacement + "B"},
        {"a file name in UTF-8", "M\xC3\xBC\xC3\x9F.ATS", Road::Utf8, "M\xC3\xBC\xC3\x9F.ATS"},
        {"a character outside Latin-1", "\xCE\xA9" "9", Road::Utf8, "\xCE\xA9" "9"},
        {"a character beyond 16 bits", "\xF0\x9F\x98\x80", Road::Utf8, "\xF0\x9F\x98\x80"},
        {"a Latin-1 byte in a message", "exposur\xE9 = 1", Road::Utf8, "exposur" + replacement + " = 1"},
        {"a cut sequence at the end", "x\xE2\x82", Road::Utf8, "x" + replacement + replacement},
        {"a stray continuation byte", "\xBFok", Road::Utf8, replacement + "ok"},
        {"an overlong form", "\xC0\xAF", Road::Utf8, replacement + replacement},
        {"a surrogate", "\xED\xA0\x80", Road::Utf8, replacement + replacement + replacement},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", Road::Utf8, replacement + replacement + replacement + replacement},
        {"a replacement character itself", replacement, Road::Utf8, replacement},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const wxString shown = c.road == Road::Cp1252 ? forms::FromCp1252(c.bytes) : forms::FromUtf8(c.bytes);
        EXPECT_EQ(forms::ToUtf8(shown), c.shown);
        const std::string logic =
            c.road == Road::Cp1252 ? Codepage::Cp1252ToUtf8(c.bytes) : Codepage::ValidUtf8(c.bytes);
        EXPECT_EQ(logic, c.shown) << "the program's texts take the road the widgets take";
    }
}

// Storing replaces each character that Windows-1252 lacks with one '?', whatever its length in
// UTF-8: the four bytes F0 9F 98 80 become a single '?'.
TEST(ScreenText, TypedTextIsStoredAsWindows1252AndWhatItCannotHoldIsNamed) {
    const struct {
        const char* what;
        std::string typed;   // UTF-8
        std::string stored;  // Windows-1252
        // The lacking characters, without repeats and in order of first appearance. Typing CE A9
        // twice, then CE BB and the euro sign stores three '?' and 80, but lists only CE A9 and CE
        // BB.
        std::string unheld;  // UTF-8
    } cases[] = {
        {"plain text", "Beam 7", "Beam 7", ""},
        {"the euro sign", "\xE2\x82\xAC", "\x80", ""},
        {"accented letters", "M\xC3\xBC\xC3\x9F", "M\xFC\xDF", ""},
        {"a letter Windows-1252 lacks before a digit", "\xCE\xA9" "9", "?9", "\xCE\xA9"},
        {"a letter Windows-1252 lacks in a word", "\xCE\xA9mega", "?mega", "\xCE\xA9"},
        {"each lacking character named once", "\xCE\xA9\xCE\xA9\xCE\xBB\xE2\x82\xAC", "???\x80", "\xCE\xA9\xCE\xBB"},
        {"a character beyond 16 bits", "a\xF0\x9F\x98\x80", "a?", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Codepage::Cp1252Text box = forms::ToCp1252(wxString::FromUTF8(c.typed.c_str(), c.typed.size()));
        EXPECT_EQ(box.Text, c.stored);
        EXPECT_EQ(box.Unheld, c.unheld);
        // The round trip can only be expected when nothing was replaced, because a stored '?' no
        // longer tells which character was typed.
        if (c.unheld.empty()) {
            EXPECT_EQ(forms::ToUtf8(forms::FromCp1252(box.Text)), c.typed) << "shown as typed";
        }
    }
    // Bytes that are not UTF-8 cannot be stored as what they were meant to be either.
    const Codepage::Cp1252Text bad = Codepage::Utf8ToCp1252("exposur\xE9");
    // The lone E9 is stored as one '?' and reported as U+FFFD, since there is no decoded character
    // to name.
    EXPECT_EQ(bad.Text, "exposur?");
    EXPECT_EQ(bad.Unheld, "\xEF\xBF\xBD");
    // The message separates the listed characters with spaces, although Unheld holds them without
    // any.
    EXPECT_EQ(Codepage::UnheldMessage("\xCE\xA9\xCE\xBB"),
              "These characters cannot be stored: \xCE\xA9 \xCE\xBB\r\nPlease replace or remove them.");
}

}  // namespace
