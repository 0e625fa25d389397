// Scripted controls, window and message boxes for the remote road's
// headless tests, and a fixture that builds the link window over them.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "KSGUI/core/TestFiles.h"
#include "core/Ports.h"
#include "core/Trace.h"
#include "remote/RemoteIni.h"
#include "remote/RemoteMode.h"
#include "remote/RemoteSettings.h"

namespace remotetest {

// A serial port: what the host sends waits in `incoming`; every Output call
// is recorded as one write.
class FakeSerial : public Remote::SerialControl {
public:
    int16_t SetPortOpen(bool open) override {
        ++openCalls;
        if (!open) {
            open_ = false;
            return 0;
        }
        if (openResult != 0) return openResult;
        open_ = true;
        openedPort = CommPort;
        openedSettings = Settings();
        return 0;
    }
    bool PortOpen() const override { return open_; }
    std::string Input() override { return std::exchange(incoming, {}); }
    int16_t Output(std::string_view bytes) override {
        writes.emplace_back(bytes);
        return 0;
    }
    size_t OutBufferCount() const override { return 0; }

    std::string Written() const {
        std::string all;
        for (const auto& w : writes) all += w;
        return all;
    }

    int16_t openResult = 0;
    int openCalls = 0;
    int16_t openedPort = 0;
    std::string openedSettings;
    std::string incoming;
    std::vector<std::string> writes;

private:
    bool open_ = false;
};

// A TCP server socket driven by the test: a client "connects", "sends" and
// "closes" through the methods below; sends of the instrument collect in
// `sent`.
class FakeTcp : public Remote::TcpControl {
public:
    int16_t Listen() override {
        ++listenCalls;
        listenedPort = LocalPort;
        if (listenResult != 0) {
            state_ = tcp::Error;
            return listenResult;
        }
        state_ = tcp::Listening;
        return 0;
    }
    int16_t Accept() override {
        if (!requestPending_) return 10057;
        requestPending_ = false;
        state_ = tcp::Connected;
        return 0;
    }
    void Close() override {
        state_ = tcp::Closed;
        requestPending_ = false;
        incoming_.clear();
        peerClosed_ = false;
    }
    int16_t State() const override { return state_; }
    std::string LocalHostName() const override { return "bench"; }
    std::string LocalIP() const override { return "127.0.0.1"; }
    int32_t BoundPort() const override { return listenedPort; }
    void Poll(tcp::Events& events) override {
        if (state_ == tcp::Listening && requestPending_) {
            events.ConnectionRequest();
            return;
        }
        if (state_ != tcp::Connected) return;
        if (!incoming_.empty()) {
            events.DataArrival(incoming_.size());
            return;
        }
        if (peerClosed_) {
            peerClosed_ = false;
            events.PeerClosed();
        }
    }
    std::string GetData() override { return std::exchange(incoming_, {}); }
    int16_t SendData(std::string_view bytes) override {
        if (state_ != tcp::Connected) return 10057;
        if (sendResult != 0) return sendResult;
        sent += bytes;
        return 0;
    }

    void ClientConnects() { requestPending_ = true; }
    void ClientSends(std::string_view bytes) { incoming_ += bytes; }
    void ClientCloses() { peerClosed_ = true; }
    std::string TakeSent() { return std::exchange(sent, {}); }

    int16_t listenResult = 0;
    // What every send answers instead of taking the bytes (0: taken).
    int16_t sendResult = 0;
    int listenCalls = 0;
    int32_t listenedPort = -1;
    std::string sent;

private:
    int16_t state_ = tcp::Closed;
    bool requestPending_ = false;
    bool peerClosed_ = false;
    std::string incoming_;
};

// Message boxes the test expects, in order; any other box fails the test.
class ScriptedUi : public Ports::UiPort {
public:
    struct Box {
        std::string text;
        std::string title;
        int answer;
    };
    int MsgBox(const std::string& text, int, const std::string& title, const std::string&) override {
        if (expected.empty()) {
            ADD_FAILURE() << "unexpected message box \"" << text << "\" titled \"" << title << "\"";
            return Ports::vbOK;
        }
        Box b = expected.front();
        expected.pop_front();
        EXPECT_EQ(text, b.text);
        EXPECT_EQ(title, b.title);
        return b.answer;
    }
    std::string FileDialog(const Ports::FileDialogRequest&) override {
        ADD_FAILURE() << "unexpected file dialog";
        return {};
    }
    void ShowHelp(const std::string&) override {}
    void Beep() override {}
    void SetBusyCursor(bool) override {}
    bool SetClipboardText(const std::string&) override { return true; }

