// Feeds the remote link with arbitrary host bytes. The first byte chooses
// the link (TCP or serial), the framing it starts in and how the rest is cut
// into arrivals; the link then runs every command it finds. Besides crashes
// and sanitizer reports it checks what must hold after every arrival: the
// queue is empty and idle, no command is busy, the buffers stay within the
// line limit, and on a TCP link whose framing never changed every reply
// frame carries a header that matches its text.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

#include "FuzzSupport.h"
#include "core/TestInfo.h"
#include "core/Trace.h"
#include "remote/RemoteFiles.h"
#include "remote/RemoteMode.h"

namespace {

class Serial : public Remote::SerialControl {
public:
    int16_t SetPortOpen(bool open) override {
        open_ = open;
        return 0;
    }
    bool PortOpen() const override { return open_; }
    std::string Input() override { return std::exchange(incoming, {}); }
    int16_t Output(std::string_view bytes) override {
        sent += bytes;
        return 0;
    }
    size_t OutBufferCount() const override { return 0; }
    std::string incoming, sent;

private:
    bool open_ = false;
};

class Tcp : public Remote::TcpControl {
public:
    int16_t Listen() override {
        state_ = tcp::Listening;
        return 0;
    }
    int16_t Accept() override {
        if (!pending_) return 10057;
        pending_ = false;
        state_ = tcp::Connected;
        return 0;
    }
    void Close() override {
        state_ = tcp::Closed;
        pending_ = false;
        incoming.clear();
    }
    int16_t State() const override { return state_; }
    std::string LocalHostName() const override { return "fuzz"; }
    std::string LocalIP() const override { return "127.0.0.1"; }
    int32_t BoundPort() const override { return 1024; }
    void Poll(tcp::Events& events) override {
        if (state_ == tcp::Listening && pending_) {
            events.ConnectionRequest();
        } else if (state_ == tcp::Connected && !incoming.empty()) {
            events.DataArrival(incoming.size());
        }
    }
    std::string GetData() override { return std::exchange(incoming, {}); }
    int16_t SendData(std::string_view bytes) override {
        if (state_ != tcp::Connected) return 10057;
        sent += bytes;
        return 0;
    }
    void Connect() { pending_ = true; }
    std::string incoming, sent;

private:
    int16_t state_ = tcp::Closed;
    bool pending_ = false;
};

class Framing : public Remote::TerminalMode {
public:
    bool IsTerminalMode() const override { return terminal; }
    void SetTerminalMode(bool mode) override {
        if (mode != terminal) changed = true;
        terminal = mode;
    }
    bool terminal = true;
    bool changed = false;
};

std::string gTcpIni, gSerialIni, gFilesRoot;

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

// The reply stream of a non-terminal TCP link: header, text, header, text...
bool FramesAreWhole(const std::string& s) {
    size_t at = 0;
    while (at < s.size()) {
        if (s.size() - at < 4) return false;
        auto b = [&](size_t i) { return uint32_t(static_cast<unsigned char>(s[at + i])); };
        size_t n = (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
        at += 4;
        if (s.size() - at < n) return false;
        at += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gTcpIni = fuzzsupport::ScratchFile("tcp.ini");
    gSerialIni = fuzzsupport::ScratchFile("serial.ini");
    gFilesRoot = fuzzsupport::ScratchFile("remote-files");
    std::ofstream(gTcpIni, std::ios::binary) << "TCP/IP\r\n1024\r\n9600,n,8,1\r\n9600\r\nn\r\n8\r\n1\r\nDisable\r\n";
    std::ofstream(gSerialIni, std::ios::binary) << "COM1\r\n1024\r\n9600,n,8,1\r\n9600\r\nn\r\n8\r\n1\r\nDisable\r\n";
    return 0;
}

// A host path, whatever its bytes, maps to a relative path of plain parts
// and resolves to a place below the remote-files folder or to nothing.
void CheckHostPath(const std::string& name) {
    if (const auto relative = RemoteFiles::MapHostName(name)) {
        Check(!relative->empty() && relative->front() != '/' && relative->back() != '/', "mapped path not relative");
        Check(relative->find('\\') == std::string::npos, "mapped path keeps a backslash");
        Check(relative->find("//") == std::string::npos, "mapped path has an empty part");
        const std::string parts = "/" + *relative + "/";
        Check(parts.find("/../") == std::string::npos && parts.find("/./") == std::string::npos,
              "mapped path has a dot part");
    }
    if (const auto placed = RemoteFiles::Resolve(gFilesRoot, name)) {
        Check(placed->compare(0, gFilesRoot.size() + 1, gFilesRoot + "/") == 0, "resolved outside the folder");
        Check((*placed + "/").find("/../") == std::string::npos, "resolved path climbs");
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    const bool serialLink = mode & 1;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    CheckHostPath(bytes);

    TestInfo::TestInformation = {};
    View::ResetCommTrace();
    Serial serial;
    Tcp socket;
    Framing framing;
    framing.terminal = mode & 2;
    Remote::PlainRemoteWindow window;
    Remote::RemoteModeLinks hooks;
    hooks.RemoteIniPath = [serialLink] { return serialLink ? gSerialIni : gTcpIni; };
    Remote::RemoteMode remote(serial, socket, framing, window, hooks);
    remote.link.EnsureLoaded();
    if (!serialLink) {
        socket.Listen();
        socket.Connect();
        remote.link.Poll();
    }

    // Arrivals of 1 to 64 bytes, their lengths drawn from the first byte.
    uint32_t cut = mode | 1u;
    for (size_t at = 0; at < bytes.size();) {
        cut = cut * 1103515245u + 12345u;
        size_t n = std::min<size_t>(1 + (cut >> 16) % 64, bytes.size() - at);
        std::string arrival = bytes.substr(at, n);
        at += n;
        if (serialLink) {
            serial.incoming += arrival;
        } else {
            // A host that quit (or was closed) comes back for the rest.
            if (socket.State() == tcp::Listening) {
                socket.Connect();
                remote.link.Poll();
            }
            socket.incoming += arrival;
        }
        remote.link.Poll();

        Check(!Remote::gbRemoteCommandBusy, "a command is still busy");
        Check(!remote.queue.HeadBusy(), "the queue head is still busy");
        for (int i = 0; i < Remote::CommandQueue::kSlots; ++i)
            Check(remote.queue.slot(i).text.empty(), "a command is left in the queue");
        Check(remote.link.SerialLineBuffer.size() <= Remote::kMaxLineLength, "serial line past the limit");
        Check(remote.link.TcpReceiveBuffer.size() <= Remote::kMaxLineLength + 4 + n, "TCP buffer past the limit");
    }
    if (!serialLink && !(mode & 2) && !framing.changed)
        Check(FramesAreWhole(socket.sent), "a reply frame does not match its header");
    return 0;
}
