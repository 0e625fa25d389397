// The calculation streams over a fake link, against a catalogue of the
// tests' own making: lines, fields, the closing "#EOF", the framing of each
// line and the link's decimal option.
#include <cstring>
#include <string>
#include <vector>

#include "../analysis/AnalysisFixture.h"
#include "RemoteFixture.h"
#include "analysis/Results.h"
#include "analysis/calcs.h"
#include "remote/CalcStreams.h"

namespace remotetest {
namespace {

// The value is stored as a fraction, and the unit's factor of 100 and one decimal shape its text:
// 0.5 is shown as "50.0%", 0.865 as "86.5%".
void Parameter(CalcParam& p, float value) {
    p.InUse = 1;
    p.Value = value;
    p.Unit.UnitId = 99;
    std::strcpy(p.Unit.Name, "% Peak");
    p.Unit.Decimals = 1;
    p.Unit.FactorX = p.Unit.FactorY = 100.0f;
}

// Splits a line at ";".
std::vector<std::string> Fields(const std::string& line) {
    // Empty fields are kept, so positions stay fixed: "770;-1;" gives three fields, the last one
    // empty.
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        const size_t semi = line.find(';', at);
        out.push_back(line.substr(at, semi == std::string::npos ? std::string::npos : semi - at));
        if (semi == std::string::npos) return out;
        at = semi + 1;
    }
}

// The key whose fetch the library refuses, for the failed-fetch case.
int16_t gRefusedKey = 0;
// Stands in for the library's entry point and passes on everything except the result fetch for the
// refused key. For that command the key arrives in the third argument. The reset value 0 matches
// none of the items, whose keys start at 257.
int16_t RefusingEntry(int16_t command, intptr_t argument, intptr_t kind, void* record) {
    if (command == gnCM_GET_RESULT && kind == gRefusedKey) return CalcUnknownItem;
    return fakecalc::Library::Entry(command, argument, kind, record);
}

// Holds a catalogue of four groups and seven items, and a remote link over fake ports. An item's
// key is its group number times 256 plus its place in the group, so the second item of group 3 is
// 770; a group's own key has place 0, as in 768. The expected texts depend on the order in which
// SetUp adds them.
class CalcStreamsTest : public antest::FakeLibraryTest {
protected:
    // Base: centroid (position), peak % (scalar, item parameter 50 %);
    // Diameters (group parameter 86.5 %): diameter (on), d4 sigma (off);
    // Ellipticity (heading, no parameter): "Major, Minor" (pair), a hidden
    // profile fit; Uniformity: min, mean, max (triple).
    void SetUp() override {
        FakeLibraryTest::SetUp();
        gRefusedKey = 0;
        // Groups are numbered from 1 in the order they are added, and the first argument of
        // AddItem is that number. Moving a group changes the keys used throughout the tests.
        lib.AddGroup("Base");
        lib.AddItem(1, "Centroid", ResultPosition, 99, "mm");
        std::strcpy(lib.Item(257).Format, "(X,Y)R");
        Parameter(lib.AddItem(1, "Peak % Resp.", ResultScalar, 99, "%").Param0, 0.5f);
        Parameter(lib.AddGroup("Diameters").Record.Param0, 0.865f);
        lib.AddItem(2, "Eff. Diameter", ResultScalar, 99, "mm");
        lib.AddItem(2, "d4 Sigma Diam", ResultScalar, 99, "mm").CalcOn = 0;
        lib.AddGroup("Ellipticity", true);
        lib.AddItem(3, "Major, Minor", ResultPair, 99, "mm");
        lib.AddItem(3, "Fit X", ResultProfile).Shown = 0;
        lib.AddGroup("Uniformity");
        lib.AddItem(4, "Min, Mean, Max", ResultTriple, 99, "counts");
        // This follows the last addition, so that the program's catalogue has all the groups and
        // items the tests expect.
        InitCatalogue();

        View::ResetCommTrace();
        iniPath = dir / "REMOTE.INI";
        Remote::RemoteModeLinks hooks;
        // The hook captures this fixture and reads iniPath when it is called, so the file can be
        // written later, by the test itself. The other two hooks do nothing.
        hooks.RemoteIniPath = [this] { return iniPath; };
        hooks.LetEventsRun = [] {};
        hooks.RequestExit = [] {};
        remote = std::make_unique<Remote::RemoteMode>(serial, tcp, terminal, window, hooks);
    }
    void TearDown() override {
        // The remote object works with the fake ports and the hooks of this fixture, so it is
        // destroyed before the rest is taken down.
        remote.reset();
        FakeLibraryTest::TearDown();
    }

