// The model table as the library searches it.
#include <gtest/gtest.h>

#include <cstring>

#include "zcamera/ZModelTable.h"

namespace {

using zcam::FindModelRow;
using zcam::kModelTable;

// Looks up product ids with FindModelRow and checks both the returned row and the index written
// through the second argument against literal values. The first test pins the columns of one row,
// the next the fallback to row 0, and the last samples rows of several families. The expected
// indexes are positions in kModelTable, so inserting or moving a row breaks these tests even when
// its columns are still right.
TEST(ModelTable, TheSystemsCameraIsRow18) {
    int row = -1;
    const zcam::ZModelRow* m = FindModelRow(0x8640, &row);
    EXPECT_EQ(row, 18);
    EXPECT_STREQ(m->ModelName, "DULO-USB-FPA-320-100Hz-power over USB");
    EXPECT_STREQ(m->LogicFile, "zccvgh19_2.ttb");
    EXPECT_STREQ(m->InterfaceName, "Pelmar2USB-40");
    EXPECT_EQ(m->OutputFactor, 2);
    EXPECT_EQ(m->TemperatureConverter, 4);
    EXPECT_EQ(m->ReadoutSelector, 0);
    EXPECT_EQ(m->Continuous, 1);
    EXPECT_EQ(m->BitsPerPixel, 14);
    EXPECT_EQ(m->ImageSourceSwitch, 0);
    EXPECT_EQ(m->Width, 320);
    EXPECT_EQ(m->Height, 256);
    EXPECT_EQ(m->NeedsBoard, 0);
    EXPECT_EQ(m->Family, zcam::ZFamilyArea);
    EXPECT_EQ(m->Flash, 1);
    EXPECT_EQ(m->HardwareInversion, 1);
    EXPECT_EQ(m->ReadoutPolarity, 1);
    EXPECT_EQ(m->SoftwareInversion, 0);
    EXPECT_DOUBLE_EQ(m->MaxFrameRate, 100.0);
    EXPECT_DOUBLE_EQ(m->DefaultFrameRate, 100.0);
    EXPECT_EQ(m->Samples, 1);
}

TEST(ModelTable, UnknownProductsGetRowZero) {
    for (uint32_t product : {0x6666u, 0x1234u, 0u}) {
        // Starting at -1 means a lookup that never writes the index fails the check below, where a
        // start of 0 would pass by luck.
        int row = -1;
        // The addresses are compared, so the result has to be the table's own entry and not a copy
        // of it.
        EXPECT_EQ(FindModelRow(product, &row), &kModelTable[0]);
        EXPECT_EQ(row, 0);
    }
    EXPECT_STREQ(kModelTable[0].LogicFile, "unknown.ttb");
    EXPECT_EQ(kModelTable[0].BitsPerPixel, 12);
    EXPECT_EQ(kModelTable[0].Flash, 0);
    // Only the low 16 bits are compared.
    EXPECT_EQ(FindModelRow(0x18640), FindModelRow(0x8640));
}

TEST(ModelTable, ColumnsAcrossTheFamilies) {
    struct Case {
        uint32_t Product;
        int Row;
        int32_t Family, Readout, NeedsBoard, Samples, Width;
        const char* BoardLogic;
    } cases[] = {
        {0x8117, 10, zcam::ZFamilyQUNO, 1000, 0, 1, 320, ""},
        {0x8202, 39, zcam::ZFamilyLine, 1000, 0, 2, 512, ""},
        {0x8500, 70, zcam::ZFamilyDRUMEL, 1000, 0, 1, 1280, ""},
        {0x8634, 24, zcam::ZFamilyArea, 0, 1, 1, 320, "pcicl.ttb"},
        {0x8106, 22, zcam::ZFamilyArea, 0, 1, 1, 320, "pcilvds.ttb"},
        {0x8121, 44, zcam::ZFamilyArea, 0, 0, 1, 320, ""},
        {0x8603, 80, zcam::ZFamilyArea, 4, 1, 1, 640, "pcicl.ttb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Row);
        int row = -1;
        const zcam::ZModelRow* m = FindModelRow(c.Product, &row);
        EXPECT_EQ(row, c.Row);
        EXPECT_EQ(m->Family, c.Family);
        EXPECT_EQ(m->ReadoutSelector, c.Readout);
        EXPECT_EQ(m->NeedsBoard, c.NeedsBoard);
        EXPECT_EQ(m->Samples, c.Samples);
        EXPECT_EQ(m->Width, c.Width);
        EXPECT_STREQ(m->BoardLogic, c.BoardLogic);
    }
    // The flag is summed over the whole table. With row 47 holding 1, a total of 1 leaves nothing
    // for the other rows as long as the flag is 0 or 1.
    int switches = 0;
    for (const auto& m : kModelTable) switches += m.ImageSourceSwitch;
    EXPECT_EQ(switches, 1);
    EXPECT_EQ(kModelTable[47].ProductId, 0x8102u);
    EXPECT_EQ(kModelTable[47].ImageSourceSwitch, 1);
}

}  // namespace
