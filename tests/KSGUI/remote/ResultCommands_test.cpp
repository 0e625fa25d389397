// The calculation result commands (AR, PF, SR) over a fake link, against
// the real calculations library and the program's catalogue, results and
// statistics; synthetic beams with known widths give the values.
#include <algorithm>
#include <cmath>
#include <cctype>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../analysis/AnalysisFixture.h"
#include "analysis/CalculationsDialog.h"
#include "core/Globals.h"
#include "RemoteFixture.h"
#include "analysis/Results.h"
#include "analysis/calcs.h"
#include "core/Units.h"
#include "profile.h"
#include "remote/ResultCommands.h"

namespace remotetest {
namespace {

class BeamMode : public Remote::ResultCommandLinks {
public:
    int32_t ReadTriggerMode() override {
        ++reads;
        return mode;
    }
    int32_t mode = 1;  // CW
    int reads = 0;
};

// The numbers of a reply, in order.
std::vector<double> Numbers(const std::string& text) {
    std::vector<double> out;
    for (size_t i = 0; i < text.size();) {
        const bool sign = text[i] == '-' && i + 1 < text.size() && std::isdigit(uint8_t(text[i + 1]));
        if (!sign && !std::isdigit(uint8_t(text[i]))) {
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < text.size() && (std::isdigit(uint8_t(text[end])) || text[end] == '.')) ++end;
        out.push_back(std::stod(text.substr(i, end - i)));
        i = end;
    }
    return out;
}

class ResultCommandsTest : public antest::AnalysisTest {
protected:
    void SetUp() override {
        AnalysisTest::SetUp();
        InitCatalogue();
        Remote::SetResultCommandLinks(&beam);
        View::ResetCommTrace();
        iniPath = dir / "REMOTE.INI";
        testfiles::Put(iniPath, RemoteIni("TCP/IP", "1024", "Disable", "TerminalMode"));
        Remote::RemoteModeLinks hooks;
        hooks.RemoteIniPath = [this] { return iniPath; };
        hooks.LetEventsRun = [] {};
        hooks.RequestExit = [] {};
        remote = std::make_unique<Remote::RemoteMode>(serial, tcp, terminal, window, hooks);
        remote->link.EnsureLoaded();
        tcp.LocalPort = 0;
        tcp.Listen();
        tcp.ClientConnects();
        remote->link.Poll();
        ASSERT_EQ(tcp.State(), tcp::Connected);
    }
    void TearDown() override {
        remote.reset();
        Remote::SetResultCommandLinks(nullptr);
        AnalysisTest::TearDown();
    }
    // One line to the instrument; its reply without the CR LF.
    std::string Ask(const std::string& line) {
        tcp.ClientSends(line + "\n");
        remote->link.Poll();
        std::string reply = tcp.TakeSent();
        EXPECT_TRUE(reply.size() >= 2 && reply.substr(reply.size() - 2) == "\r\n") << line << ": " << reply;
        return reply.substr(0, reply.size() >= 2 ? reply.size() - 2 : 0);
    }
    CalcItem& Item(int16_t key) { return *calcs::CalcCatalogue.Item(calcs::CalcIndexFromKey(key)); }
    size_t Applied() const { return links.Count("PolarPlotTarget"); }

    // A Gaussian of sigma (pixels) along x and y at (x, y) on an image of
    // 5 µm pixels (by default the 320 x 240 one), analysed once.
    void Beam(double x, double y, double sigmaX, double sigmaY) { Beam(big, x, y, sigmaX, sigmaY); }
    void Beam(antest::TestImage& target, double x, double y, double sigmaX, double sigmaY) {
        links.Image = &target.rec;
        sim::BeamSpec desc;
        desc.Width = target.rec.Width;
        desc.Height = target.rec.Height;
        desc.CenterX = x;
        desc.CenterY = y;
        desc.SigmaX = sigmaX;
        desc.SigmaY = sigmaY;
        desc.Peak = 20000;
        frame = sim::Generate(desc);
        target.Load(frame);
        calcs::RunCalculations(0, false, &target.rec);
    }

