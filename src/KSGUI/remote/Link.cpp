#include "remote/Link.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "core/Ports.h"
#include "core/Trace.h"
#include "remote/RemoteIni.h"
#include "remote/RemoteMode.h"

namespace Remote {
namespace {

constexpr char CR = 13;
constexpr char LF = 10;
// A serial character that does not leave the output queue in this time ends
// the reply.
constexpr auto kSerialDrainLimit = std::chrono::seconds(2);
// Above this a first header cannot be one: the host speaks terminal text.
constexpr int32_t kFirstHeaderLimit = 65535;

int16_t TraceCount(size_t n) { return int16_t(n > 32767 ? 32767 : n); }

void ShowOpenError(int16_t code) {
    if (code == kErrPortOpen)
        Ports::MsgBox("CommPort in Use", Ports::vbExclamation, "Serial Comm Error");
    else if (code == kErrNoSuchPort)
        Ports::MsgBox("Invalid CommPort for this Computer", Ports::vbExclamation, "Kestrova Serial Comm Error");
}

}  // namespace

std::string UpperCase(std::string_view text) {
    std::string out(text);
    for (char& ch : out) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 'a' && c <= 'z')
            c = static_cast<unsigned char>(c - 32);
        else if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
            c = static_cast<unsigned char>(c - 32);
        else if (c == 0x9A || c == 0x9C || c == 0x9E)
            c = static_cast<unsigned char>(c - 16);
        else if (c == 0xFF)
            c = 0x9F;
        ch = static_cast<char>(c);
    }
    return out;
}

Link::Link(RemoteMode& owner, SerialControl& serial, TcpControl& socket)
    : MSComm1(serial), tcpServer(socket), owner_(owner) {}

void Link::EnsureLoaded() {
    if (!loaded_) Load();
}

void Link::Load() {
    loaded_ = true;
    ResetSerialReceiveState();
    owner_.window.SetTcpStateText("TCP State");
    owner_.EuroMode = false;
    owner_.DiagMode = false;
    bUsingTCPIP = false;

    std::vector<std::string> lines;
    std::string path = owner_.hooks.RemoteIniPath ? owner_.hooks.RemoteIniPath() : std::string();
    if (!ReadRemoteIniLines(path, lines)) {
        SerialPortOpened = false;
        Ports::MsgBox("Need to initialize Remote settings,\r\nDefault REMOTE.INI is missing.", Ports::vbExclamation,
                      "Serial Comm Error");
        return;
    }
    lines.resize(std::max<size_t>(lines.size(), 3));
    const std::string& port = lines[0];
    if (port.size() == 4 && port.compare(0, 3, "COM") == 0 && port[3] >= '1' && port[3] <= '4')
        MSComm1.CommPort = int16_t(port[3] - '0');
    else if (port == "TCP/IP")
        bUsingTCPIP = true;
    tcpServer.RemotePort = lines[1];
    MSComm1.SetSettings(lines[2]);
    if (!bUsingTCPIP) {
        int16_t s = MSComm1.SetPortOpen(true);
        if (s != 0) {
            ShowOpenError(s);
            owner_.window.SetRemotePanelVisible(false);
            owner_.window.SetRemoteButtonPressed(false);
            return;
        }
        SerialPortOpened = true;
        MSComm1.RThreshold = 1;
    }
    owner_.window.SetRemotePanelVisible(true);
    owner_.window.ShowRemoteStatus("Remote Mode");
}

void Link::CancelButton_Click() {
    ResetSerialReceiveState();
    if (SerialPortOpened && MSComm1.PortOpen()) {
        MSComm1.SetPortOpen(false);
        MSComm1.RThreshold = 0;
    }
    owner_.window.SetRemotePanelVisible(false);
    owner_.window.SetRemoteButtonPressed(false);
    // Unloading destroys the socket control.
    tcpServer.Close();
    ResetTcpReceiveState();
    ++connection_;
    loaded_ = false;
}

void Link::Poll() {
    if (!loaded_) return;
    if (polling_) {
        // A command taken by this poll lets events run while it waits: the
        // socket's lines are taken now, so that a line without a command
        // is answered at once and the commands wait behind the running one
        // (their bytes follow those still in the receive buffer, so their
        // order holds). Serial bytes wait for the command to end.
        if (owner_.queue.HeadBusy() && bUsingTCPIP) {
            tcpServer.MarkActive();
            tcpServer.Poll(*this);
        }
        return;
    }
    polling_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{polling_};
    if (MSComm1.PortOpen() && MSComm1.RThreshold > 0) {
        std::string bytes = MSComm1.Input();
        if (!bytes.empty()) MSComm1_OnComm(bytes);
    }
    if (loaded_) tcpServer.Poll(*this);
}

