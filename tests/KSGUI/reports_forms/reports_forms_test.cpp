// The report window and the System Status window on a real display: the
// report's Save (through a scripted file dialog), a cancelled save, a
// folder that refuses the file, Print, and "Copy plot" from the picture's
// right-button menu; the System Status window's text, Print and Help.
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>

#include <wx/clipbrd.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dataobj.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "KSGUI/core_forms/FormDriver.h"
#include "KSGUI/reports/ReportFixture.h"
#include "core/forms/WxPicturePorts.h"
#include "reports/PdfJobPrinter.h"
#include "reports/SystemStatus.h"
#include "reports/forms/frmReport.h"
#include "reports/forms/frmSystemStatus.h"

namespace test {
namespace {

using namespace form_driver;

// File dialogs answered by the test; every request is kept.
class DialogUi : public ScriptedUi {
public:
    // Keeps the request before answering, so a test can check what the window asked for even when
    // the answer is a cancel.
    std::string FileDialog(const Ports::FileDialogRequest& r) override {
        Requests.push_back(r);
        return Answer;
    }
    std::vector<Ports::FileDialogRequest> Requests;
    // The path that the user would pick. Left empty, it stands for a cancelled dialog.
    std::string Answer;
};

// Puts the scripted dialogs and the picture ports on top of the report fixture. They are taken
// down in reverse order, so the base fixture is still whole while they go.
class ReportFormTest : public ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
        Ports::SetUi(&dialogs_);
        WxPicturePorts::Install();
    }
    void TearDown() override {
        WxPicturePorts::Uninstall();
        Ports::SetUi(nullptr);
        ReportTest::TearDown();
    }

    // Opens the report window and runs the steps in it.
    void WithReport(std::vector<Step> steps) {
        // The steps run while the call that opened the window is still in progress, so the window
        // must be closed by one of them before this returns.
        RunWhileOpen([] { forms::frmReport::ShowReport(); }, std::move(steps));
    }

    // A member rather than a local, because the Ui port keeps pointing at it from SetUp to
    // TearDown.
    DialogUi dialogs_;
};

std::string FileText(const std::string& path) {
    // A file that cannot be opened reads as an empty string, so a comparison with known content
    // also proves that the file exists.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ReportFormTest, NoSampleShowsTheBoxAndNoWindow) {
    sources_.Sample = 0;
    dialogs_.Expect("No profile data available");
    bool opened = false;
    // Called directly, without steps, because no window is expected that would have to be closed.
    forms::frmReport::ShowReport();
    // Looks through the open top-level windows by type, so a report window left open would be
    // found whatever its title.
    for (wxWindow* w : wxTopLevelWindows) opened = opened || dynamic_cast<forms::frmReport*>(w);
    EXPECT_FALSE(opened);
}

TEST_F(ReportFormTest, SaveWritesThePdfAndCloses) {
    dialogs_.Answer = Path("saved.pdf");
    // An ASSERT inside a step leaves that lambda and not the test. The flag shows that the step
    // got past its check for the window.
    bool seen = false;
    WithReport({[&] {
        auto* d = OpenDialog<forms::frmReport>();
        ASSERT_NE(d, nullptr);
        seen = true;
        EXPECT_EQ(d->GetTitle(), "Kestrova Report Generator");
        Screenshot(d, "report_window");
        Click(d->cmdCommand(forms::frmReport::Save));
    }});
    EXPECT_TRUE(seen);
    // Stops here unless there was exactly one request, since the lines below index the first.
    ASSERT_EQ(dialogs_.Requests.size(), 1u);
    EXPECT_EQ(dialogs_.Requests[0].Title, "Save Report");
    EXPECT_EQ(dialogs_.Requests[0].InitialDir, Brixel::gsProgramFolder);
    EXPECT_EQ(dialogs_.Requests[0].InitialFile, "Kestrova-USB4.8.3  Report.pdf");
    EXPECT_EQ(dialogs_.Requests[0].Filter, "(*.pdf)|*.pdf");
    EXPECT_NE(Output("pdftotext '" + dialogs_.Answer + "' -").find("Report Created on:"), std::string::npos);
}

TEST_F(ReportFormTest, CancelledSaveWritesNothingAndKeepsTheWindow) {
    // The empty answer cancels the save. The window must then survive into the second step, which
    // closes it with Cancel.
    dialogs_.Answer = "";
    WithReport({[&] { Click(OpenDialog<forms::frmReport>()->cmdCommand(forms::frmReport::Save)); },
                [&] {
                    auto* d = OpenDialog<forms::frmReport>();
                    ASSERT_NE(d, nullptr) << "the window stays open";
                    Click(d->cmdCommand(forms::frmReport::Cancel));
                }});
    EXPECT_EQ(dialogs_.Requests.size(), 1u);
    // Neither the test folder nor the proposed folder and name may receive a file after a cancel.
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
    EXPECT_FALSE(std::filesystem::exists(Brixel::gsProgramFolder + "Kestrova-USB4.8.3  Report.pdf"));
}

