// The help text file: how its lines are read, and the file the program
// carries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "remote/RemoteHelpText.h"
#include "remote/RemoteModeHelper.h"

namespace {

using RemoteModeHelper::HelpText;
using RemoteModeHelper::ParseHelpText;

// Each case hands a whole file text to the parser and compares everything that comes back. A fault
// does not end the reading: the cases with one fault still expect the lines and sections after it.
TEST(HelpTextFile, ReadsSectionsLinesAndEscapes) {
    struct Case {
        const char* name;
        std::string text;
        // A list of pairs rather than a map, so that file order and repeated names can be checked.
        // "[A] x [A] y" must come back as two entries named A, not as one merged or replaced
        // entry, and count one fault.
        std::vector<std::pair<std::string, HelpText::Lines>> sections;
        // How many faults the text must give. Only the number is compared, so the wording of a
        // fault can change without breaking a case.
        size_t faults;
    };
    // Backslashes are doubled once more for C++: "end\\s\\s" is end\s\s in the file and reads as
    // "end" with two blanks, while "C:\\DIR" is C:\DIR, where \D is no known escape, so both
    // characters stay and one fault is counted. In "end\\\n" the file has a single backslash right
    // before the line end, which is kept and counted too. Text in front of the first section is
    // dropped with a fault, since it has no section to belong to.
    const Case cases[] = {
        {"sections in file order", "[B]\none\n[A]\ntwo\nthree\n", {{"B", {"one"}}, {"A", {"two", "three"}}}, 0},
        {"comments and empty lines are left out", "# note\n[A]\n\n# more\nline\n\n", {{"A", {"line"}}}, 0},
        {"escapes", "[A]\n\\r\\nstart\nend\\s\\s\nC:\\\\DIR\\\\FILE\n",
         {{"A", {"\r\nstart", "end  ", "C:\\DIR\\FILE"}}}, 0},
        {"spaces inside and in front stay", "[A]\n   x  y\n", {{"A", {"   x  y"}}}, 0},
        {"CR LF line ends read the same", "[A]\r\none\r\n[B]\r\ntwo\r\n", {{"A", {"one"}}, {"B", {"two"}}}, 0},
        {"no line end at the end", "[A]\nlast", {{"A", {"last"}}}, 0},
        {"an empty section", "[ERROR]\n[A]\nx\n", {{"ERROR", {}}, {"A", {"x"}}}, 0},
        {"an unknown escape is kept as written", "[A]\nC:\\DIR\n", {{"A", {"C:\\DIR"}}}, 1},
        {"a backslash at the end of a line", "[A]\nend\\\n", {{"A", {"end\\"}}}, 1},
        {"text before any section", "stray\n[A]\nx\n", {{"A", {"x"}}}, 1},
        {"a section twice", "[A]\nx\n[A]\ny\n", {{"A", {"x"}}, {"A", {"y"}}}, 1},
        {"brackets alone are a line", "[A]\n[]\n", {{"A", {"[]"}}}, 0},
    };
    for (const Case& c : cases) {
        // The checks below run once for each case from the same lines, so the name is what tells a
        // failing case from the others. They are EXPECTs, so the remaining cases still run.
        SCOPED_TRACE(c.name);
        const HelpText help = ParseHelpText(c.text);
        EXPECT_EQ(help.Sections, c.sections);
        EXPECT_EQ(help.Faults.size(), c.faults);
    }
}

// Checks the real help text with the same parser, so a slip in an edit of that text, such as a
// mistyped escape or a section given twice, fails here.
TEST(HelpTextFile, TheProgramsFileReadsWithoutFaults) {
    const HelpText help = ParseHelpText(RemoteModeHelper::HelpTextFile());
    // Compared with an empty list instead of asking for empty(), so that a failure prints the
    // faults themselves.
    EXPECT_EQ(help.Faults, std::vector<std::string>{});
    // Find answers with a pointer, null for a name that has no section. The ASSERT ends the test
    // before the next line would dereference a null.
    ASSERT_NE(help.Find("ALL"), nullptr);
    EXPECT_EQ(*help.Find("ALL"), RemoteModeHelper::HelpAllLines());
    // The error topic's lines come from the table of errors, not the file.
    ASSERT_NE(help.Find("ERROR"), nullptr);
    // An empty section is not the same as a missing one: ERROR must be found, yet hold no lines.
    // Lines added under it in the file would fail here.
    EXPECT_TRUE(help.Find("ERROR")->empty());
    // ARDVO is a help topic, but it must not have a section of its own in the file; a lookup of
    // such a name gives null, not an empty list.
    EXPECT_EQ(help.Find("ARDVO"), nullptr);
}

}  // namespace