bool Link::WaitForInput(int timeoutMs) {
    if (!loaded_ || polling_ || !bUsingTCPIP) return false;
    return tcpServer.WaitForEvent(timeoutMs);
}

void Link::ProcessLine(std::string line) { owner_.queue.ProcessReceivedLine(std::move(line)); }

void Link::MSComm1_OnComm(std::string_view bytes) {
    const uint64_t session = serialSession_;
    // Byte by byte: a line end ends the line wherever it stands in a read.
    for (char c : bytes) {
        if (c == CR || c == LF) {
            if (serialDiscarding_) {
                serialDiscarding_ = false;
                continue;
            }
            if (!SerialLineBuffer.empty()) {
                std::string line;
                line.swap(SerialLineBuffer);
                ProcessLine(std::move(line));
                // The link closed or the port opened anew under the command:
                // the rest of this read was meant for the old session.
                if (session != serialSession_) return;
            }
            continue;
        }
        if (serialDiscarding_) continue;
        if (SerialLineBuffer.size() >= kMaxLineLength) {
            SerialLineBuffer.clear();
            serialDiscarding_ = true;
            WriteDataToComm(kInvalidCommand);
            continue;
        }
        SerialLineBuffer += UpperCase(std::string_view(&c, 1));
    }
}

void Link::ResetTcpReceiveState() {
    TcpReceiveBuffer.clear();
    tcpTaken_ = 0;
    tcpNoLf_ = false;
    tcpAfterCr_ = false;
    TcpHeaderState = 0;
    TcpMessageLength = 0;
    tcpDiscarding_ = false;
    tcpSkip_ = 0;
}

void Link::ResetSerialReceiveState() {
    ++serialSession_;
    SerialLineBuffer.clear();
    serialDiscarding_ = false;
}

void Link::tcpServer_ConnectionRequest() {
    if (tcpServer.State() != tcp::Closed && tcpServer.State() != tcp::Listening) tcpServer.Close();
    ResetTcpReceiveState();
    ++connection_;
    TcpIpFirstPacket = true;
    if (tcpServer.Accept() == 0) View::AppendCommTrace("TCP Connected");
}

void Link::tcpServer_Close() {
    tcpServer.Close();
    ResetTcpReceiveState();
    ++connection_;
    tcpServer.Listen();
    View::AppendCommTrace("TCP Listening");
}

void Link::tcpServer_DataArrival() {
    std::string data = tcpServer.GetData();
    if (data.empty()) return;
    TcpReceiveBuffer += data;
    tcpNoLf_ = false;
    uint64_t connection = connection_;
    // Every complete line or message of the arrival, unless a command closed
    // the connection meanwhile (which emptied the buffer).
    for (;;) {
        bool took = owner_.terminal.IsTerminalMode() ? TakeTerminalLine() : TakeNonTerminalMessage();
        if (!took || connection != connection_) break;
    }
    // What was taken leaves the buffer once per arrival, not once per line.
    TcpReceiveBuffer.erase(0, tcpTaken_);
    tcpTaken_ = 0;
}

bool Link::TakeTerminalLine() {
    std::string_view pending = PendingTcp();
    if (TcpIpFirstPacket && pending.size() >= 2) {
        TcpIpFirstPacket = false;
        if (pending[0] == 0 && pending[1] == 0) {
            View::AppendCommTrace("[Switching to Non-Terminal Mode]");
            owner_.terminal.SetTerminalMode(false);
            return true;  // read on in the new framing
        }
        View::AppendCommTrace("[Confirming Terminal Mode]");
    }
    if (tcpAfterCr_ && !pending.empty()) {
        // The LF of a CR LF that a packet boundary split off: its line was
        // taken at the CR, and the LF alone is no line of its own.
        tcpAfterCr_ = false;
        if (pending[0] == LF) {
            TakeTcp(1);
            pending = PendingTcp();
        }
    }
    // The line ends at the first LF, or, when there is none, at the first CR.
    size_t p = tcpNoLf_ ? std::string_view::npos : pending.find(LF);
    bool atCr = false;
    if (p == std::string_view::npos) {
        tcpNoLf_ = true;
        p = pending.find(CR);
        atCr = p != std::string_view::npos;
    }
    if (tcpDiscarding_) {
        // The rest of a line too long to take, dropped up to its end.
        if (p == std::string_view::npos) {
            TakeTcp(pending.size());
            return false;
        }
        TakeTcp(p + 1);
        tcpDiscarding_ = false;
        tcpAfterCr_ = atCr;
        return true;
    }
    if (p == std::string_view::npos) {
        if (pending.size() > kMaxLineLength) {
            TakeTcp(pending.size());
            tcpDiscarding_ = true;
            WriteDataToComm(kInvalidCommand);
        }
        return false;
    }
    tcpAfterCr_ = atCr;
    if (p + 1 > kMaxLineLength) {
        TakeTcp(p + 1);
        WriteDataToComm(kInvalidCommand);
        return true;
    }
    std::string line = UpperCase(pending.substr(0, p + 1));
    TakeTcp(p + 1);
    View::TraceRecv(line);
    ProcessLine(std::move(line));
    return true;
}