    BeamMode beam;
    std::string iniPath;
    FakeSerial serial;
    FakeTcp tcp;
    TerminalFlag terminal;
    Remote::PlainRemoteWindow window;
    std::unique_ptr<Remote::RemoteMode> remote;
    antest::TestImage big{320, 240, 5.0f};
    sim::Frame frame;
};

TEST_F(ResultCommandsTest, EachCodeAddressesItsCalculation) {
    // The code, the key of the item it switches and the mode it needs.
    struct Code {
        const char* code;
        int16_t key;
        int32_t mode;
    } codes[] = {
        {"DV", 1281, 1}, {"PX", 257, 1},  {"CR", 258, 1},  {"PR", 259, 1},  {"TP", 513, 1},  {"TE", 513, 2},
        {"EA", 514, 1},  {"PD", 515, 1},  {"FL", 515, 2},  {"ED", 1025, 1}, {"AD", 1026, 1}, {"DW", 1027, 1},
        {"DD", 1028, 1}, {"KE", 1537, 1}, {"SD", 1538, 1}, {"EM", 1793, 1}, {"EN", 1794, 1}, {"EC", 1795, 1},
        {"GO", 2051, 1}, {"GC", 2052, 1}, {"GP", 2053, 1}, {"GD", 2054, 1}, {"GR", 2055, 1}, {"PA", 2305, 1},
        {"AM", 2561, 1}, {"AS", 2562, 1}, {"AP", 2563, 1}, {"AE", 2563, 2}, {"IM", 2817, 1},
    };
    for (const auto& k : codes) {
        beam.mode = k.mode;
        const std::string code = k.code;
        EXPECT_EQ(Ask("AR" + code + "O;OFF;"), "OFF") << code;
        EXPECT_EQ(Item(k.key).CalcOn, 0) << code;
        EXPECT_EQ(Ask("AR" + code + "O?"), "OFF") << code;
        EXPECT_EQ(Ask("AR" + code + "O;ON;"), "ON") << code;
        EXPECT_EQ(Item(k.key).CalcOn, -1) << code;
        EXPECT_EQ(Ask("PF" + code + "O;ON;"), "ON") << code;
        EXPECT_EQ(Item(k.key).PFOn, -1) << code;
    }
    // The library declares four items in group 4: divergence is the 11th
    // of the catalogue, the knife edge the 12th.
    EXPECT_EQ(calcs::CalcCatalogue.Item(11)->Key, 1281);
    EXPECT_EQ(calcs::CalcCatalogue.Item(12)->Key, 1537);
}

TEST_F(ResultCommandsTest, LinesThatNameNoCommand) {
    for (const char* line : {"ARXYV?", "ARDVV;", "ARDVQ?", "ARDV?", "SRDVM;", "PFDVV;", "PFDVU?", "SRDVO?", "ARDVM?",
                             "AR?", "XARDVO?"}) {
        EXPECT_EQ(Ask(line), "ERROR 011") << line;
    }
    // A code counts only where it starts at the third character.
    EXPECT_EQ(Ask("ARXDVO?"), "ERROR 011");
    EXPECT_EQ(Applied(), 0u);
}

TEST_F(ResultCommandsTest, CodesOfOneBeamModeAreRefusedInTheOther) {
    beam.mode = 2;  // pulsed (2 to 5 are the pulsed trigger modes)
    for (const char* line : {"ARTPV?", "ARPDO?", "ARAPU?", "PFTPO?", "SRAPN?"}) EXPECT_EQ(Ask(line), "ERROR 036") << line;
    beam.mode = 1;
    for (const char* line : {"ARTEV?", "ARFLO?", "ARAEU?", "PFFLO?", "SRTEN?"}) EXPECT_EQ(Ask(line), "ERROR 035") << line;
    // The mode is read again for every such command, and only for those.
    const int reads = beam.reads;
    Ask("ARDVO?");
    EXPECT_EQ(beam.reads, reads);
    Ask("ARTPO?");
    EXPECT_EQ(beam.reads, reads + 1);
}

TEST_F(ResultCommandsTest, UnitsAreAnsweredAndChosenByTheirCodes) {
    // The unit table's angles carry the position ids, so the divergence's
    // default milliradians answer as a position code.
    EXPECT_EQ(Ask("ARDVU?"), "MRDP");
    // Divergence takes the position codes, not the spatial ones.
    EXPECT_EQ(Ask("ARDVU;MRDS;"), "ERROR 032");
    EXPECT_EQ(Applied(), 0u);
    EXPECT_EQ(Ask("ARDVU;URDP;"), "URDP");
    EXPECT_EQ(Item(1281).Unit.UnitId, 207);
    EXPECT_EQ(Ask("ARDVU?"), "URDP");
    EXPECT_EQ(Applied(), 1u);
    EXPECT_EQ(Ask("ARDDU;CMRS;"), "CMRS");
    EXPECT_EQ(Units::UnitName(Item(1028).Unit), "cm") << "the unit record follows its id";
    EXPECT_EQ(Ask("ARDDU?"), "CMRS");
    // Fixed units.
    EXPECT_EQ(Ask("ARPRU?"), "PERCENT");
    EXPECT_EQ(Ask("ARENU?"), "DEGREES");
    EXPECT_EQ(Ask("ARECU?"), "RATIO");
    EXPECT_EQ(Ask("ARGOU?"), "COEFFICIENT");
    EXPECT_EQ(Ask("ARENU;UNIQ;"), "DEGREES");
    EXPECT_EQ(Item(1794).Unit.UnitId, 99);
    EXPECT_EQ(Ask("ARPRU;MMRS;"), "ERROR 032");
    EXPECT_EQ(Ask("ARCRU;UNIQ;"), "ERROR 032");
    EXPECT_EQ(Ask("ARDDU;XXXX;"), "ERROR 032");
    // A fixed code for an item whose unit is not fixed; an id with no code.
    Item(259).Unit.UnitId = 406;
    EXPECT_EQ(Ask("ARPRU;UNIQ;"), "ERROR 020");
    EXPECT_EQ(Item(259).Unit.UnitId, 406);
    EXPECT_EQ(Ask("ARPRU?"), "PRCT");
    Item(1028).Unit.UnitId = 3;
    EXPECT_EQ(Ask("ARDDU?"), "ERROR 020");
    Item(1028).Unit.UnitId = 99;
    EXPECT_EQ(Ask("ARDDU?"), "ERROR 020") << "the d4 sigma diameter names no fixed unit";

    // Power and energy share their ids; the beam mode picks the code.
    EXPECT_EQ(Ask("ARTPU?"), "PMWT");
    EXPECT_EQ(Ask("ARTPU;PMJL;"), "ERROR 032");
    beam.mode = 4;
    EXPECT_EQ(Ask("ARTEU;PGJL;"), "PGJL");
    EXPECT_EQ(Item(513).Unit.UnitId, 305);
    EXPECT_EQ(Ask("ARTEU?"), "PGJL");
    EXPECT_EQ(Ask("ARFLU;MJCM;"), "MJCM");
    beam.mode = 1;
    EXPECT_EQ(Ask("ARTPU?"), "PGWT");
    EXPECT_EQ(Ask("ARPDU?"), "MWCM");
}

TEST_F(ResultCommandsTest, UnitCodesAreValidForTheirCalculationsAndBeamMode) {
    struct Case {
        int16_t key;
        const char* code;
        bool cw, pulsed;
    } cases[] = {
        {1025, "UMRS", true, true},  {2054, "DEGS", true, true},  {1281, "MRDS", false, false},
        {1281, "PIXP", true, true},  {257, "MMRP", true, true},   {1027, "MMRP", false, false},
        {513, "PWAT", true, false},  {513, "PJUL", false, true},  {515, "KWCM", true, false},
        {2817, "JCM2", false, true}, {2053, "DIGI", true, true},  {2562, "PRCT", true, true},
        {514, "APIX", true, true},   {515, "APIX", false, false}, {259, "UNIQ", true, true},
        {2563, "UNIQ", true, true},  {258, "UNIQ", false, false}, {513, "MSEC", false, false},
        {513, "PWA", false, false},  {513, "pwat", false, false}, {1537, "INCS", true, true},
    };
    for (const auto& k : cases) {
        const int16_t position = calcs::CalcIndexFromKey(k.key);
        beam.mode = 1;
        EXPECT_EQ(Remote::IsUnitCodeValid(position, k.code), k.cw) << k.key << " " << k.code;
        beam.mode = 3;
        EXPECT_EQ(Remote::IsUnitCodeValid(position, k.code), k.pulsed) << k.key << " " << k.code;
    }
}

TEST_F(ResultCommandsTest, SwitchingACalculationAppliesTheCatalogue) {
    EXPECT_EQ(Ask("ARDVO;ON ;"), "ON");
    EXPECT_EQ(Item(1281).CalcOn, -1);
    // Sent to the library, saved, and the results shown again.
    EXPECT_EQ(Applied(), 1u);
    EXPECT_TRUE(links.Has("ResetSampleBuffer"));
    EXPECT_EQ(profile::GetString(settings, "DiamDiverg", "CalcOn", ""), "on");
    EXPECT_EQ(Ask("ARDVO;OFF;"), "OFF");
    EXPECT_EQ(profile::GetString(settings, "DiamDiverg", "CalcOn", ""), "off");
    // Text that is neither: refused, and the catalogue applied all the same.
    EXPECT_EQ(Ask("ARDVO;YES;"), "ERROR 0019");
    EXPECT_EQ(Item(1281).CalcOn, 0);
    EXPECT_EQ(Applied(), 3u);
    EXPECT_EQ(Ask("ARDVO;"), "ERROR 0019");

    // Only the item itself: the hidden profile fits of its group stay.
    const int16_t fitX = Item(2049).CalcOn, fitY = Item(2050).CalcOn;
    EXPECT_EQ(Ask("ARGOO;ON;"), "ON");
    EXPECT_EQ(Ask("ARGOO;OFF;"), "OFF");
    EXPECT_EQ(Item(2049).CalcOn, fitX);
    EXPECT_EQ(Item(2050).CalcOn, fitY);
}

// The library, except that saving its settings fails.
int16_t SaveFails(int16_t command, intptr_t argument, intptr_t kind, void* record) {
    if (command == gnCM_SETTINGS_FILE && argument == gnCONFIG_SET) return CalcBadAction;
    return calcHandler(command, argument, kind, record);
}

TEST_F(ResultCommandsTest, AFailedSaveIsReportedAlthoughTheChangeIsMade) {
    calcs::SetCalcEntry(&SaveFails);
    EXPECT_EQ(Ask("ARDDO;ON;"), "ERROR 0019");
    EXPECT_EQ(Ask("PFDDO;ON;"), "ERROR 0019");
    calcs::SetCalcEntry(nullptr);
    EXPECT_EQ(Item(1028).CalcOn, -1);
    EXPECT_EQ(Item(1028).PFOn, -1);
    CalcItem sent{};
    ASSERT_EQ(calcHandler(gnCM_CALC_CONFIG, gnCONFIG_GET, 1028, &sent), CalcOk);
    EXPECT_EQ(sent.CalcOn, -1) << "the library has the change";
    EXPECT_EQ(Applied(), 2u);
}

TEST_F(ResultCommandsTest, ParametersOfItemsAndGroups) {
    EXPECT_EQ(Ask("ARPXP?"), "ERROR 0030");
    EXPECT_EQ(Ask("ARPXP;5;"), "ERROR 0030");
    // An item parameter, read leniently, held to its bounds.
    EXPECT_EQ(Ask("AREDP?"), "86.5");
    EXPECT_EQ(Ask("AREDP;50;"), "50.0");
    EXPECT_FLOAT_EQ(Item(1025).Param0.Value, 0.5f);
    EXPECT_EQ(Item(1025).FluenceVal, 0.0);
    EXPECT_EQ(Ask("AREDP;12.5 %;"), "12.5");
    EXPECT_EQ(Ask("AREDP;150;"), "100.0");
    EXPECT_FLOAT_EQ(Item(1025).Param0.Value, 1.0f);
    EXPECT_EQ(Ask("AREDP;X;"), "0.0");
    EXPECT_EQ(Ask("AREDP;;"), "ERROR 011");
    EXPECT_EQ(Applied(), 4u);
    // A group parameter (the Gaussian fits'), read strictly.
    EXPECT_EQ(Ask("ARGOP?"), "86.5");
    EXPECT_EQ(Ask("ARGDP;60;"), "60.0");
    EXPECT_FLOAT_EQ(calcs::CalcCatalogue.Group(8)->Param0.Value, 0.6f);
    EXPECT_EQ(Ask("ARGOP?"), "60.0");
    // Not a number: nothing stored, nothing applied, an error reply.
    EXPECT_EQ(Ask("ARGOP;6O;"), "ERROR 019");
    EXPECT_FLOAT_EQ(calcs::CalcCatalogue.Group(8)->Param0.Value, 0.6f);
    EXPECT_EQ(Applied(), 5u);
}

TEST_F(ResultCommandsTest, FluenceLevel) {
    EXPECT_EQ(Ask("AREDF?"), "OFF");
    EXPECT_EQ(Ask("AREDL?"), "0.0");
    const double level = Item(1025).FluenceVal;
    EXPECT_EQ(Ask("AREDL;0.12;"), "ERROR 038");
    EXPECT_EQ(Item(1025).FluenceVal, level);
    EXPECT_EQ(Applied(), 0u);

    EXPECT_EQ(Ask("AREDF;ON;"), "ON");
    EXPECT_EQ(Item(1025).FluenceOn, 1);
    EXPECT_EQ(Item(1025).Param0.Value, 0.0f);
    EXPECT_EQ(Ask("AREDL;;"), "ERROR 011");
    EXPECT_EQ(Ask("AREDL;0.12;"), "0.12");
    EXPECT_DOUBLE_EQ(Item(1025).FluenceVal, 0.12);
    EXPECT_FLOAT_EQ(Item(1025).Param0.Value, 0.0012f);
    EXPECT_EQ(Ask("AREDL?"), "0.12");
    // Switching on again keeps the level.
    EXPECT_EQ(Ask("AREDF;ON;"), "ON");
    EXPECT_DOUBLE_EQ(Item(1025).FluenceVal, 0.12);
    // Off: the clip level of 86.5 % again.
    EXPECT_EQ(Ask("AREDF;OFF;"), "OFF");
    EXPECT_EQ(Item(1025).FluenceVal, 0.0);
    EXPECT_FLOAT_EQ(Item(1025).Param0.Value, 0.865f);
    EXPECT_EQ(Ask("AREDL?"), "0.0");
    EXPECT_EQ(Ask("AREDF;MAYBE;"), "ERROR 0019");
    EXPECT_EQ(Applied(), 5u);

    // A calculation without a parameter: its parameter unit has no factor,
    // which is reported and taken as 1.
    EXPECT_EQ(Ask("ARCRF;ON;"), "ON");
    EXPECT_EQ(Ask("ARCRL?"), "0");
    EXPECT_EQ(Item(258).Param0.Unit.FactorX, 1.0f);
}

TEST_F(ResultCommandsTest, ValuesOfTheCurrentImage) {
    // Nothing analysed yet.
    EXPECT_EQ(Ask("ARDDV?"), "ERROR 0034");
    EXPECT_EQ(Ask("PFDDV?"), "ERROR 0018");
    EXPECT_EQ(Ask("SRDDS?"), "ERROR 0018");

    // A Gaussian of sigma 20 by 16 pixels of 5 µm at (150, 110): its
    // centroid, second-moment widths (4 sigma) and diameter
    // (2 sqrt(2) sqrt(sx² + sy²)), in mm.
    Beam(150, 110, 20, 16);
    const sim::BeamAnswer a = frame.Answer;
    const std::vector<double> centroid = Numbers(Ask("ARCRV?"));
    ASSERT_EQ(centroid.size(), 3u);
    EXPECT_NEAR(centroid[0], a.CentroidX * 0.005, a.CentroidX * 0.005 * 0.01);
    EXPECT_NEAR(centroid[1], a.CentroidY * 0.005, a.CentroidY * 0.005 * 0.01);
    EXPECT_EQ(Ask("ARDWV?"), "ERROR 031") << "a pair that is switched off";
    EXPECT_EQ(Ask("ARDWO;ON;"), "ON");
    EXPECT_EQ(Ask("ARDDO;ON;"), "ON");
    const std::vector<double> widths = Numbers(Ask("ARDWV?"));
    ASSERT_EQ(widths.size(), 2u);
    EXPECT_NEAR(widths[0], 0.400, 0.004);
    EXPECT_NEAR(widths[1], 0.320, 0.0032);
    // A scalar as a short number: up to 7 digits, "." whatever the locale.
    const std::string diameter = Ask("ARDDV?");
    EXPECT_EQ(diameter.substr(0, 2), "0.") << diameter;
    EXPECT_LE(diameter.size(), 9u) << diameter;
    EXPECT_EQ(diameter.find_first_not_of("0123456789.", 0), std::string::npos) << diameter;
    const double expected = 2 * std::sqrt(2.0) * std::sqrt(20.0 * 20.0 + 16.0 * 16.0) * 0.005;
    EXPECT_NEAR(std::stod(diameter), expected, expected * 0.01);
    // In micrometres, once the unit is chosen.
    EXPECT_EQ(Ask("ARDDU;UMRS;"), "UMRS");
    EXPECT_NEAR(std::stod(Ask("ARDDV?")), expected * 1000, expected * 10);
    // A scalar the library could not work out (a clip diameter as large as
    // the image) is INVALID.
    EXPECT_EQ(Ask("AREDO;ON;"), "ON");
    EXPECT_NE(Ask("AREDV?"), "INVALID");
    std::fill(big.pixels.begin(), big.pixels.end(), uint16_t(1000));
    calcs::RunCalculations(0, false, &big.rec);
    EXPECT_EQ(Ask("AREDV?"), "INVALID");
}

TEST_F(ResultCommandsTest, PassFailLimitsAndVerdicts) {
    // One range (the d4 sigma diameter, in mm).
    EXPECT_EQ(Ask("PFDDR;1.0;"), "ERROR 019");
    EXPECT_EQ(Ask("PFDDR;,2;"), "ERROR 019");
    EXPECT_EQ(Ask("PFDDR;1,;"), "ERROR 019");
    EXPECT_EQ(Applied(), 0u);
    EXPECT_EQ(Ask("PFDDR;0.3,0.1;"), "0.300, 0.100") << "no check that the minimum is below the maximum";
    EXPECT_EQ(Ask("PFDDR;0.1,0.2,0.3;"), "0.100, 0.200");
    EXPECT_FLOAT_EQ(Item(1028).PFMin[0], 100.0f);
    EXPECT_FLOAT_EQ(Item(1028).PFMax[0], 200.0f);
    EXPECT_EQ(Ask("PFDDR?"), "0.100, 0.200");
    EXPECT_EQ(Ask("PFDDR;;"), "ERROR 011");
    EXPECT_EQ(Applied(), 2u);

    // Two ranges.
    EXPECT_EQ(Ask("PFDWR;0.01,0.2,0.03,0.4,0.5;"), "0.010, 0.200, 0.030, 0.400");
    EXPECT_EQ(Ask("PFDWR?"), "0.010:0.200:0.030:0.400");
    // A value that is not a number refuses the whole list: nothing is
    // stored, nothing applied.
    EXPECT_EQ(Ask("PFDWR;0.02,0.3,X,0.5;"), "ERROR 019");
    EXPECT_FLOAT_EQ(Item(1027).PFMin[0], 10.0f);
    EXPECT_FLOAT_EQ(Item(1027).PFMax[0], 200.0f);
    EXPECT_FLOAT_EQ(Item(1027).PFMin[1], 30.0f);
    EXPECT_FLOAT_EQ(Item(1027).PFMax[1], 400.0f);
    const float centreX = Item(258).PFCenterX;
    EXPECT_EQ(Ask("PFCRR;1,Y,0.01;"), "ERROR 019");
    EXPECT_EQ(Item(258).PFCenterX, centreX) << "the centre before the bad value stays";
    EXPECT_EQ(Ask("PFDWR;0.01,0.2,0.03;"), "ERROR 019");
    EXPECT_EQ(Applied(), 3u);

    // A centre and a radius: the centre is not held to any bounds.
    EXPECT_EQ(Ask("PFCRR;10,20,0.05;"), "10.000, 20.000, 0.050");
    EXPECT_FLOAT_EQ(Item(258).PFCenterX, 10000.0f);
    EXPECT_FLOAT_EQ(Item(258).PFCenterY, 20000.0f);
    EXPECT_EQ(Ask("PFCRR?"), "10.000:20.000:0.050");

    // Three ranges.
    EXPECT_EQ(Ask("PFAMR;1,2,3,4,5,6;"), "1.0:2.0:3.0:4.0:5.0:6.0");
    EXPECT_EQ(Ask("PFAMR?"), "1.0:2.0:3.0:4.0:5.0:6.0");

    // The verdict is the library's pass flag as it stands: with the test
    // switched off it passes whatever the limits.
    Beam(150, 110, 20, 16);
    EXPECT_EQ(Ask("ARDDO;ON;"), "ON");
    EXPECT_EQ(Ask("PFDDO?"), "OFF");
    EXPECT_EQ(Ask("PFDDR;0.3,0.4;"), "0.300, 0.400");
    EXPECT_EQ(Ask("PFDDV?"), "PASS");
    EXPECT_EQ(Ask("PFDDR;0.4,0.5;"), "0.400, 0.500");
    EXPECT_EQ(Ask("PFDDV?"), "PASS");
    EXPECT_EQ(Ask("PFDDO;MAYBE;"), "ERROR 0019");
    EXPECT_EQ(Ask("PFDDO;ON;"), "ON");
    EXPECT_EQ(Ask("PFDDV?"), "FAIL");
    EXPECT_EQ(Ask("PFDDR;0.3,0.4;"), "0.300, 0.400");
    EXPECT_EQ(Ask("PFDDV?"), "PASS");
    EXPECT_EQ(Ask("PFCRO;ON;"), "ON");
    EXPECT_EQ(Ask("PFCRR;0.75,0.55,0.02;"), "0.750, 0.550, 0.020");
    EXPECT_EQ(Ask("PFCRV?"), "PASS");
    EXPECT_EQ(Ask("PFCRR;0.9,0.55,0.02;"), "0.900, 0.550, 0.020");
    EXPECT_EQ(Ask("PFCRV?"), "FAIL");
    // A pair passes only when both values do.
    EXPECT_EQ(Ask("ARDWO;ON;"), "ON");
    EXPECT_EQ(Ask("PFDWO;ON;"), "ON");
    EXPECT_EQ(Ask("PFDWR;0.3,0.5,0.3,0.4;"), "0.300, 0.500, 0.300, 0.400");
    EXPECT_EQ(Ask("PFDWV?"), "PASS");
    EXPECT_EQ(Ask("PFDWR;0.3,0.5,0.1,0.2;"), "0.300, 0.500, 0.100, 0.200");
    EXPECT_EQ(Ask("PFDWV?"), "FAIL");
}

TEST_F(ResultCommandsTest, StatisticsOverTheAnalysedSamples) {
    EXPECT_EQ(Ask("ARDDO;ON;"), "ON");
    EXPECT_EQ(Ask("ARDDU;UMRS;"), "UMRS");
    // Round beams of sigma 4, 6 and 5 pixels stored as samples: diameters of
    // 4 sigma, about 80, 120 and 100 µm.
    std::vector<double> values;
    int32_t tag = 1;
    for (double sigma : {4.0, 6.0, 5.0}) {
        Beam(image, 32, 24, sigma, sigma);
        StoreAndShow(image, tag++);
        Results::AccumulateStatistics();
        values.push_back(std::stod(Ask("ARDDV?")));
        EXPECT_NEAR(values.back(), 20 * sigma, 20 * sigma * 0.02);
    }
    auto number = [&](const std::string& line) {
        const std::vector<double> v = Numbers(Ask(line));
        return v.size() == 1 ? v[0] : -1.0;
    };
    const double mean = (values[0] + values[1] + values[2]) / 3;
    double squares = 0;
    for (double v : values) squares += (v - mean) * (v - mean);
    EXPECT_NEAR(number("SRDDM?"), values[0], 0.05);
    EXPECT_NEAR(number("SRDDN?"), mean, 0.05);
    EXPECT_NEAR(number("SRDDX?"), values[1], 0.05);
    EXPECT_NEAR(number("SRDDS?"), std::sqrt(squares / 2), 0.05);
    EXPECT_EQ(Ask("SRDDM;"), "ERROR 011");
    // The mean centroid of three beams at the same place.
    const std::vector<double> centroid = Numbers(Ask("SRCRN?"));
    ASSERT_GE(centroid.size(), 2u);
    EXPECT_NEAR(centroid[0], frame.Answer.CentroidX * 0.005, 0.002);
    EXPECT_NEAR(centroid[1], frame.Answer.CentroidY * 0.005, 0.002);
}

TEST_F(ResultCommandsTest, RepliesFollowTheLinksDecimalOption) {
    Beam(150, 110, 20, 16);
    EXPECT_EQ(Ask("EURO;ON;"), "ON");
    const std::string centroid = Ask("ARCRV?");
    EXPECT_EQ(centroid.find(','), std::string::npos) << centroid;
    EXPECT_NE(centroid.find(':'), std::string::npos) << centroid;
}

// Every code with every form of its three families, in both beam modes,
// before any image and after one: each form answers, a code of the other
// beam mode is refused whatever the form, and "ERROR 011" comes only from
// the query-only setters, unknown letters and a limit list too short to
// hold one.
TEST_F(ResultCommandsTest, EveryCodeAnswersEveryForm) {
    struct Code {
        const char* code;
        int32_t only;  // 0 any mode, 1 CW, 2 pulsed
    } const codes[] = {
        {"DV", 0}, {"PX", 0}, {"CR", 0}, {"PR", 0}, {"TP", 1}, {"TE", 2}, {"EA", 0}, {"PD", 1}, {"FL", 2}, {"ED", 0},
        {"AD", 0}, {"DW", 0}, {"DD", 0}, {"KE", 0}, {"SD", 0}, {"EM", 0}, {"EN", 0}, {"EC", 0}, {"GO", 0}, {"GC", 0},
        {"GP", 0}, {"GD", 0}, {"GR", 0}, {"PA", 0}, {"AM", 0}, {"AS", 0}, {"AP", 1}, {"AE", 2}, {"IM", 0},
    };
    const char* const forms[] = {
        "ARO;ON;", "ARO?", "ARU?", "ARU;XXXX;", "ARP?", "ARP;1;", "ARV?", "ARF?", "ARF;OFF;", "ARL?", "ARL;1;",
        "PFO;OFF;", "PFO?", "PFR;1,2,3,4,5,6;", "PFR?", "PFV?", "SRM?", "SRN?", "SRX?", "SRS?",
    };
    const char* const refused[] = {"ARV;", "PFV;", "SRM;", "SRN;", "SRX;", "SRS;", "ARQ?", "ARR?",
                                   "PFU?", "PFP;1;", "SRO?", "SRV?", "PFR;;"};
    // A form is the family, then the sub-command: the code goes between.
    auto line = [](const char* form, const std::string& code) {
        return std::string(form, 2) + code + std::string(form + 2);
    };
    for (bool analysed : {false, true}) {
        if (analysed) Beam(150, 110, 20, 16);
        for (int32_t mode : {1, 3}) {
            beam.mode = mode;
            const bool cw = mode == 1;
            for (const auto& k : codes) {
                const std::string code = k.code;
                const bool wrongMode = (k.only == 1 && !cw) || (k.only == 2 && cw);
                for (const char* form : forms) {
                    const std::string l = line(form, code);
                    const std::string reply = Ask(l);
                    if (wrongMode) {
                        EXPECT_EQ(reply, cw ? "ERROR 035" : "ERROR 036") << l;
                        continue;
                    }
                    EXPECT_NE(reply, "ERROR 011") << l << (analysed ? " after an image" : "");
                    // Only the limits of a calculation without a pass/fail
                    // test are an empty answer.
                    if (std::string(form).substr(0, 3) != "PFR") {
                        EXPECT_FALSE(reply.empty()) << l;
                    }
                }
                for (const char* form : refused) {
                    const std::string l = line(form, code);
                    EXPECT_EQ(Ask(l), wrongMode ? (cw ? "ERROR 035" : "ERROR 036") : "ERROR 011") << l;
                }
            }
        }
    }
}

TEST_F(ResultCommandsTest, LimitListsOfOneRangeAndOfAPosition) {
    // Divergence has one range: the lenient reading of the maximum stops at
    // the second comma.
    const std::vector<double> range = Numbers(Ask("PFDVR;1,2,3;"));
    ASSERT_EQ(range.size(), 2u);
    EXPECT_DOUBLE_EQ(range[0], 1.0);
    EXPECT_DOUBLE_EQ(range[1], 2.0);
    EXPECT_EQ(Numbers(Ask("PFDVR?")), range);
    // The centroid's centre and radius: joined by ", " when set, by ":"
    // when asked.
    const std::string set = Ask("PFCRR;10,20,5;");
    const std::string asked = Ask("PFCRR?");
    EXPECT_NE(set.find(", "), std::string::npos) << set;
    EXPECT_EQ(asked.find(", "), std::string::npos) << asked;
    EXPECT_EQ(std::count(asked.begin(), asked.end(), ':'), 2) << asked;
    EXPECT_EQ(Numbers(set), Numbers(asked));
    const std::vector<double> values = Numbers(asked);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_DOUBLE_EQ(values[0], 10.0);
    EXPECT_DOUBLE_EQ(values[1], 20.0);
    EXPECT_LE(values[2], 5.0) << "the radius is held to its bounds";
    EXPECT_FLOAT_EQ(Item(258).PFCenterX, 10000.0f) << "the centre is not";
}


// ---- one reading for the dialog's boxes and the remote setters -------------

// A value a person types into a box of the Calculations dialog and the same
// value a host sends: the calculation whose node shows the box, the stored
// value, its unit and range, and the remote line that sets it with what the
// remote road does with an empty and a non-numeric text.
struct Road {
    const char* Name;
    int16_t Key;
    CalculationsDialog::Box Box;
    std::function<float&()> Field;
    std::function<UnitRecord&()> Unit;
    std::function<std::optional<Units::Bounds>()> Range;
    std::function<std::string(const std::string&)> Line;
    const char* EmptyReply;      // the remote road refuses an empty text so
    const char* NonNumberReply;  // nullptr: a non-numeric text reads as 0
};

TEST_F(ResultCommandsTest, DialogBoxesAndRemoteSettersReadOneWay) {
    CalculationsDialog dialog;
    dialog.Load();
    auto nodeOf = [&](int16_t key) {
        for (int n = 1; n <= dialog.NodeCount(); ++n)
            if (dialog.NodeAt(n).Key == key) return n;
        return 0;
    };
    CalcGroup& gauss = *calcs::CalcCatalogue.Group(8);
    const std::vector<Road> roads = {
        {"item parameter, lenient", 1026, CalculationsDialog::TxtCalcParam,
         [&]() -> float& { return Item(1026).Param0.Value; },
         [&]() -> UnitRecord& { return Item(1026).Param0.Unit; },
         [&] { return std::optional(Units::Bounds{Item(1026).Param0.Min, Item(1026).Param0.Max}); },
         [](const std::string& t) { return "ARADP;" + t + ";"; }, "ERROR 011", nullptr},
        {"group parameter, strict", 2051, CalculationsDialog::TxtGroupParam0,
         [&]() -> float& { return gauss.Param0.Value; },
         [&]() -> UnitRecord& { return gauss.Param0.Unit; },
         [&] { return std::optional(Units::Bounds{gauss.Param0.Min, gauss.Param0.Max}); },
         [](const std::string& t) { return "ARGOP;" + t + ";"; }, "ERROR 011", "ERROR 019"},
        {"limit of one range, lenient", 1028, CalculationsDialog::TxtPFMin0,
         [&]() -> float& { return Item(1028).PFMin[0]; },
         [&]() -> UnitRecord& { return Item(1028).Unit; },
         [&] { return std::optional(Units::Bounds{Item(1028).PFLow[0], Item(1028).PFHigh[0]}); },
         [&](const std::string& t) {
             return "PFDDR;" + t + "," + Globals::SingleText(Item(1028).PFMax[0] * Item(1028).Unit.FactorX) + ";";
         },
         "ERROR 019", nullptr},
        {"centre of a position, strict, unclamped", 258, CalculationsDialog::TxtPFMin0,
         [&]() -> float& { return Item(258).PFCenterX; }, [&]() -> UnitRecord& { return Item(258).Unit; },
         [] { return std::optional<Units::Bounds>(); }, [](const std::string& t) { return "PFCRR;" + t + ",0,0.01;"; },
         "ERROR 019", "ERROR 019"},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.Name);
        const std::optional<Units::Bounds> range = road.Range();
        const float factor = road.Unit().FactorX;
        ASSERT_NE(factor, 0.0f);
        const float low = range ? range->Min : -1e6f, high = range ? range->Max : 1e6f;
        const float old = low + (high / 3 - low / 3);
        auto shown = [&](float base) { return Globals::SingleText(base * factor); };
        auto held = [&](float base) { return range ? std::clamp(base, range->Min, range->Max) : base; };
        auto throughDialog = [&](const std::string& text) {
            road.Field() = old;
            dialog.SelectNode(nodeOf(road.Key));
            EXPECT_TRUE(dialog.BoxAt(road.Box).Visible);
            dialog.SetBoxText(road.Box, text);
            dialog.LeaveBox(road.Box);
            return road.Field();
        };
        std::string reply;
        auto throughRemote = [&](const std::string& text) {
            road.Field() = old;
            reply = Ask(road.Line(text));
            return road.Field();
        };

        // The same number is the same stored value on both roads.
        struct Row {
            const char* What;
            std::string Text;
            float Expected;
        };
        const float span = high / 2 - low / 2;
        const std::vector<Row> numbers = {
            {"in range", shown(low + span), low + span},
            {"at the minimum", shown(low), low},
            {"at the maximum", shown(high), high},
            {"below the minimum", shown(low - span), held(low - span)},
            {"above the maximum", shown(high + span), held(high + span)},
        };
        for (const Row& row : numbers) {
            SCOPED_TRACE(row.What);
            // A bound at the end of the single's range has nothing beyond it.
            if (!std::isfinite(row.Expected) || row.Text == "inf" || row.Text == "-inf") continue;
            const float typed = throughDialog(row.Text);
            const float sent = throughRemote(row.Text);
            EXPECT_EQ(typed, sent) << row.Text;
            EXPECT_NEAR(sent, row.Expected, std::fabs(row.Expected) * 1e-6f + 1e-9f) << row.Text;
            EXPECT_EQ(reply.rfind("ERROR", 0), std::string::npos) << reply;
        }
        // Beyond a single: refused on both roads, the old value kept.
        for (const char* text : {"1E39", "-1E39", "3.5E38"}) {
            SCOPED_TRACE(text);
            ui.Expect("Please enter a valid value", Ports::vbOK, "Parameter Error");
            EXPECT_EQ(throughDialog(text), old);
            EXPECT_EQ(throughRemote(text), old);
            EXPECT_EQ(reply, "ERROR 019");
        }
        // Empty and non-numeric text, by each road's reading. The dialog:
        // the box, and 0 before the range.
        for (const char* text : {"", "-"}) {
            SCOPED_TRACE(std::string("text \"") + text + "\"");
            ui.Expect("Please enter a valid value", Ports::vbOK, "Parameter Error");
            EXPECT_EQ(throughDialog(text), held(0.0f));
            const char* refusal = *text ? road.NonNumberReply : road.EmptyReply;
            const float sent = throughRemote(text);
            if (refusal) {
                EXPECT_EQ(reply, refusal);
                EXPECT_EQ(sent, old);
            } else {
                EXPECT_EQ(sent, held(0.0f));
                EXPECT_EQ(reply.rfind("ERROR", 0), std::string::npos) << reply;
            }
        }
    }
}

}  // namespace
}  // namespace remotetest