TEST_F(ReportFormTest, FolderThatRefusesShowsTheErrorAndKeepsTheOldFile) {
    const std::string folder = Path("locked");
    std::filesystem::create_directory(folder);
    dialogs_.Answer = folder + "/report.pdf";
    std::ofstream(dialogs_.Answer) << "old report";
    // Without write permission on the folder no entry in it can be created, renamed or removed,
    // which defeats writing a new file beside the old one as well.
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    // Announces the error box that the refused save will raise; the text is a part of the message,
    // with the full path in it.
    dialogs_.Expect("could not be saved as " + dialogs_.Answer);
    WithReport({[&] {
                    // File access as another user, so that root is refused too.
                    const int old = setfsuid(65534);
                    // Root ignores permission bits, hence the changed file-access id around this
                    // click. Without root that change has no effect, and the folder's mode is
                    // enough to refuse the file.
                    Click(OpenDialog<forms::frmReport>()->cmdCommand(forms::frmReport::Save));
                    // setfsuid returned the earlier id, which is put back at once so that the
                    // following steps and the cleanup have their normal rights.
                    setfsuid(uid_t(old));
                },
                [&] {
                    auto* d = OpenDialog<forms::frmReport>();
                    ASSERT_NE(d, nullptr);
                    Click(d->cmdCommand(forms::frmReport::Cancel));
                }});
    // Write permission comes back so that the file inside can be deleted during cleanup.
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(FileText(dialogs_.Answer), "old report");
    // back() on an empty list is undefined, so the test stops here if no box was shown.
    ASSERT_FALSE(dialogs_.Boxes.empty());
    EXPECT_NE(dialogs_.Boxes.back().Text.find("Permission denied"), std::string::npos) << dialogs_.Boxes.back().Text;
}

TEST_F(ReportFormTest, PrintSendsOneJobAndCloses) {
    Reports::PdfJobPrinter printer(dir_);
    Ports::SetPrinter(&printer);
    // A single step is enough: the window closes by itself after printing, so no Cancel follows.
    WithReport({[&] { Click(OpenDialog<forms::frmReport>()->cmdCommand(forms::frmReport::Print)); }});
    WxPicturePorts::Install();
    ASSERT_EQ(printer.Files.size(), 1u);
    EXPECT_EQ(printer.Titles[0], "Kestrova-USB4.8.3  Report");
    EXPECT_NE(Output("pdftotext '" + printer.Files[0] + "' -").find("Calc21"), std::string::npos);
}

TEST_F(ReportFormTest, RightButtonOnThePictureCopiesThePlot) {
    // Emptied first, so that a bitmap left from earlier cannot pass for the copied plot.
    if (wxTheClipboard->Open()) {
        wxTheClipboard->Clear();
        wxTheClipboard->Close();
    }
    wxUIActionSimulator input;
    // Kept outside the steps because one step sets it and a later one moves the pointer relative
    // to it.
    wxPoint at;
    // Pressing, opening the menu, moving and choosing are separate steps, since simulated input
    // takes effect only once the event loop has run. The empty steps give it such a turn.
    WithReport({[&] {
                    auto* d = OpenDialog<forms::frmReport>();
                    ASSERT_NE(d, nullptr);
                    // The simulated click goes to whatever lies at that screen position, so the
                    // window has to be on top.
                    d->Raise();
                    const wxRect image = d->ImageRect();
                    // The picture's rectangle is relative to the page while the simulator wants
                    // screen coordinates. The 40 pixels lead away from the corner into the
                    // picture.
                    at = d->Page()->ClientToScreen(image.GetPosition() + wxPoint(40, 40));
                    input.MouseMove(at);
                    input.MouseClick(wxMOUSE_BTN_RIGHT);
                },
                [&] {},
                [&] {
                    // The menu opens at the pointer with its title "Plot"
                    // and a separator on top; its one item lies below them.
                    input.MouseMove(at + wxPoint(30, 50));
                },
                [&] { input.MouseClick(wxMOUSE_BTN_LEFT); },
                [&] {},
                [&] { Click(OpenDialog<forms::frmReport>()->cmdCommand(forms::frmReport::Cancel)); }});
    ASSERT_TRUE(wxTheClipboard->Open());
    wxBitmapDataObject data;
    const bool has = wxTheClipboard->IsSupported(wxDF_BITMAP) && wxTheClipboard->GetData(data);
    // Closed before the assertion, so that a failure does not leave the clipboard open for others.
    wxTheClipboard->Close();
    ASSERT_TRUE(has) << "the clipboard holds the plot";
    EXPECT_EQ(data.GetBitmap().GetWidth(), view_.Picture.Image.Width);
}

// ---- System Status ------------------------------------------------------------

