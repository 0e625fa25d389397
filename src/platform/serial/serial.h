// Serial lines over POSIX termios, with the error codes and the settings
// text ("9600,n,8,1") of the classic serial-port control the remote link
// was written against. Ports are numbered 1 to 4 ("COM1" to "COM4") and map
// to /dev/ttyS0 to /dev/ttyS3 unless the environment file names another
// device for the port.
//
// The port is opened non-blocking in raw mode and held exclusively (a second
// opener, in this process or another, is refused with kErrPortOpen). Reads
// never wait; writes wait at most the port's write time-out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace serial {

// Error codes of the serial-port control.
constexpr int16_t kOk = 0;
constexpr int16_t kErrInvalidProperty = 380;  // settings text that cannot be applied
constexpr int16_t kErrNoSuchPort = 8002;      // no such device on this computer
constexpr int16_t kErrPortOpen = 8005;        // the port is already open (here or elsewhere)
constexpr int16_t kErrPortNotOpen = 8012;     // operation needs an open port
constexpr int16_t kErrWriteTimeout = 8020;    // output did not drain in time
constexpr int16_t kErrReadFailed = 8021;      // the device went away or failed

// Line settings as the control's settings text gives them.
struct LineSettings {
    int32_t BaudRate = 9600;
    char Parity = 'n';  // 'n', 'e' or 'o'
    int16_t DataBits = 8;
    int16_t StopBits = 1;
};

// "9600,n,8,1": baud from the supported list (110 to 230400), parity letter
// n/e/o in either case, 5 to 8 data bits, 1 or 2 stop bits; blanks around
// the fields allowed. False (settings untouched) for anything else.
bool ParseSettings(std::string_view text, LineSettings& settings);

// Section and keys of the environment file that name the devices and the
// TCP bind address: [Remote] COM1=/dev/ttyUSB0 ... COM4=..., BindAddress=.
constexpr const char* kEnvSection = "Remote";

// The device of port 1 to 4: the environment file's [Remote] COMn entry
// when it names one, else /dev/ttyS(n-1). Empty for a port outside 1..4.
// envIniPath may be empty (no environment file).
std::string DevicePath(int16_t portNumber, const std::string& envIniPath);

class Port {
public:
    Port() = default;
    ~Port();
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    // Opens the device with the settings; kOk or one of the codes above.
    // An open port must be closed first (kErrPortOpen).
    int16_t Open(const std::string& device, const LineSettings& settings);
    // Applies new settings to the open port.
    int16_t Configure(const LineSettings& settings);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Device() const { return device_; }

    // The bytes available now (possibly none), at most maxBytes of them; the
    // rest waits for the next call. kErrReadFailed when the device failed or
    // hung up; the port stays open until Close.
    static constexpr size_t kReadChunk = 64 * 1024;
    int16_t Read(std::string& bytes, size_t maxBytes = kReadChunk);
    // Bytes waiting to be read.
    size_t InBufferCount() const;
    // Queues the bytes, waiting at most timeoutMs for room; kErrWriteTimeout
    // when they could not all be queued in time (the rest is not sent).
    int16_t Write(std::string_view bytes, int timeoutMs = 2000);
    // Bytes queued but not yet sent on the line.
    size_t OutBufferCount() const;

private:
    int fd_ = -1;
    std::string device_;
};

}  // namespace serial
