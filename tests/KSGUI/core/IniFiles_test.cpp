// Typed settings reads and writes: ranges, defaults, switches, lists, the
// heading line and the bytes a write leaves behind.
#include <gtest/gtest.h>

#include <charconv>
#include <functional>
#include <optional>

#include "TestFiles.h"
#include "core/IniFiles.h"

namespace {

using testfiles::Get;
using testfiles::Put;

// Runs the IniFiles readers and writers on real files in a temporary folder and compares both what
// a call returns and the exact bytes on disk. The main test is a table: a row gives the bytes to
// start from, a call to make, its result as text and the bytes expected afterwards, and one loop
// plays the rows. Stored and kOther supply starting files, while Show and Rect turn results of
// different types into text so that a single table can hold them. Two shorter tests write values
// and read them back through the same file.
std::string Stored(const std::string& value) { return "[S]\r\nk=" + value + "\r\n"; }

// The type a call returns picks the overload. A switch that is read shows as True or False, while
// the write calls show as 1 or 0, because they report success as a number and not as a bool.
std::string Show(bool v) { return v ? "True" : "False"; }
std::string Show(int32_t v) { return std::to_string(v); }
std::string Show(int16_t v) { return std::to_string(v); }
// to_chars gives the shortest text that reads back as the same float and ignores the locale, so
// the table can expect plain texts such as "12" and "-12.5".
std::string Show(float v) {
    char buf[32];
    // to_chars writes no terminating null, so the string is built from the start of the buffer to
    // the returned end pointer. The 32 bytes are more than the shortest text of a float needs.
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// The four numbers are this function's own copies, which ReadWindowRect changes through
// references. It overwrites just the fields it can read, so a 1, 2, 3 or 4 still in its place in
// the result marks a field that was left alone.
std::string Rect(const std::string& file, int32_t a = 1, int32_t b = 2, int32_t c = 3, int32_t d = 4) {
    IniFiles::ReadWindowRect("S", "k", a, b, c, d, file);
    return std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," + std::to_string(d);
}

struct Case {
    // Shown by SCOPED_TRACE when a check fails, so it should be enough to find the row.
    const char* what;
    std::optional<std::string> before;  // the file's bytes; none: no file
    // Gets the path, not the contents, so a row can also aim at a path next to it: f + ".none" is
    // a file that does not exist, and f + ".d/x.ini" lies in a folder that does not exist.
    std::function<std::string(const std::string& file)> act;
    std::string result;
    // Refused writes rely on this too. A value with a line break would add lines of its own, even
    // a second [T] heading, so WriteString returns 0 and the old bytes have to be there still.
    std::optional<std::string> after;  // none: the file is left exactly as it was
};

// Holds what a rewrite could easily lose: a comment line, blanks around "=" and at a line's end,
// an empty line and a second section. The write rows expect all of it back apart from the line
// they change. Names match without regard to case, and a write keeps the spelling in the file:
// writing "K" turns k=off into k=on.
const std::string kOther = "; settings\r\n[S]\r\nother = 1 \r\nk=off\r\n\r\n[T]\r\nx=2\r\n";

// A missing key or file gives the default, and so does a number outside the range. The default
// itself is not tested: 50 comes back for a range of 1 to 10. Equal bounds, such as 0, 0 or 3, 3,
// switch the range test off. A 16-bit read wraps before that test: 40000 becomes 40000 - 65536 =
// -25536, which is below 1 and so gives the default 5. A 32-bit read does not wrap; 3000000000
// stops at 2147483647.
TEST(IniFiles, EdgeCases) {
    using namespace IniFiles;
    // Text without a number reads as 0, so "abc" gives 0 when there is no range and the default
    // when 0 lies outside it. For singles a comma makes the whole text count: "1,5" is 1.5, but
    // "12,5 mm" gives the default 2.5, not 12. Lists are cut at the commas and the last part goes
    // to the fourth field, so a lone "7" sets d and leaves the others. A part that is empty, not a
    // number or too wide for 32 bits leaves its field as it was.
    const Case cases[] = {
        // Switches.
        {"switch ON", Stored("ON"), [](auto& f) { return Show(ReadOnOff("S", "k", false, f)); }, "True", {}},
        {"switch On", Stored("On"), [](auto& f) { return Show(ReadOnOff("S", "k", false, f)); }, "True", {}},
        {"switch ' ON '", Stored(" ON "), [](auto& f) { return Show(ReadOnOff("s", "K", false, f)); }, "True", {}},
        {"switch yes", Stored("yes"), [](auto& f) { return Show(ReadOnOff("S", "k", true, f)); }, "False", {}},
        {"switch 1", Stored("1"), [](auto& f) { return Show(ReadOnOff("S", "k", true, f)); }, "False", {}},
        {"switch true", Stored("true"), [](auto& f) { return Show(ReadOnOff("S", "k", true, f)); }, "False", {}},
        {"switch empty", Stored(""), [](auto& f) { return Show(ReadOnOff("S", "k", true, f)); }, "False", {}},
        {"switch onx", Stored("onx"), [](auto& f) { return Show(ReadOnOff("S", "k", true, f)); }, "False", {}},
        {"switch missing, default on", Stored("on"), [](auto& f) { return Show(ReadOnOff("S", "x", true, f)); },
         "True", {}},
        {"switch missing, default off", Stored("on"), [](auto& f) { return Show(ReadOnOff("S", "x", false, f)); },
         "False", {}},
        {"switch, no file", std::nullopt, [](auto& f) { return Show(ReadOnOff("S", "k", true, f)); }, "True", {}},

        // 16-bit integers, range 1..10, default 5.
        {"int 0 below range", Stored("0"), [](auto& f) { return Show(ReadInteger("S", "k", 5, f, 1, 10)); }, "5", {}},
        {"int 1", Stored("1"), [](auto& f) { return Show(ReadInteger("S", "k", 5, f, 1, 10)); }, "1", {}},
        {"int 10", Stored("10"), [](auto& f) { return Show(ReadInteger("S", "k", 5, f, 1, 10)); }, "10", {}},
        {"int 11 above range", Stored("11"), [](auto& f) { return Show(ReadInteger("S", "k", 5, f, 1, 10)); }, "5",
         {}},
        {"int abc", Stored("abc"), [](auto& f) { return Show(ReadInteger("S", "k", 5, f, 1, 10)); }, "5", {}},
        {"int empty", Stored(""), [](auto& f) { return Show(ReadInteger("S", "k", 5, f, 1, 10)); }, "5", {}},
        {"int leading number", Stored("7 apples"), [](auto& f) { return Show(ReadInteger("S", "k", 5, f, 1, 10)); },
         "7", {}},
        {"int missing", Stored("3"), [](auto& f) { return Show(ReadInteger("S", "x", 5, f, 1, 10)); }, "5", {}},
        {"int default not range-tested", Stored("20"),
         [](auto& f) { return Show(ReadInteger("S", "k", 50, f, 1, 10)); }, "50", {}},
        {"int 40000 wraps to 16 bits", Stored("40000"),
         [](auto& f) { return Show(ReadInteger("S", "k", 5, f, 0, 0)); }, "-25536", {}},
        {"int 40000 wraps, then out of range", Stored("40000"),
         [](auto& f) { return Show(ReadInteger("S", "k", 5, f, 1, 10)); }, "5", {}},
        {"int 65536 wraps to 0", Stored("65536"), [](auto& f) { return Show(ReadInteger("S", "k", 5, f, 0, 0)); },
         "0", {}},
        {"int abc without range", Stored("abc"), [](auto& f) { return Show(ReadInteger("S", "k", 5, f, 0, 0)); },
         "0", {}},
        {"int min = max = 3 is no range", Stored("99"),
         [](auto& f) { return Show(ReadInteger("S", "k", 5, f, 3, 3)); }, "99", {}},
        {"int negative", Stored("-5"), [](auto& f) { return Show(ReadInteger("S", "k", 5, f, -10, 10)); }, "-5", {}},

        // 32-bit integers, range -100..100000, default 1.
        {"long top of range", Stored("100000"),
         [](auto& f) { return Show(ReadLong("S", "k", 1, f, -100, 100000)); }, "100000", {}},
        {"long above range", Stored("100001"),
         [](auto& f) { return Show(ReadLong("S", "k", 1, f, -100, 100000)); }, "1", {}},
        {"long below range", Stored("-101"), [](auto& f) { return Show(ReadLong("S", "k", 1, f, -100, 100000)); },
         "1", {}},
        {"long no 16-bit wrap", Stored("40000"), [](auto& f) { return Show(ReadLong("S", "k", 1, f, 0, 0)); },
         "40000", {}},
        {"long beyond 32 bits saturates", Stored("3000000000"),
         [](auto& f) { return Show(ReadLong("S", "k", 1, f, 0, 0)); }, "2147483647", {}},
        {"long beyond 32 bits is out of range", Stored("4294967297"),
         [](auto& f) { return Show(ReadLong("S", "k", 1, f, -100, 100000)); }, "1", {}},
        {"long lowest", Stored("-2147483648"), [](auto& f) { return Show(ReadLong("S", "k", 1, f, 0, 0)); },
         "-2147483648", {}},

        // Singles, range 0..10 or none, default 2.5.
        {"single 1.5", Stored("1.5"), [](auto& f) { return Show(ReadSingle("S", "k", 2.5f, f, 0, 10)); }, "1.5", {}},
        {"single 1,5", Stored("1,5"), [](auto& f) { return Show(ReadSingle("S", "k", 2.5f, f, 0, 10)); }, "1.5", {}},
        {"single 12 mm", Stored("12 mm"), [](auto& f) { return Show(ReadSingle("S", "k", 2.5f, f, 0, 0)); }, "12",
         {}},
        {"single 12 mm out of range", Stored("12 mm"),
         [](auto& f) { return Show(ReadSingle("S", "k", 2.5f, f, 0, 10)); }, "2.5", {}},
        {"single abc", Stored("abc"), [](auto& f) { return Show(ReadSingle("S", "k", 2.5f, f, 0, 0)); }, "0", {}},
        {"single abc in range 1..10", Stored("abc"),
         [](auto& f) { return Show(ReadSingle("S", "k", 2.5f, f, 1, 10)); }, "2.5", {}},
        {"single exponent", Stored(" -1.25E1 "), [](auto& f) { return Show(ReadSingle("S", "k", 2.5f, f, 0, 0)); },
         "-12.5", {}},
        {"single blanks inside skipped", Stored("1 2"),
         [](auto& f) { return Show(ReadSingle("S", "k", 2.5f, f, 0, 0)); }, "12", {}},
        {"single .5", Stored(".5"), [](auto& f) { return Show(ReadSingle("S", "k", 2.5f, f, 0, 10)); }, "0.5", {}},
        {"single -,5", Stored("-,5"), [](auto& f) { return Show(ReadSingle("S", "k", 2.5f, f, 0, 0)); }, "-0.5", {}},
        {"single top of range", Stored("10"), [](auto& f) { return Show(ReadSingle("S", "k", 2.5f, f, 0, 10)); },
         "10", {}},
        {"single above range", Stored("10.5"), [](auto& f) { return Show(ReadSingle("S", "k", 2.5f, f, 0, 10)); },
         "2.5", {}},
        {"single missing", Stored("1"), [](auto& f) { return Show(ReadSingle("S", "x", 2.5f, f, 0, 10)); }, "2.5",
         {}},
        {"single default not range-tested", Stored("1"),
         [](auto& f) { return Show(ReadSingle("S", "x", 20.0f, f, 0, 10)); }, "20", {}},
        {"single three numbers", Stored("1,2,3"), [](auto& f) { return Show(ReadSingle("S", "k", 2.5f, f, 0, 0)); },
         "2.5", {}},
        {"single comma with text", Stored("12,5 mm"),
         [](auto& f) { return Show(ReadSingle("S", "k", 2.5f, f, 0, 0)); }, "2.5", {}},
        {"single too large for 32 bits", Stored("1e39"),
         [](auto& f) { return Show(ReadSingle("S", "k", 2.5f, f, 0, 0)); }, "2.5", {}},

        // Strings.
        {"string trimmed", Stored("  two words  "),
         [](auto& f) { return ReadString("S", "k", "dflt", f); }, "two words", {}},
        {"string cut to 127", Stored(std::string(200, 'x')), [](auto& f) { return ReadString("S", "k", "", f); },
         std::string(127, 'x'), {}},
        {"string missing", Stored("v"), [](auto& f) { return ReadString("S", "x", "dflt", f); }, "dflt", {}},

        // Four-number lists; the fields start as 1,2,3,4.
        {"list 10,20,30,40", Stored("10,20,30,40"), [](auto& f) { return Rect(f); }, "10,20,30,40", {}},
        {"list -5,0,0,0", Stored("-5,0,0,0"), [](auto& f) { return Rect(f); }, "-5,0,0,0", {}},
        {"list missing", Stored("1"), [](auto& f) { return Rect(f + ".none"); }, "1,2,3,4", {}},
        {"list empty", Stored(""), [](auto& f) { return Rect(f); }, "1,2,3,4", {}},
        {"list letters keep fields", Stored("x,20,y,40"), [](auto& f) { return Rect(f); }, "1,20,3,40", {}},
        {"list beyond 16 bits", Stored("100000,70000,9,40000"), [](auto& f) { return Rect(f); },
         "100000,70000,9,40000", {}},
        {"list too wide for 32 bits", Stored("1,5000000000,9,8"), [](auto& f) { return Rect(f); }, "1,2,9,8", {}},
        {"list trailing comma keeps d", Stored("10,20,30,"), [](auto& f) { return Rect(f); }, "10,20,30,4", {}},
        {"list one number sets d only", Stored("7"), [](auto& f) { return Rect(f); }, "1,2,3,7", {}},

        // Writes change one line and leave every other byte.
        {"write switch", kOther, [](auto& f) { return Show(WriteOnOff("S", "K", true, f)); }, "1",
         "; settings\r\n[S]\r\nother = 1 \r\nk=on\r\n\r\n[T]\r\nx=2\r\n"},
        {"write single 0.5", kOther, [](auto& f) { return Show(WriteSingle("S", "k", 0.5f, f)); }, "1",
         "; settings\r\n[S]\r\nother = 1 \r\nk=0.5\r\n\r\n[T]\r\nx=2\r\n"},
        {"write single 0.1", Stored("1"), [](auto& f) { return Show(WriteSingle("S", "k", 0.1f, f)); }, "1",
         Stored("0.1")},
        {"write single 1E-05", Stored("1"), [](auto& f) { return Show(WriteSingle("S", "k", 1e-5f, f)); }, "1",
         Stored("1E-05")},
        {"write single -12", Stored("1"), [](auto& f) { return Show(WriteSingle("S", "k", -12.0f, f)); }, "1",
         Stored("-12")},
        {"write integer", Stored("1"), [](auto& f) { return Show(WriteInteger("S", "k", -32768, f)); }, "1",
         Stored("-32768")},
        {"write long", Stored("1"), [](auto& f) { return Show(WriteLong("S", "k", 2147483647, f)); }, "1",
         Stored("2147483647")},
        {"write string unchanged", Stored("1"), [](auto& f) { return Show(WriteString("S", "k", "a=b; c", f)); },
         "1", Stored("a=b; c")},
        {"write string with a line break fails", kOther,
         [](auto& f) { return Show(WriteString("S", "k", "x\r\n[T]\r\nx=3", f)); }, "0", {}},
        {"write list", Stored("1"), [](auto& f) { return Show(WriteWindowRect("S", "k", -5, 0, 300, -1, f)); }, "1",
         Stored("-5,0,300,-1")},
        {"write creates section in order", kOther, [](auto& f) { return Show(WriteInteger("U", "n", 3, f)); }, "1",
         kOther + "\r\n[U]\r\nn=3\r\n"},
        {"write to a missing folder fails", std::nullopt,
         [](auto& f) { return Show(WriteInteger("S", "k", 3, f + ".d/x.ini")); }, "0", {}},

        // Deleting a key.
        {"delete key", kOther, [](auto& f) { return Show(DeleteKey("s", "OTHER", f)); }, "1",
         "; settings\r\n[S]\r\nk=off\r\n\r\n[T]\r\nx=2\r\n"},
        {"delete missing key", kOther, [](auto& f) { return Show(DeleteKey("S", "none", f)); }, "1", {}},
        {"delete in missing file", std::nullopt, [](auto& f) { return Show(DeleteKey("S", "k", f)); }, "1", {}},

        // Heading line of a new file.
        {"ensure creates the heading", std::nullopt,
         [](auto& f) { return std::string(EnsureIniFile(f) == f ? "same path" : "other path"); }, "same path",
         std::string("# Kestrova-USB 4.8.3\r\n\r\n")},
        {"ensure leaves an existing file", kOther,
         [](auto& f) { return std::string(EnsureIniFile(f) == f ? "same path" : "other path"); }, "same path", {}},
    };

    testfiles::TempDir dir;
    ASSERT_TRUE(dir.ok());
    // Numbers the files so that each row works on its own one and cannot see what an earlier row
    // wrote.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir / ("case" + std::to_string(n++) + ".ini");
        // A row without starting bytes gets no file at all; that is how the defaults for a missing
        // file and the creation of the heading are reached.
        if (c.before) Put(file, *c.before);
        // The call has to come before the byte checks below, since it is what changes the file.
        EXPECT_EQ(c.act(file), c.result);
        // With no expected bytes the starting bytes must still be there, and with neither given no
        // file may have appeared. This catches a read, a failed write or a delete that creates or
        // touches a file.
        if (c.after)
            EXPECT_EQ(Get(file), *c.after);
        else if (c.before)
            EXPECT_EQ(Get(file), *c.before);
        else
            EXPECT_FALSE(std::filesystem::exists(file));
    }
}

TEST(IniFiles, SinglesReadBackExactly) {
    testfiles::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string file = dir / "round.ini";
    // Values that lose digits easily: 1/3 has no exact binary or decimal form, 3.4e38 is close to
    // the largest float, and 1e-45f becomes the smallest one above zero, far below the normal
    // range.
    for (float v : {0.1f, 1.0f / 3, -1e-30f, 3.4e38f, 123456.79f, 0.0f, -0.5f, 1e-45f}) {
        SCOPED_TRACE(v);
        // Each pass replaces the same key. A failed write must end the test here, or the read
        // below would look at the value from the pass before.
        ASSERT_EQ(IniFiles::WriteSingle("S", "v", v, file), 1);
        // The default 99 is not among the values, so a read that falls back to it shows up. The
        // bounds 0, 0 switch the range test off, which the negative and the very large values
        // need.
        EXPECT_EQ(IniFiles::ReadSingle("S", "v", 99.0f, file, 0, 0), v);
    }
    EXPECT_TRUE(IniFiles::FlushIniFile());
}

TEST(IniFiles, ValuesWrittenAreReadBackTyped) {
    testfiles::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string file = dir / "typed.ini";
    // The first write also creates the file. The heading line is not part of that, as the bytes
    // compared at the end show.
    ASSERT_EQ(IniFiles::WriteOnOff("Misc", "Beep", false, file), 1);
    ASSERT_EQ(IniFiles::WriteInteger("Misc", "Count", -7, file), 1);
    ASSERT_EQ(IniFiles::WriteLong("Misc", "Serial", 123456789, file), 1);
    ASSERT_EQ(IniFiles::WriteString("Misc", "Name", "Test beam", file), 1);
    ASSERT_EQ(IniFiles::WriteWindowRect("Main", "Rect", 70000, -3, 640, 480, file), 1);
    // The default is the opposite of what was stored, so false can come only from the file. Stored
    // text other than "on" reads as false, whatever the default; the default counts only when the
    // key or file is missing.
    EXPECT_FALSE(IniFiles::ReadOnOff("Misc", "Beep", true, file));
    EXPECT_EQ(IniFiles::ReadInteger("Misc", "Count", 0, file, -10, 10), -7);
    EXPECT_EQ(IniFiles::ReadLong("Misc", "Serial", 0, file, 0, 0), 123456789);
    EXPECT_EQ(IniFiles::ReadString("Misc", "Name", "", file), "Test beam");
    // Zeros differ from all four stored numbers, so a field that ReadWindowRect skipped would fail
    // its check. 70000 would not survive a 16-bit field.
    int32_t a = 0, b = 0, c = 0, d = 0;
    IniFiles::ReadWindowRect("Main", "Rect", a, b, c, d, file);
    EXPECT_EQ(a, 70000);
    EXPECT_EQ(b, -3);
    EXPECT_EQ(c, 640);
    EXPECT_EQ(d, 480);
    // Keys stand in the order they were written, and the new section follows after an empty line.
    // Comparing after the reads also shows that reading changed nothing.
    EXPECT_EQ(Get(file), "[Misc]\r\nBeep=off\r\nCount=-7\r\nSerial=123456789\r\nName=Test beam\r\n\r\n"
                         "[Main]\r\nRect=70000,-3,640,480\r\n");
}

}  // namespace