class StatusComputer : public SystemStatus::SystemStatusLinks {
public:
    // Installed by construction and withdrawn by destruction, so it is declared before the window
    // opens and outlives it.
    StatusComputer() { SystemStatus::SetProvider(this); }
    ~StatusComputer() override { SystemStatus::SetProvider(nullptr); }
    uint32_t TotalPhysicalMemory() override { return 8388608; }
    uint32_t AvailPhysicalMemory() override { return 4194304; }
    uint64_t AvailVirtualMemory() override { return 134217728; }
    uint32_t MemoryLoad() override { return 37; }
    SystemStatus::VersionRecord Version() override { return {SystemStatus::Linux, 6, 1, 76, ""}; }
    int32_t ProcessorType() override { return 586; }
    int32_t ProcessorCount() override { return 2; }
};

// Whether the status picture shows dark text on its background.
int DarkPixels(wxWindow* w) {
    // The drawn pixels are copied from the window into a bitmap, because a window's device context
    // offers no image to read from.
    wxClientDC dc(w);
    const wxSize size = w->GetClientSize();
    wxBitmap copy(size);
    wxMemoryDC mem(copy);
    mem.Blit(0, 0, size.x, size.y, &dc, 0, 0);
    // The bitmap has to be released from the memory context before it is converted.
    mem.SelectObject(wxNullBitmap);
    const wxImage image = copy.ConvertToImage();
    int dark = 0;
    // The image stores three bytes per pixel, and i * 3 is the red one. Dark text on a light
    // ground shows in that channel alone, so below 80 counts as text.
    for (int i = 0; i < size.x * size.y; ++i) dark += image.GetData()[i * 3] < 80;
    return dark;
}

TEST(SystemStatusForm, ShowsTheTextPrintsOnlyWithAPrinterAndOpensItsHelp) {
    ScriptedUi ui;
    StatusComputer computer;
    bool seen = false;
    RunWhileOpen([] { forms::frmSystemStatus::ShowDialog(); },
                 {[&] {
                      auto* d = OpenDialog<forms::frmSystemStatus>();
                      ASSERT_NE(d, nullptr);
                      seen = true;
                      EXPECT_EQ(d->GetTitle(), "System Status ");
                      EXPECT_EQ(d->StatusText(), SystemStatus::GetSystemInfoText());
                      EXPECT_EQ(d->cmdCommand(forms::frmSystemStatus::OK)->GetLabel(), "OK");
                      // The button's state follows the printer port, which this test leaves unset.
                      EXPECT_FALSE(d->cmdCommand(forms::frmSystemStatus::Print)->IsEnabled())
                          << "no printer is installed here";
                      // Help must leave the window open, as the next step looks for it again.
                      Click(d->cmdCommand(forms::frmSystemStatus::Help));
                  },
                  [&] {
                      auto* d = OpenDialog<forms::frmSystemStatus>();
                      // Forces any outstanding paint now, so that the pixels counted next are
                      // those of the finished text.
                      d->Update();
                      EXPECT_GT(DarkPixels(d->picStatus()), 200) << "the text is drawn";
                      Screenshot(d, "system_status");
                      Click(d->cmdCommand(forms::frmSystemStatus::OK));
                  }});
    EXPECT_TRUE(seen);
    // Comparing the whole list also rules out a second help request.
    EXPECT_EQ(ui.HelpTopics, std::vector<std::string>{"System_Status.htm"});
    const char* bin = std::getenv("KS_BIN_DIR");
    EXPECT_TRUE(std::filesystem::exists(std::string(bin) + "/help/System_Status.htm"));
}

TEST(SystemStatusForm, PrintWithAPrinterSendsTheHeaderAndTheText) {
    ScriptedUi ui;
    StatusComputer computer;
    char tmpl[] = "/tmp/ks-status-form-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Reports::PdfJobPrinter printer(tmpl);
    // Set before the window opens, since the Print button is expected to be enabled in the first
    // step.
    Ports::SetPrinter(&printer);
    RunWhileOpen([] { forms::frmSystemStatus::ShowDialog(); },
                 {[&] {
                     auto* d = OpenDialog<forms::frmSystemStatus>();
                     ASSERT_TRUE(d->cmdCommand(forms::frmSystemStatus::Print)->IsEnabled());
                     // Printing does not close this window, so OK can be clicked in the same step.
                     Click(d->cmdCommand(forms::frmSystemStatus::Print));
                     Click(d->cmdCommand(forms::frmSystemStatus::OK));
                 }});
    Ports::SetPrinter(nullptr);
    ASSERT_EQ(printer.Files.size(), 1u);
    const std::string text = Output("pdftotext -layout '" + printer.Files[0] + "' -");
    // The parts cover the header, the label and the scripted figures; 63 % is what a load of 37
    // leaves.
    for (const char* part : {"System Status:", "System Info:", "Linux version:", "6.1, Build 76", "8,388,608 Kbytes",
                             "63 %", "Pentium"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
    std::filesystem::remove_all(tmpl);
}

}  // namespace
}  // namespace test
