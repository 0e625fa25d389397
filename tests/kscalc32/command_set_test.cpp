// The entry and its command set: codes, selectors, routing of every group
// of the catalogue, and the life cycle (init, exit, settings path).
#include <cstring>
#include <vector>

#include "kscalc32/calc_families.h"
#include "calc_fixture.h"
#include "kscalc32_views.h"

namespace calctest {
namespace {

using CommandSet = CalcTest;

TEST_F(CommandSet, UnknownCodesAnswerOneAndChangeNothing) {
    for (int16_t code : {int16_t(0), int16_t(20), int16_t(-1), int16_t(1000)}) {
        CalcItem before = GetItem(258);
        EXPECT_EQ(Call(code, 1, 258, &before), 1) << code;
        CalcItem after = GetItem(258);
        EXPECT_EQ(std::memcmp(&before, &after, sizeof after), 0) << code;
    }
}

TEST_F(CommandSet, SetModeReportsSevenCategories) {
    for (intptr_t kind : {0, 1, 2, 99}) {
        int16_t word = -3;
        EXPECT_EQ(Call(gnCM_SET_MODE, 5, kind, &word), 0);
        EXPECT_EQ(word, 7);
    }
}

TEST_F(CommandSet, CategoryRecords) {
    CalcCategory c{};
    ASSERT_EQ(Call(gnCM_CATEGORY_CONFIG, 0, 1, &c), 0);
    EXPECT_EQ(c.Id, 1);
    EXPECT_EQ(c.GroupCount, 1);
    EXPECT_STREQ(c.Name, "");
    // Category 7 and numbers outside 1-6 answer 4 and leave the record alone.
    for (intptr_t cat : {0, 7, 8, -1}) {
        CalcCategory untouched;
        std::memset(&untouched, 0x5A, sizeof untouched);
        EXPECT_EQ(Call(gnCM_CATEGORY_CONFIG, 0, cat, &untouched), 4) << cat;
        EXPECT_EQ(static_cast<unsigned char>(untouched.Name[0]), 0x5A);
    }
}

// The state count stays through the reading commands and moves with every
// other one, a computation included.
TEST_F(CommandSet, StateCountMovesWithEveryCommandButTheReadingOnes) {
    CalcItem item = GetItem(258);
    CalcGroup group{};
    CalcCategory category{};
    int16_t word = 0;
    CalcResult r{};
    r.Kind = ResultPosition;
    const uint64_t start = calcStateCount();
    Call(gnCM_CALC_CONFIG, gnCONFIG_GET, 258, &item);
    Call(gnCM_CALC_CONFIG, gnCONFIG_QUERY, 258, &item);
    Call(gnCM_GROUP_CONFIG, gnCONFIG_GET, 256, &group);
    Call(gnCM_CATEGORY_CONFIG, 0, 1, &category);
    Call(gnCM_POWER_MODE, gnCONFIG_GET, reinterpret_cast<intptr_t>(&word));
    Call(gnCM_GET_RESULT, 1, 258, &r);
    EXPECT_EQ(calcStateCount(), start);

    TestImage image(64, 48);
    const auto moves = [&](auto command) {
        const uint64_t before = calcStateCount();
        command();
        return calcStateCount() != before;
    };
    EXPECT_TRUE(moves([&] { Call(gnCM_CALC_CONFIG, gnCONFIG_SET, 258, &item); }));
    EXPECT_TRUE(moves([&] { Call(gnCM_GROUP_CONFIG, gnCONFIG_SET, 256, &group); }));
    EXPECT_TRUE(moves([&] { Call(gnCM_POWER_MODE, gnCONFIG_SET, reinterpret_cast<intptr_t>(&word)); }));
    EXPECT_TRUE(moves([&] { Call(gnCM_GROUP_CALC_FIXED, 0, 256, &image.rec); }));
    EXPECT_TRUE(moves([&] { Call(gnCM_RECALC_RESULT, reinterpret_cast<intptr_t>(&image.rec), 258, &r); }));
    EXPECT_TRUE(moves([&] { Call(gnCM_RESET_STATS, 0, 258); }));
    EXPECT_TRUE(moves([&] { Call(gnCM_SET_MODE, 0, 0, &word); }));
}

// The view objects each group reads: every one the reference position, the
// aperture's groups the aperture and, where it lies on the crosshair, the
// crosshair; the ellipse only the crosshair's angle.
TEST_F(CommandSet, ViewObjectsEachGroupReads) {
    constexpr uint32_t R = CalcReadsRefPoint, A = CalcReadsAperture, C = CalcReadsCrosshair,
                       T = CalcReadsCrosshairAngle;
    const uint32_t expected[] = {R, R, R, R | A, R | A, R | A | C | T, R | A | T, R | A | C | T, R, R | A | C | T, R, R};
    for (int g = 1; g <= 12; ++g) EXPECT_EQ(calcGroupViewObjects(int16_t(g * 256)), expected[g - 1]) << g;
}

// Every group of the catalogue is routed: group 1 to the base family, group
// 3 to nobody but answered 0, groups 13 and 15 and above to nobody (3).
// The other groups reach their families; a family not built into the
// library answers its groups as unknown (3) and its category with 4.
TEST_F(CommandSet, EveryGroupIsRouted) {
    CalcGroup g{};
    EXPECT_EQ(Call(gnCM_GROUP_CONFIG, gnCONFIG_GET, 256, &g), 0);
    EXPECT_EQ(g.Key, 256);

    CalcGroup untouched;
    std::memset(&untouched, 0x33, sizeof untouched);
    EXPECT_EQ(Call(gnCM_GROUP_CONFIG, gnCONFIG_GET, 768, &untouched), 0);
    EXPECT_EQ(Call(gnCM_CALC_CONFIG, gnCONFIG_SET, 769, &untouched), 0);
    EXPECT_EQ(untouched.Key, 0x3333);
    CalcResult r{};
    EXPECT_EQ(Call(gnCM_GET_RESULT, 0, 769, &r), 0);
    EXPECT_EQ(Call(gnCM_GROUP_CALC, 0, 768, nullptr), 0);
    EXPECT_EQ(Call(gnCM_GROUP_STATS, 0, 768), 0);

    for (int group : {13, 15, 16, 127, -1}) {
        const intptr_t key = intptr_t(int16_t(group * 256));
        EXPECT_EQ(Call(gnCM_GROUP_CONFIG, gnCONFIG_GET, key, &g), 3) << group;
        EXPECT_EQ(Call(gnCM_CALC_CONFIG, gnCONFIG_GET, key + 1, &g), 3) << group;
        EXPECT_EQ(Call(gnCM_GROUP_STATS, 0, key), 3) << group;
    }

    struct Route {
        int group, slot;
    };
    const Route routes[] = {{2, kscalc::FamilyPower},       {4, kscalc::FamilyDiameters},
                            {5, kscalc::FamilyDiameters},   {6, kscalc::FamilyDiameters},
                            {7, kscalc::FamilyEllipticity}, {8, kscalc::FamilyGaussFit},
                            {9, kscalc::FamilyUniformity},  {10, kscalc::FamilyUniformity},
                            {11, kscalc::FamilyUniformity}, {12, kscalc::FamilyUniformity}};
    for (const Route& route : routes) {
        SCOPED_TRACE(route.group);
        ASSERT_EQ(kscalc::FamilySlotOfGroup(route.group), route.slot);
        const intptr_t key = route.group * 256;
        std::memset(&g, 0, sizeof g);
        if (kscalc::RegisteredFamily(route.slot)) {
            EXPECT_EQ(Call(gnCM_GROUP_CONFIG, gnCONFIG_GET, key, &g), 0);
            EXPECT_EQ(g.Key, key);
            EXPECT_EQ(Call(gnCM_RESET_STATS, 0, key + 1), 0);
        } else {
            EXPECT_EQ(Call(gnCM_GROUP_CONFIG, gnCONFIG_GET, key, &g), 3);
            EXPECT_EQ(Call(gnCM_RESET_STATS, 0, key + 1), 3);
            EXPECT_EQ(Call(gnCM_GROUP_STATS, 0, key), 3);
        }
    }
    // Group 14 reaches the uniformity family, which does not have it.
    const bool uniformity = kscalc::RegisteredFamily(kscalc::FamilyUniformity) != nullptr;
    EXPECT_EQ(kscalc::FamilySlotOfGroup(14), kscalc::FamilyUniformity);
    EXPECT_EQ(Call(gnCM_GROUP_CONFIG, gnCONFIG_GET, 14 * 256, &g), 3);
    CalcItem item{};
    EXPECT_EQ(Call(gnCM_CALC_CONFIG, gnCONFIG_GET, 14 * 256 + 1, &item), uniformity ? 2 : 3);

    for (int cat = 1; cat <= 6; ++cat) {
        CalcCategory c{};
        const bool built = kscalc::RegisteredFamily(kscalc::FamilySlotOfCategory(cat)) != nullptr;
        EXPECT_EQ(Call(gnCM_CATEGORY_CONFIG, 0, cat, &c), built ? 0 : 4) << cat;
        if (built) {
            EXPECT_EQ(c.Id, cat);
        }
    }
}

TEST_F(CommandSet, GroupCommandsIgnoreTheItemByte) {
    CalcGroup g{};
    EXPECT_EQ(Call(gnCM_GROUP_CONFIG, gnCONFIG_GET, 256 + 77, &g), 0);
    EXPECT_EQ(g.Key, 256);
    EXPECT_EQ(Call(gnCM_GROUP_STATS, 0, 256 + 3), 0);
}

TEST_F(CommandSet, RecordCommandSelectors) {
    CalcItem item{};
    EXPECT_EQ(Call(gnCM_CALC_CONFIG, gnCONFIG_GET, 260, &item), 2);
    EXPECT_EQ(Call(gnCM_CALC_CONFIG, gnCONFIG_GET, 256, &item), 2);
    EXPECT_EQ(Call(gnCM_CALC_CONFIG, 3, 258, &item), 5);
    CalcItem untouched;
    std::memset(&untouched, 0x44, sizeof untouched);
    EXPECT_EQ(Call(gnCM_CALC_CONFIG, gnCONFIG_QUERY, 258, &untouched), 0);
    EXPECT_EQ(untouched.Key, 0x4444);
    EXPECT_EQ(Call(gnCM_CALC_CONFIG, gnCONFIG_QUERY, 260, &untouched), 2);

    CalcGroup g{};
    EXPECT_EQ(Call(gnCM_GROUP_CONFIG, 3, 256, &g), 5);
    EXPECT_EQ(Call(gnCM_GROUP_CONFIG, gnCONFIG_QUERY, 256, &g), 0);

    EXPECT_EQ(Call(gnCM_SETTINGS_FILE, 3, 0, const_cast<char*>(settings.c_str())), 5);
    EXPECT_EQ(Call(gnCM_SETTINGS_FILE, gnCONFIG_QUERY, 0, const_cast<char*>(settings.c_str())), 0);

    // Result and statistics commands on items the group lacks.
    CalcResult r{};
    EXPECT_EQ(Call(gnCM_GET_RESULT, 0, 260, &r), 2);
    EXPECT_EQ(Call(gnCM_RESET_STATS, 0, 260), 2);
    EXPECT_EQ(Call(gnCM_RECALC_RESULT, 0, 260, &r), 2);

    // A command that needs a record and gets none refuses it.
    EXPECT_EQ(Call(gnCM_CATEGORY_CONFIG, 0, 1, nullptr), 5);
    EXPECT_EQ(Call(gnCM_GROUP_CONFIG, gnCONFIG_GET, 256, nullptr), 5);
    EXPECT_EQ(Call(gnCM_CALC_CONFIG, gnCONFIG_SET, 258, nullptr), 5);
    EXPECT_EQ(Call(gnCM_GET_RESULT, 0, 258, nullptr), 5);
    EXPECT_EQ(Call(gnCM_ADD_STATS, 0, 258, nullptr), 5);
    EXPECT_EQ(Call(gnCM_POWER_MODE, gnCONFIG_GET, 0), 5);
    EXPECT_EQ(Call(gnCM_SET_MODE, 0, 0, nullptr), 0);
}

TEST_F(CommandSet, PowerMode) {
    int16_t word = -7;
    ASSERT_EQ(Call(gnCM_POWER_MODE, gnCONFIG_GET, reinterpret_cast<intptr_t>(&word)), 0);
    EXPECT_EQ(word, 1);
    word = 0;
    EXPECT_EQ(Call(gnCM_POWER_MODE, gnCONFIG_SET, reinterpret_cast<intptr_t>(&word)), 0);
    word = 9;
    EXPECT_EQ(Call(gnCM_POWER_MODE, gnCONFIG_GET, reinterpret_cast<intptr_t>(&word)), 0);
    EXPECT_EQ(word, 0);
    word = 5;
    EXPECT_EQ(Call(gnCM_POWER_MODE, gnCONFIG_SET, reinterpret_cast<intptr_t>(&word)), 0);
    EXPECT_EQ(Call(gnCM_POWER_MODE, gnCONFIG_GET, reinterpret_cast<intptr_t>(&word)), 0);
    EXPECT_EQ(word, 1);
    EXPECT_EQ(Call(gnCM_POWER_MODE, 3, reinterpret_cast<intptr_t>(&word)), 1);
    EXPECT_EQ(Call(gnCM_POWER_MODE, gnCONFIG_QUERY, 0), 0);
    // Re-initialising keeps the mode.
    word = 0;
    Call(gnCM_POWER_MODE, gnCONFIG_SET, reinterpret_cast<intptr_t>(&word));
    ASSERT_EQ(Init(settings), 0);
    Call(gnCM_POWER_MODE, gnCONFIG_GET, reinterpret_cast<intptr_t>(&word));
    EXPECT_EQ(word, 0);
    word = 1;
    Call(gnCM_POWER_MODE, gnCONFIG_SET, reinterpret_cast<intptr_t>(&word));
}

TEST_F(CommandSet, ClearProfile) {
    uint16_t values[6] = {1, 2, 3, 4, 5, 6};
    int16_t positions[6] = {7, 7, 7, 7, 7, 7};
    ProfileRecord p{};
    p.Count = 4;
    p.Values = values;
    p.Positions = positions;
    EXPECT_EQ(Call(gnCM_CLEAR_PROFILE, reinterpret_cast<intptr_t>(&p)), 0);
    EXPECT_EQ(std::vector<uint16_t>(values, values + 6), (std::vector<uint16_t>{0, 0, 0, 0, 5, 6}));
    EXPECT_EQ(positions[0], 7);
    ProfileRecord noValues{};
    noValues.Count = 100;
    EXPECT_EQ(Call(gnCM_CLEAR_PROFILE, reinterpret_cast<intptr_t>(&noValues)), 0);
    EXPECT_EQ(Call(gnCM_CLEAR_PROFILE, 0), 0);
}

TEST_F(CommandSet, RemoteQueryWithoutAMatchCopiesNothing) {
    // The reply buffer holds at least 7,680 bytes; its first 80 are cleared.
    std::vector<char> out(7680, 'u');
    EXPECT_EQ(Call(gnCM_REMOTE_QUERY, reinterpret_cast<intptr_t>(out.data()), 1, const_cast<char*>("BDXX?;")), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[80], 'u');
}

// Computations need the work buffers: refused before command 1 and after
// command 14, allowed again after a new command 1.
TEST_F(CommandSet, ComputationsNeedAnInitialisedLibrary) {
    TestImage img(16, 16);
    img.SetPixel(3, 4, 500);
    ASSERT_EQ(Call(gnCM_GROUP_CALC, 0, 256, &img.rec), 0);
    EXPECT_EQ(img.rec.PeakValue, 500);
    ASSERT_EQ(Call(gnCM_EXIT), 0);
    img.SetPixel(5, 5, 900);
    EXPECT_EQ(Call(gnCM_GROUP_CALC, 0, 256, &img.rec), 1);
    EXPECT_EQ(Call(gnCM_GROUP_CALC_FIXED, 0, 256, &img.rec), 1);
    EXPECT_EQ(Call(gnCM_PREPARE_PROFILES, 0, 0, &img.rec), 1);
    EXPECT_EQ(img.rec.PeakValue, 500);
    // The catalogue and the results stay readable after command 14.
    EXPECT_STREQ(GetItem(258).Name, "Centroid (X,Y)R");
    EXPECT_EQ(GetResult(259).Scalar.Raw, 500.0f);
    ASSERT_EQ(Init(settings), 0);
    EXPECT_EQ(Call(gnCM_GROUP_CALC, 0, 256, &img.rec), 0);
    EXPECT_EQ(img.rec.PeakValue, 900);
}

TEST_F(CommandSet, ComputationRefusesImagesItCannotRead) {
    TestImage img(16, 16);
    ImageRecord noPixels = img.rec;
    noPixels.Pixels = nullptr;
    EXPECT_EQ(Call(gnCM_GROUP_CALC, 0, 256, &noPixels), 1);
    ImageRecord shortRows = img.rec;
    shortRows.Stride = 8;
    EXPECT_EQ(Call(gnCM_GROUP_CALC, 0, 256, &shortRows), 1);
    EXPECT_EQ(Call(gnCM_GROUP_CALC, 0, 256, nullptr), 1);
}

// Missing [Camera] keys give frame limits of 0: no image fits the work
// buffers, so computations are refused instead of writing past them.
TEST_F(CommandSet, MissingFrameLimitsRefuseComputations) {
    const std::string noCamera = WriteSettings(dir, -1, 0, 0, "", "nocamera.ini");
    ASSERT_EQ(Init(noCamera), 0);
    TestImage img(64, 48);
    img.SetPixel(10, 10, 1000);
    EXPECT_EQ(Call(gnCM_GROUP_CALC, 0, 256, &img.rec), 1);
    EXPECT_EQ(img.rec.Histogram, nullptr);
    EXPECT_EQ(img.rec.PeakValue, 0);
    // Limits smaller than the image refuse it too; limits that cover it work.
    ASSERT_EQ(Init(WriteSettings(dir, 63, 48, 3024, "", "small.ini")), 0);
    EXPECT_EQ(Call(gnCM_GROUP_CALC, 0, 256, &img.rec), 1);
    ASSERT_EQ(Init(WriteSettings(dir, 64, 48, 3072, "", "exact.ini")), 0);
    EXPECT_EQ(Call(gnCM_GROUP_CALC, 0, 256, &img.rec), 0);
    EXPECT_EQ(img.rec.PeakValue, 1000);
}

// Limits beyond what any image record can describe (16-bit sizes) are
// taken as the largest one: command 1 succeeds, touches no memory for them,
// and images up to that size compute.
TEST_F(CommandSet, OversizedFrameLimitsAreBounded) {
    ASSERT_EQ(Init(WriteSettings(dir, -1, 0, 0,
                                 "[Camera]\r\nMaxPixelsX=4000000000\r\nMaxPixelsY=99999999\r\n"
                                 "MaxFrameSize=2147483647\r\n",
                                 "huge.ini")),
              0);
    TestImage wide(32767, 2, 5.0f, 5.0f);
    wide.SetPixel(32766, 1, 1234);
    ASSERT_EQ(Call(gnCM_GROUP_CALC, 0, 256, &wide.rec), 0);
    EXPECT_EQ(wide.rec.PeakValue, 1234);
    EXPECT_EQ(wide.rec.PeakX, 32766 * 5.0f);
    TestImage img(200, 160, 5.0f, 5.0f);
    img.Load(sim::Generate(GaussianBeam(200, 160, 100, 80, 12, 12)));
    ASSERT_EQ(Call(gnCM_GROUP_CALC, 0, 256, &img.rec), 0);
    ASSERT_EQ(Call(gnCM_GROUP_CALC, 0, 1024, &img.rec), 0);
    EXPECT_NEAR(GetResult(1026).Scalar.Raw, 4 * 12 * 5, 5) << "enclosed power within a pixel";
    ASSERT_EQ(Init(settings), 0);
}

// Limits are read as leading decimal digits; text without digits is 0.
TEST_F(CommandSet, FrameLimitTexts) {
    TestImage img(20, 10);
    img.SetPixel(19, 9, 7);
    ASSERT_EQ(Init(WriteSettings(dir, -1, 0, 0, "[Camera]\r\nMaxPixelsX=20px\r\nMaxPixelsY= 10 \r\nMaxFrameSize=abc\r\n",
                                 "texts.ini")),
              0);
    EXPECT_EQ(Call(gnCM_GROUP_CALC, 0, 256, &img.rec), 0);
    EXPECT_EQ(img.rec.PeakValue, 7);
    ASSERT_EQ(Init(WriteSettings(dir, -1, 0, 0, "[Camera]\r\nMaxPixelsX=x20\r\nMaxPixelsY=10\r\n", "nodigits.ini")), 0);
    EXPECT_EQ(Call(gnCM_GROUP_CALC, 0, 256, &img.rec), 1);
}

TEST_F(CommandSet, RepeatedInitReturnsToDefaults) {
    CalcItem item = GetItem(259);
    item.CalcOn = 0;
    item.PFMax[0] = 99;
    ASSERT_EQ(Call(gnCM_CALC_CONFIG, gnCONFIG_SET, 259, &item), 0);
    TestImage img(8, 8);
    img.SetPixel(1, 1, 50);
    Call(gnCM_GROUP_CALC, 0, 256, &img.rec);
    Call(gnCM_GROUP_STATS, 0, 256);
    ASSERT_EQ(GetResult(259).Scalar.Count, 1);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Init(settings), 0);
    EXPECT_EQ(GetItem(259).CalcOn, 1);
    EXPECT_EQ(GetItem(259).PFMax[0], 252.0f);
    const CalcResult r = GetResult(259);
    EXPECT_EQ(r.Kind, 1);
    EXPECT_EQ(r.Scalar.Count, 0);
    EXPECT_EQ(r.Scalar.Raw, 0.0f);
}

// Command 1 and command 15 without a path use "ovtwin.ini" beside the
// module path given by command 19, or in the current folder without one.
TEST_F(CommandSet, DefaultSettingsPath) {
    struct RestoreFolder {
        std::filesystem::path cwd = std::filesystem::current_path();
        ~RestoreFolder() { std::filesystem::current_path(cwd); }
    } restore;
    std::filesystem::current_path(dir.Path(""));
    WriteSettings(dir, 1280, 1024, 1280 * 1024, "[PeakValue]\r\nPFMax0=123\r\n");
    ASSERT_EQ(Call(gnCM_INIT), 0);
    EXPECT_EQ(GetItem(259).PFMax[0], 123.0f);

    std::filesystem::create_directories(dir.Path("prog"));
    WriteSettings(dir, 1280, 1024, 1280 * 1024, "[PeakValue]\r\nPFMax0=77\r\n", "prog/ovtwin.ini");
    const std::string module = dir.Path("prog/libkscalc32.so").string();
    EXPECT_EQ(Call(gnCM_SET_PATH, reinterpret_cast<intptr_t>(module.c_str())), 0);
    EXPECT_EQ(Call(gnCM_SET_PATH, 0), 0);  // no path given: the module path stays
    ASSERT_EQ(Call(gnCM_INIT), 0);
    EXPECT_EQ(GetItem(259).PFMax[0], 77.0f);

    // Saving without a path writes there too; loading without one reads it.
    CalcItem item = GetItem(259);
    item.PFMax[0] = 55;
    Call(gnCM_CALC_CONFIG, gnCONFIG_SET, 259, &item);
    EXPECT_EQ(Call(gnCM_SETTINGS_FILE, gnCONFIG_SET), 0);
    EXPECT_NE(ReadFile(dir.Path("prog/ovtwin.ini").string()).find("PFMax0=55.000000"), std::string::npos);
    item.PFMax[0] = 1;
    Call(gnCM_CALC_CONFIG, gnCONFIG_SET, 259, &item);
    EXPECT_EQ(Call(gnCM_SETTINGS_FILE, gnCONFIG_GET), 0);
    EXPECT_EQ(GetItem(259).PFMax[0], 55.0f);

    // A folder named without a trailing separator loses its last component.
    const std::string folder = dir.Path("prog").string();
    Call(gnCM_SET_PATH, reinterpret_cast<intptr_t>(folder.c_str()));
    ASSERT_EQ(Call(gnCM_INIT), 0);
    EXPECT_EQ(GetItem(259).PFMax[0], 123.0f);
}

}  // namespace
}  // namespace calctest