    void ConnectTcp(bool terminalMode) {
        // The settings file has to exist before EnsureLoaded, which takes the link type from it.
        // The poll after the client connects lets the link notice the connection before any query
        // is sent.
        testfiles::Put(iniPath, RemoteIni("TCP/IP", "1024", "Disable", "TerminalMode"));
        terminal.terminal = terminalMode;
        remote->link.EnsureLoaded();
        tcp.LocalPort = 0;
        tcp.Listen();
        tcp.ClientConnects();
        remote->link.Poll();
        ASSERT_EQ(tcp.State(), tcp::Connected);
    }

    // A stream asked in terminal framing: its lines, "#EOF" included.
    std::vector<std::string> Stream(const std::string& query) {
        // One poll must be enough to answer the whole query, since what was sent is collected
        // right after it.
        tcp.ClientSends(query + "\n");
        remote->link.Poll();
        const std::string sent = tcp.TakeSent();
        std::vector<std::string> lines;
        size_t at = 0;
        while (at < sent.size()) {
            const size_t end = sent.find("\r\n", at);
            // Without this break a tail lacking its line end would keep the loop from advancing;
            // it is reported as a failure and left out of the result.
            if (end == std::string::npos) {
                ADD_FAILURE() << "unterminated tail: " << sent.substr(at);
                break;
            }
            lines.push_back(sent.substr(at, end - at));
            at = end + 2;
        }
        return lines;
    }

    // Two beams' worth of results (the second and third numbers of each).
    void Calculate(float scale) {
        // The numbers are queued by key before the run that uses them. The scale makes samples
        // differ: item 513 is 4 at scale 1 and 12 at scale 3. Item 770, the profile, gets none.
        lib.SetNext(257, {1.0f * scale, 2.0f * scale, 3.0f * scale});
        lib.SetNext(258, {0.25f * scale});
        lib.SetNext(513, {4.0f * scale});
        lib.SetNext(514, {5.0f * scale});
        lib.SetNext(769, {6.0f * scale, 7.0f * scale});
        lib.SetNext(1025, {8.0f * scale, 9.0f * scale, 10.0f * scale});
        calcs::RunCalculations(0, false, &image.rec);
    }

