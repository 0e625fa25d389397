// The file commands under the settings lock, over a fake link: the operator
// is asked at the instrument with a time limit, and a refusal answers
// "ERROR 3" before anything is read or written.
#include <filesystem>
#include <string>
#include <vector>

#include "RemoteFixture.h"
#include "core/Brixel.h"
#include "core/PasswordDialog.h"
#include "core/Tools.h"

namespace remotetest {
namespace {

class FileCommandsTest : public RemoteFixture {
protected:
    void SetUp() override {
        RemoteFixture::SetUp();
        dataFolder = Brixel::gsDataFolder;
        envIni = Brixel::gsEnvIniPath;
        Brixel::gsDataFolder = dir / "";
        Brixel::gsEnvIniPath = dir / "ovtwenv.ini";
        ConnectTcp(true);
    }
    void TearDown() override {
        frmPassword::SetModalView(nullptr);
        gbSettingsLocked = false;
        Brixel::gsDataFolder = dataFolder;
        Brixel::gsEnvIniPath = envIni;
        RemoteFixture::TearDown();
    }
    std::string Send(const std::string& line) { return TcpExchange(line + "\n"); }
    std::string dataFolder, envIni;
};

TEST_F(FileCommandsTest, TheSettingsLockAsksWithATimeLimit) {
    std::filesystem::create_directories(dir / "Remote");
    testfiles::Put(dir / "Remote/CFG.ATC", "[View]\r\n");
    std::vector<int> asked;
    frmPassword::SetModalView([&](PasswordDialog& d) { asked.push_back(d.TimeLimitSeconds); });
    gbSettingsLocked = true;
    EXPECT_EQ(Send("FLCL;C:\\CFG.ATC;"), "ERROR 3\r\n");
    EXPECT_EQ(Send("FLCS;C:\\NEW.ATC;"), "ERROR 3\r\n");
    EXPECT_EQ(asked, (std::vector<int>{60, 60}));
    EXPECT_FALSE(std::filesystem::exists(dir / "Remote/NEW.ATC"));
    // A missing file is told before the lock is asked about.
    EXPECT_EQ(Send("FLCL;C:\\NONE.ATC;"), "ERROR 033\r\n");
    EXPECT_EQ(Send("FLCL;C:\\..\\CFG.ATC;"), "ERROR 033\r\n");
    EXPECT_EQ(asked.size(), 2u);
}

}  // namespace
}  // namespace remotetest
