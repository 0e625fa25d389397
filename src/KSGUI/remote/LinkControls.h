// The two controls of the link window: a serial port and a TCP server
// socket, with the properties and events the link uses. The program uses the
// platform layers (serial, tcp); tests give scripted ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tcp.h"

namespace Remote {

// Error codes the link and the settings react to.
constexpr int16_t kErrNoSuchPort = 8002;
constexpr int16_t kErrPortOpen = 8005;
constexpr int16_t kErrPortNotOpen = 8012;
constexpr int16_t kErrAddressInUse = 10048;

class SerialControl {
public:
    virtual ~SerialControl() = default;
    // Port number 1 to 4 ("COM1".."COM4") and the settings text
    // ("9600,n,8,1") used by the next open.
    int16_t CommPort = 1;
    // Receive events are delivered only while this is above 0.
    int16_t RThreshold = 0;
    const std::string& Settings() const { return settings_; }
    // Takes the text; applied at once when the port is open. 0 or an error.
    virtual int16_t SetSettings(const std::string& text) {
        settings_ = text;
        return 0;
    }
    // Opens or closes the port; 0 or an error code (kErrNoSuchPort, kErrPortOpen, ...).
    virtual int16_t SetPortOpen(bool open) = 0;
    virtual bool PortOpen() const = 0;
    // Every byte received so far and not yet taken.
    virtual std::string Input() = 0;
    // Queues the bytes for sending; 0 or an error code.
    virtual int16_t Output(std::string_view bytes) = 0;
    // Bytes queued but not yet on the line.
    virtual size_t OutBufferCount() const = 0;

protected:
    std::string settings_ = "9600,n,8,1";
};

class TcpControl {
public:
    virtual ~TcpControl() = default;
    // Port used by the next Listen.
    int32_t LocalPort = 0;
    // The host's port as the settings file gives it; listening ignores it.
    std::string RemotePort;
    virtual int16_t Listen() = 0;
    virtual int16_t Accept() = 0;
    virtual void Close() = 0;
    virtual int16_t State() const = 0;
    virtual std::string LocalHostName() const = 0;
    virtual std::string LocalIP() const = 0;
    // The port listened on (the chosen one when LocalPort is 0).
    virtual int32_t BoundPort() const = 0;
    virtual void Poll(tcp::Events& events) = 0;
    // Waits at most timeoutMs for an event Poll would report; true when one
    // is due. A control that cannot be watched answers false at once.
    virtual bool WaitForEvent(int /*timeoutMs*/) { return false; }
    // The connected host waits for a reply still being made: its silence
    // meanwhile does not count towards the idle limit.
    virtual void MarkActive() {}
    virtual std::string GetData() = 0;
    virtual int16_t SendData(std::string_view bytes) = 0;
};

// The controls over the platform layers. envIniPath names the environment
// file that may map the serial ports to devices and name the bind address
// and the idle limit; it is asked at each open or listen.
std::unique_ptr<SerialControl> MakeSerialControl(std::function<std::string()> envIniPath);
std::unique_ptr<TcpControl> MakeTcpControl(std::function<std::string()> envIniPath);

}  // namespace Remote