    std::string iniPath;
    FakeSerial serial;
    FakeTcp tcp;
    TerminalFlag terminal;
    Remote::PlainRemoteWindow window;
    std::unique_ptr<Remote::RemoteMode> remote;
};

TEST_F(CalcStreamsTest, EveryStreamEndsWithItsClosingLineAndNothingAfter) {
    ConnectTcp(true);
    // The counts leave out the closing line: seven for the streams with a line per item, four for
    // the one with a line per group.
    const struct {
        const char* query;
        size_t lines;
    } streams[] = {{"CALC_ST?", 7}, {"CALC_GROUP_ST?", 4}, {"CALC_GET_ALL?", 7}, {"CALC_GET_STATS?", 7}};
    for (const auto& s : streams) {
        const std::vector<std::string> lines = Stream(s.query);
        // This must be an ASSERT, because back() on an empty vector is undefined.
        ASSERT_EQ(lines.size(), s.lines + 1) << s.query;
        EXPECT_EQ(lines.back(), "#EOF") << s.query;
        for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_NE(lines[i], "#EOF") << s.query;
    }
    // The keyword counts at the end of the line.
    EXPECT_EQ(Stream("XCALC_GROUP_ST?"), Stream("CALC_GROUP_ST?"));
    // Without the question mark the answer is a single error line with no closing "#EOF".
    EXPECT_EQ(Stream("CALC_ST"), std::vector<std::string>{"ERROR 011"});
}

TEST_F(CalcStreamsTest, CatalogueLines) {
    ConnectTcp(true);
    const std::vector<std::string> lines = Stream("CALC_ST?");
    // Lines follow the catalogue: 0 and 1 are items 257 and 258, 2 and 3 are 513 and 514, 4 and 5
    // are 769 and 770, and 6 is 1025.
    ASSERT_EQ(lines.size(), 8u);
    // Among the ten fields are the name, the parameter text, the unit, the group number and the
    // key; field 5 tells whether the item is shown, field 6 whether it is calculated, and the last
    // is the result kind, here 4 for a position.
    EXPECT_EQ(lines[0], "Centroid;;mm;1;257;True;True;;(X,Y)R;4");
    EXPECT_EQ(lines[1], "Peak % Resp.;50.0%;%;1;258;True;True;;;1");
    // A switched-off calculation is listed, as is a hidden one.
    EXPECT_EQ(Fields(lines[3])[0], "d4 Sigma Diam");
    EXPECT_EQ(Fields(lines[3])[6], "False");
    const std::vector<std::string> hidden = Fields(lines[5]);
    ASSERT_EQ(hidden.size(), 10u);
    EXPECT_EQ(hidden[0], "Fit X");
    EXPECT_EQ(hidden[5], "False");
    EXPECT_EQ(hidden[9], std::to_string(ResultProfile));
    for (const auto& line : lines) {
        if (line != "#EOF") {
            EXPECT_EQ(Fields(line).size(), 10u) << line;
        }
    }
}

TEST_F(CalcStreamsTest, GroupLines) {
    ConnectTcp(true);
    const std::vector<std::string> lines = Stream("CALC_GROUP_ST?");
    ASSERT_EQ(lines.size(), 5u);
    // The fourth field counts the group's items, hidden and switched-off ones included, and the
    // last is True only for the group added as a heading.
    EXPECT_EQ(lines[0], "Base;;256;2;True;False");
    EXPECT_EQ(lines[1], "Diameters;86.5%;512;2;True;False");
    // No parameter, right after a group that has one.
    EXPECT_EQ(lines[2], "Ellipticity;;768;2;True;True");
    EXPECT_EQ(lines[3], "Uniformity;;1024;1;True;False");
}

TEST_F(CalcStreamsTest, ValueLinesAreTheLibrarysTexts) {
    ConnectTcp(true);
    Calculate(1.0f);
    std::vector<std::string> lines = Stream("CALC_GET_ALL?");
    ASSERT_EQ(lines.size(), 8u);
    std::vector<std::string> expected;
    for (int i = 1; i <= calcs::CalcCatalogue.NumItems; ++i) {
        const CalcItem& item = *calcs::CalcCatalogue.Item(i);
        // Only kinds from scalar to position have a text to send; the profile gets status -1 and
        // an empty text.
        if (item.ResultKind < ResultScalar || item.ResultKind > ResultPosition) {
            expected.push_back(std::to_string(item.Key) + ";-1;");
            continue;
        }
        const CalcResult& r = lib.Latest(item.Key);
        // Each kind keeps its text in its own part of the record, so the kind decides which one is
        // read.
        const char* text = item.ResultKind == ResultScalar  ? r.Scalar.Text
                           : item.ResultKind == ResultPair ? r.Pair.Text
                           : item.ResultKind == ResultTriple ? r.Triple.Text
                                                             : r.Position.Text;
        expected.push_back(std::to_string(item.Key) + ";0;" + text);
    }
    expected.push_back("#EOF");
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(lines[5], "770;-1;") << "a kind outside 1-4";
    EXPECT_NE(Fields(lines[2])[2], "") << lines[2];
    EXPECT_NE(Fields(lines[3])[2], "") << "a switched-off item still has its line: " << lines[3];

    // A refused fetch carries the library's status and no text, not the
    // text of the scalar before it.
    gRefusedKey = 514;
    // Installed after the calculation, so only the fetches made for the next stream can be
    // refused. Item 513, just before the refused one, is a scalar with a text, which is what makes
    // a leftover text visible.
    calcs::SetCalcEntry(&RefusingEntry);
    lines = Stream("CALC_GET_ALL?");
    EXPECT_EQ(lines[3], "514;" + std::to_string(CalcUnknownItem) + ";");
    EXPECT_EQ(Fields(lines[2])[1], "0");
    EXPECT_NE(Fields(lines[2])[2], "");
}

TEST_F(CalcStreamsTest, StatisticLines) {
    ConnectTcp(true);
    // No sample, then one: sigma is 0.
    for (float scale : {0.0f, 1.0f}) {
        // Scale 0 marks the pass without a sample: nothing is calculated and the stream is read as
        // it stands.
        if (scale > 0) {
            Calculate(scale);
            StoreAndShow(image, 1);
            Results::AccumulateStatistics();
        }
        for (const auto& line : Stream("CALC_GET_STATS?")) {
            if (line == "#EOF") continue;
            const std::vector<std::string> f = Fields(line);
            // The key is followed by four statistics, with sigma last.
            ASSERT_EQ(f.size(), 5u) << line;
            EXPECT_EQ(f[4], "0") << line;
        }
    }
    // Two samples: the statistics of the program, sigma included.
    Calculate(3.0f);
    StoreAndShow(image, 2);
    Results::AccumulateStatistics();
    const std::vector<std::string> lines = Stream("CALC_GET_STATS?");
    ASSERT_EQ(lines.size(), 8u);
    for (int i = 1; i <= calcs::CalcCatalogue.NumItems; ++i) {
        const auto index = int16_t(i);
        // Catalogue items count from 1 and the lines from 0, hence i - 1 below. The expected text
        // comes from the program's own formatter, so this checks that the stream agrees with it,
        // not the arithmetic.
        const std::string expected = std::to_string(calcs::CalcCatalogue.Item(i)->Key) + ";" +
                                     Results::FormatStatistic(index, 0) + ";" + Results::FormatStatistic(index, 1) +
                                     ";" + Results::FormatStatistic(index, 2) + ";" +
                                     Results::FormatStatistic(index, 3);
        EXPECT_EQ(lines[size_t(i - 1)], expected);
    }
    // Item 513 was 4 and then 12, so its sigma cannot be 0; this rules out a match between
    // statistics that never changed.
    EXPECT_NE(Fields(lines[2])[4], "0") << lines[2];
}

TEST_F(CalcStreamsTest, TheDecimalOptionChangesTextsToo) {
    ConnectTcp(true);
    tcp.ClientSends("EURO;ON;\n");
    remote->link.Poll();
    EXPECT_EQ(tcp.TakeSent(), "ON\r\n");
    const std::vector<std::string> lines = Stream("CALC_ST?");
    ASSERT_GE(lines.size(), 5u);
    // With the option on, a comma inside a name is sent as a colon, so "Major, Minor" changes
    // although it is not a number.
    EXPECT_EQ(Fields(lines[4])[0], "Major: Minor");
    EXPECT_EQ(Fields(lines[1])[1], "50.0%") << "a point stays a point";
}

TEST_F(CalcStreamsTest, EachLineIsItsOwnMessage) {
    // Non-terminal TCP: a length header before every line.
    ConnectTcp(false);
    tcp.ClientSends(Framed("CALC_GROUP_ST?"));
    remote->link.Poll();
    std::string expected;
    // The expected lines come from the program itself, so only the framing is tested here; their
    // content is checked in GroupLines.
    for (const auto& line : Remote::GroupMetadataLines()) expected += Framed(line);
    expected += Framed("#EOF");
    EXPECT_EQ(tcp.TakeSent(), expected);
}

TEST_F(CalcStreamsTest, EachLineIsItsOwnBlockOnSerial) {
    // Naming a COM port in the settings makes EnsureLoaded open the serial port, so no connection
    // step is needed.
    testfiles::Put(iniPath, RemoteIni("COM1", "1024", "Disable", "TerminalMode"));
    terminal.terminal = false;
    remote->link.EnsureLoaded();
    ASSERT_TRUE(serial.PortOpen());
    serial.incoming += "CALC_GROUP_ST?\r";
    remote->link.Poll();
    std::string expected;
    // Each line goes between the control characters 0x02 and 0x03, with no line end.
    for (const auto& line : Remote::GroupMetadataLines()) expected += "\x02" + line + "\x03";
    // The escape \x02 ends at "#" because that is no hex digit; a text starting with a digit or a
    // letter from A to F would be read as part of it.
    expected += "\x02#EOF\x03";
    EXPECT_EQ(serial.Written(), expected);
}

}  // namespace
}  // namespace remotetest
