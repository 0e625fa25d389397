// The System Status text from a scripted computer, byte for byte; the
// version labels; the printed page through a scripted printer; and the
// figures of this machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "ReportFixture.h"
#include "reports/PdfJobPrinter.h"
#include "mainwin/MainWindow.h"
#include "mainwin/Menus.h"
#include "reports/SystemStatus.h"

namespace test {
namespace {

using SystemStatus::VersionRecord;

// Registers itself as the provider for as long as it lives, so a test gets scripted figures simply
// by holding one as a local. The pointer handed over is its own address, which the destructor
// withdraws. Two living at once would clash, since destroying either one clears the provider.
class ScriptedComputer : public SystemStatus::SystemStatusLinks {
public:
    ScriptedComputer() { SystemStatus::SetProvider(this); }
    ~ScriptedComputer() override { SystemStatus::SetProvider(nullptr); }
    uint32_t TotalPhysicalMemory() override { return 16384000; }
    uint32_t AvailPhysicalMemory() override { return 912; }
    uint64_t AvailVirtualMemory() override { return 2097024; }
    uint32_t MemoryLoad() override { return Load; }
    VersionRecord Version() override { return Record; }
    int32_t ProcessorType() override { return 586; }
    int32_t ProcessorCount() override { return 4; }

    // Percent of memory in use. The report prints what is left of 100, so 37 appears as 63 %.
    uint32_t Load = 37;
    // A test may overwrite this before asking for the text. The empty last field stands for no
    // service pack and prints as [ None Installed ].
    VersionRecord Record{SystemStatus::WindowsNT, 6, 1, 7601, ""};
};

TEST(SystemStatusText, TenLinesWithTabsAndCrLf) {
    ScriptedComputer computer;
    // The comparison is exact because the spacing is uneven: some labels have a space before the
    // tab, the fifth line is empty and the eighth holds a single space.
    EXPECT_EQ(SystemStatus::GetSystemInfoText(),
              "Total Physical Memory:\t16,384,000 Kbytes\r\n"
              "Available Physical Memory:\t912 Kbytes\r\n"
              "Available Virtual Memory:\t2,097,024 Kbytes\r\n"
              "Free System Resources:\t63 %\r\n"
              "\r\n"
              "Windows 7 version:\t6.1, Build 7601\r\n"
              "Service Pack: \t[ None Installed ]\r\n"
              " \r\n"
              "CPU:\tPentium\r\n"
              "Number of CPUs or cores: \t4\r\n");
    // The text from the bracket on is dropped. The line end in the searched string proves it,
    // because a leftover " (build 2)" would stand before it.
    computer.Record.ServicePack = "Service Pack 1 (build 2)";
    EXPECT_NE(SystemStatus::GetSystemInfoText().find("Service Pack: \tService Pack 1\r\n"), std::string::npos);
}

TEST(SystemStatusText, FiguresAndNames) {
    // Groups of three digits start at 1000, and the largest 32-bit value needs three separators.
    EXPECT_EQ(SystemStatus::FormatKbytes(0), "0");
    EXPECT_EQ(SystemStatus::FormatKbytes(999), "999");
    EXPECT_EQ(SystemStatus::FormatKbytes(1000), "1,000");
    EXPECT_EQ(SystemStatus::FormatKbytes(4294967295u), "4,294,967,295");
    // Codes outside the known set, 0 among them, must give Unknown rather than an empty name.
    const std::pair<int32_t, const char*> processors[] = {{386, "80386"},       {486, "80486"},
                                                          {586, "Pentium"},     {4000, "MIPS R4000"},
                                                          {21064, "Alpha 21064"}, {8664, "Unknown"},
                                                          {0, "Unknown"}};
    for (const auto& [type, name] : processors) EXPECT_EQ(SystemStatus::ProcessorName(type), name) << type;
}

TEST(SystemStatusText, VersionLabelsAndBuilds) {
    struct Case {
        VersionRecord Record;
        const char* Label;
        uint32_t Build;
    };
    // In the Windows9x rows the high half of the build repeats the version, and the low 16 bits
    // alone come back: 0x040003B6 is 4, 0 and 0x03B6, which is 950. Win32s and the unlisted
    // platform 7 yield build 0 although their records hold 159 and 55.
    const Case cases[] = {
        {{SystemStatus::WindowsNT, 6, 1, 7601, ""}, "Windows 7 version:", 7601},
        {{SystemStatus::WindowsNT, 10, 0, 19045, ""}, "Windows 7 version:", 19045},
        {{SystemStatus::WindowsNT, 5, 1, 2600, ""}, "Windows XP version:", 2600},
        {{SystemStatus::WindowsNT, 4, 0, 1381, ""}, "Windows NT version:", 1381},
        {{SystemStatus::Windows9x, 4, 0, 0x040003B6, ""}, "Windows 95 version:", 0x03B6},
        {{SystemStatus::Windows9x, 4, 10, 0x040A08AE, ""}, "Windows version:", 0x08AE},
        {{SystemStatus::Windows9x, 4, 1, 0x04010AF8, ""}, "Windows 98 version:", 0x0AF8},
        {{SystemStatus::Win32s, 1, 30, 159, ""}, "Windows Win32s version:", 0},
        {{7, 3, 0, 55, ""}, "Windows version:", 0},
        {{SystemStatus::Linux, 6, 1, 76, ""}, "Linux version:", 76},
    };
    for (const Case& c : cases) {
        // A value that no row expects, so a label that leaves the build unset fails even where 0
        // is wanted.
        uint32_t build = 12345;
        EXPECT_EQ(SystemStatus::VersionLabel(c.Record, build), c.Label) << c.Record.PlatformId << " " << c.Record.Minor;
        EXPECT_EQ(build, c.Build) << c.Label;
    }
    ScriptedComputer computer;
    computer.Record = {SystemStatus::Windows9x, 4, 1, 0x04010AF8, ""};
    // The leading line break pins the label to the start of its line. The low half 0x0AF8 is
    // printed in decimal, 2808.
    EXPECT_NE(SystemStatus::GetSystemInfoText().find("\r\nWindows 98 version:\t4.1, Build 2808\r\n"), std::string::npos);
}

TEST(SystemStatusText, FreeResourcesAreWhatTheLoadLeaves) {
    ScriptedComputer computer;
    // The first element spells out the pair type so that the bare braces after it can take the
    // same one. Loads 0 and 100 are the two ends of the range.
    for (auto [load, line] : {std::pair<uint32_t, const char*>{37, "\t63 %\r\n"}, {0, "\t100 %\r\n"}, {100, "\t0 %\r\n"}}) {
        computer.Load = load;
        EXPECT_NE(SystemStatus::GetSystemInfoText().find(std::string("Free System Resources:") + line),
                  std::string::npos)
            << load;
    }
}

TEST(SystemStatusText, ThisComputer) {
    // With no scripted provider in place the figures come from the running machine, so just the
    // parts that can be predicted are checked.
    const std::string text = SystemStatus::GetSystemInfoText();
    EXPECT_NE(text.find("\r\nLinux version:\t"), std::string::npos) << text;
    EXPECT_NE(text.find("Service Pack: \t[ None Installed ]"), std::string::npos);
    EXPECT_NE(text.find("Number of CPUs or cores: \t" + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + "\r\n"),
              std::string::npos);
#if defined(__x86_64__)
    EXPECT_NE(text.find("CPU:\tPentium\r\n"), std::string::npos);
#endif
    // The line count stays at ten whatever the figures are.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10);
}

TEST(SystemStatusText, PrintedPageHasTheHeaderLinesAndTheText) {
    ScriptedComputer computer;
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 2 mean March 2026. Hour 14 prints as
    // 2 PM, and month, day and hour carry no leading zero.
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 14;
    t.tm_min = 7;
    t.tm_sec = 9;
    // The text is split at its line ends with tabs kept. The break after "c" leaves one empty line
    // at the end.
    const std::vector<std::string> lines = SystemStatus::PrintedLines("a\tb\r\nc\r\n", t);
    EXPECT_EQ(lines, (std::vector<std::string>{"", "", "System Status: 3/5/2026 2:07:09 PM",
                                               "===========================================", "", "",
                                               "System Info:", "------------", "a\tb", "c", ""}));

    char tmpl[] = "/tmp/ks-status-XXXXXX";
    // mkdtemp writes the final name over the X characters, which is why the template is a writable
    // array.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Reports::PdfJobPrinter printer(tmpl);
    // The port holds the address of a local, so it is cleared again before the printer goes out of
    // scope.
    Ports::SetPrinter(&printer);
    // An empty string means that the job went through.
    EXPECT_EQ(SystemStatus::PrintStatusReport(), "");
    Ports::SetPrinter(nullptr);
    ASSERT_EQ(printer.Files.size(), 1u);
    const std::string text = Output("pdftotext -layout '" + printer.Files[0] + "' -");
    for (const char* part : {"System Status:", "===========================================", "System Info:",
                             "------------", "Total Physical Memory:", "16,384,000 Kbytes", "Windows 7 version:",
                             "6.1, Build 7601", "[ None Installed ]", "Pentium"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    std::filesystem::remove_all(tmpl);
}

TEST(SystemStatusMenu, HelpItemFiveOpensTheWindow) {
    // The menu state is shared by the whole process, so it is reset before its defaults are
    // checked.
    MainWindow::State().Reset();
    const MainWindow::MenuItem item = MainWindow::State().Item("mnuHelpItem", 5);
    EXPECT_TRUE(MainWindow::State().HasMenuItem("mnuHelpItem", 5));
    EXPECT_EQ(item.Caption, "&System Status...");
    EXPECT_TRUE(item.Visible && item.Enabled);
    int opened = 0;
    // The opener captures a local by reference and is therefore removed before the test ends. Of
    // the three clicks, item 4 must not reach it and the last finds no opener, which leaves the
    // count at 1.
    Menus::SetDialogOpener(Menus::Dialog::SystemStatus, [&opened] { ++opened; });
    Menus::Click("mnuHelpItem", 5);
    Menus::Click("mnuHelpItem", 4);
    Menus::SetDialogOpener(Menus::Dialog::SystemStatus, nullptr);
    Menus::Click("mnuHelpItem", 5);
    EXPECT_EQ(opened, 1);
}

}  // namespace
}  // namespace test
