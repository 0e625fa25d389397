// Under a locale whose decimal point is a comma, numbers still go to the
// settings files with "." and come back right, and "," is read as well.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <locale>

#include "TestFiles.h"
#include "core/IniFiles.h"

namespace {

class DecimalCommaLocale : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8", "es_ES.UTF-8",
                                 "it_IT.UTF-8", "ru_RU.UTF-8", "de_DE"}) {
            if (!std::setlocale(LC_ALL, name)) continue;
            if (std::localeconv()->decimal_point[0] == ',') {
                std::locale::global(std::locale(name));
                name_ = name;
                return;
            }
            std::setlocale(LC_ALL, "C");
        }
        FAIL() << "no locale with a decimal comma is installed (tools/install-deps generates de_DE.UTF-8)";
    }
    void TearDown() override {
        std::locale::global(std::locale::classic());
        std::setlocale(LC_ALL, "C");
    }
    std::string name_;
};

TEST_F(DecimalCommaLocale, NumbersAreWrittenWithAPointAndReadBack) {
    // The locale is really in force for the C library.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    ASSERT_STREQ(probe, "0,5") << name_;

    testfiles::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string file = dir / "locale.ini";
    ASSERT_EQ(IniFiles::WriteSingle("S", "half", 0.5f, file), 1);
    ASSERT_EQ(IniFiles::WriteSingle("S", "big", -1234.75f, file), 1);
    ASSERT_EQ(IniFiles::WriteSingle("S", "tiny", 1e-5f, file), 1);
    ASSERT_EQ(IniFiles::WriteLong("S", "long", 1234567, file), 1);
    EXPECT_EQ(testfiles::Get(file), "[S]\r\nhalf=0.5\r\nbig=-1234.75\r\ntiny=1E-05\r\nlong=1234567\r\n");
    EXPECT_EQ(IniFiles::ReadSingle("S", "half", 9.0f, file, 0, 0), 0.5f);
    EXPECT_EQ(IniFiles::ReadSingle("S", "big", 9.0f, file, 0, 0), -1234.75f);
    EXPECT_EQ(IniFiles::ReadSingle("S", "tiny", 9.0f, file, 0, 0), 1e-5f);
    EXPECT_EQ(IniFiles::ReadLong("S", "long", 0, file, 0, 0), 1234567);

    // Files from a decimal-comma system, and a default that must survive
    // the trip through its own text.
    testfiles::Put(file, "[S]\r\ncomma=1,5\r\npoint=1.5\r\nunit=12 mm\r\n");
    EXPECT_EQ(IniFiles::ReadSingle("S", "comma", 9.0f, file, 0, 10), 1.5f);
    EXPECT_EQ(IniFiles::ReadSingle("S", "point", 9.0f, file, 0, 10), 1.5f);
    EXPECT_EQ(IniFiles::ReadSingle("S", "unit", 9.0f, file, 0, 0), 12.0f);
    EXPECT_EQ(IniFiles::ReadSingle("S", "missing", 2.25f, file, 0, 10), 2.25f);
}

}  // namespace