    void Expect(std::string text, std::string title, int answer = Ports::vbOK) {
        expected.push_back({std::move(text), std::move(title), answer});
    }
    std::deque<Box> expected;
};

// A terminal-mode flag without the settings dialog.
class TerminalFlag : public Remote::TerminalMode {
public:
    bool IsTerminalMode() const override { return terminal; }
    void SetTerminalMode(bool mode) override { terminal = mode; }
    bool terminal = true;
};

// The non-terminal header of a length (most significant byte first), and
// a text with its header.
inline std::string Header(uint32_t n) {
    return {char(n >> 24), char((n >> 16) & 0xFF), char((n >> 8) & 0xFF), char(n & 0xFF)};
}
inline std::string Framed(const std::string& text) { return Header(uint32_t(text.size())) + text; }

// The identification reply.
inline const std::string kIdn = "Kestrova-USB 32-bit 4.8.3";

// Nine lines of REMOTE.INI.
inline std::string RemoteIni(const std::string& port, const std::string& tcpPort, const std::string& state,
                             const std::string& framing, const std::string& serial = "9600,n,8,1") {
    std::string baud = serial.substr(0, serial.find(','));
    return port + "\r\n" + tcpPort + "\r\n" + serial + "\r\n" + baud + "\r\nn\r\n8\r\n1\r\n" + state + "\r\n" +
           framing + "\r\n";
}

// The link window over scripted controls, with the link's trace collected.
class RemoteFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        iniPath = dir / "REMOTE.INI";
        previousUi = &Ports::Ui();
        Ports::SetUi(&ui);
        View::ResetCommTrace();
        Remote::RemoteModeLinks hooks;
        hooks.RemoteIniPath = [this] { return iniPath; };
        hooks.LetEventsRun = [this] { ++eventRuns; };
        hooks.RequestExit = [this] { ++exitRequests; };
        remote = std::make_unique<Remote::RemoteMode>(serial, tcp, terminal, window, hooks);
    }
    void TearDown() override {
        Ports::SetUi(previousUi);
        EXPECT_TRUE(ui.expected.empty()) << "a message box the test expected did not show";
    }

    // A TCP link, loaded and with a client connected.
    void ConnectTcp(bool terminalMode = true) {
        testfiles::Put(iniPath, RemoteIni("TCP/IP", "1024", "Disable", "TerminalMode"));
        terminal.terminal = terminalMode;
        remote->link.EnsureLoaded();
        ASSERT_TRUE(remote->link.bUsingTCPIP);
        tcp.LocalPort = 0;
        tcp.Listen();
        tcp.ClientConnects();
        remote->link.Poll();
        ASSERT_EQ(tcp.State(), tcp::Connected);
    }

    // The host sends bytes on TCP; the link takes them at its next poll.
    std::string TcpExchange(std::string_view bytes) {
        tcp.ClientSends(bytes);
        remote->link.Poll();
        return tcp.TakeSent();
    }

    // A serial link on COM1, loaded.
    void OpenSerial(bool terminalMode = true) {
        testfiles::Put(iniPath, RemoteIni("COM1", "1024", "Disable", "TerminalMode"));
        terminal.terminal = terminalMode;
        remote->link.EnsureLoaded();
        ASSERT_TRUE(serial.PortOpen());
    }

    std::string SerialExchange(std::string_view bytes) {
        serial.writes.clear();
        serial.incoming += bytes;
        remote->link.Poll();
        return serial.Written();
    }

    testfiles::TempDir dir;
    std::string iniPath;
    FakeSerial serial;
    FakeTcp tcp;
    TerminalFlag terminal;
    Remote::PlainRemoteWindow window;
    ScriptedUi ui;
    Ports::UiPort* previousUi = nullptr;
    int eventRuns = 0;
    int exitRequests = 0;
    std::unique_ptr<Remote::RemoteMode> remote;
};

}  // namespace remotetest