bool Link::TakeNonTerminalMessage() {
    tcpAfterCr_ = false;
    if (tcpSkip_ > 0) {
        size_t n = size_t(std::min<int64_t>(tcpSkip_, int64_t(PendingTcp().size())));
        TakeTcp(n);
        tcpSkip_ -= int64_t(n);
        if (tcpSkip_ > 0) return false;
    }
    std::string_view pending = PendingTcp();
    if (TcpHeaderState < 4) {
        if (pending.size() < 4) return false;
        TcpMessageLength = DecodeMessageLength(pending);
        if (TcpIpFirstPacket) {
            TcpIpFirstPacket = false;
            if (TcpMessageLength > kFirstHeaderLimit) {
                View::AppendCommTrace("[Switching to Terminal Mode]");
                owner_.terminal.SetTerminalMode(true);
                return true;  // the four bytes are read again as text
            }
            View::AppendCommTrace("[Confirming Non-Terminal Mode]");
        }
        TcpHeaderState = 4;
        TakeTcp(4);
        if (size_t(TcpMessageLength) > kMaxLineLength) {
            // Too long to take: dropped as it arrives, so the next header is
            // found where it stands.
            tcpSkip_ = TcpMessageLength;
            TcpHeaderState = 0;
            WriteDataToComm(kInvalidCommand);
            return true;
        }
        pending = PendingTcp();
    }
    if (pending.size() < size_t(TcpMessageLength)) return false;
    std::string line = UpperCase(pending.substr(0, size_t(TcpMessageLength)));
    TakeTcp(size_t(TcpMessageLength));
    TcpHeaderState = 0;
    View::TraceRecvIndexed(TraceCount(line.size()), line);
    ProcessLine(std::move(line));
    return true;
}

std::array<uint8_t, 4> Link::LongToByteArray(int32_t value) {
    uint32_t v = uint32_t(value);
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

int32_t Link::DecodeMessageLength(std::string_view header) {
    if (header.size() < 4) return 0;
    auto b = [&](size_t i) { return uint32_t(static_cast<unsigned char>(header[i])); };
    return int32_t(((b(0) & 0x7F) << 24) | (b(1) << 16) | (b(2) << 8) | b(3));
}

std::string Link::MessageHeader(std::string_view message) {
    auto bytes = LongToByteArray(int32_t(message.size()));
    return {char(bytes[3]), char(bytes[2]), char(bytes[1]), char(bytes[0])};
}

void Link::WriteDataToComm(std::string sendBuf) {
    if (owner_.EuroMode) {
        std::string out;
        for (size_t i = 0; i < sendBuf.size(); ++i) {
            if (sendBuf[i] == ',' && i + 1 < sendBuf.size() && sendBuf[i + 1] == ' ') {
                out += ": ";
                ++i;
            } else {
                out += sendBuf[i] == ',' ? '.' : sendBuf[i];
            }
        }
        sendBuf.swap(out);
    }
    bool terminal = owner_.terminal.IsTerminalMode();
    if (terminal) sendBuf += "\r\n";
    if (bUsingTCPIP) {
        if (tcpServer.State() != tcp::Connected) return;
        std::string wire;
        if (terminal) {
            View::TraceSend(sendBuf);
        } else {
            View::TraceSendIndexed(TraceCount(sendBuf.size()), sendBuf);
            wire = MessageHeader(sendBuf);
        }
        wire += sendBuf;
        if (tcpServer.SendData(wire) == tcp::kErrTimedOut) tcpServer_Close();
        return;
    }
    if (!terminal) sendBuf = std::string(1, STX) + sendBuf + std::string(1, ETX);
    SendSerial(sendBuf);
}

void Link::SendSerial(const std::string& text) {
    if (!MSComm1.PortOpen()) return;
    // One character at a time, each waiting until the line has taken it,
    // letting window events run meanwhile.
    for (char c : text) {
        if (MSComm1.Output(std::string_view(&c, 1)) != 0) return;
        auto limit = std::chrono::steady_clock::now() + kSerialDrainLimit;
        while (MSComm1.OutBufferCount() > 0) {
            if (std::chrono::steady_clock::now() > limit) return;
            if (owner_.hooks.LetEventsRun) owner_.hooks.LetEventsRun();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
}

}  // namespace Remote
