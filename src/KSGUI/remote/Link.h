// The link window's transport (frmRemoteMode): the serial port and the TCP
// server socket, the receive side that turns bytes into command lines in
// terminal or non-terminal framing, and WriteDataToComm, the one routine
// that frames and sends every reply.
//
// Framing on the wire:
//   serial, to the instrument: a line ends at CR or LF (both framings)
//   serial, to the host: text CR LF (terminal) or STX text ETX
//   TCP, to the instrument: a line ends at the first LF, else the first CR
//     (terminal), or a 4-byte big-endian length header and that many bytes
//   TCP, to the host: text CR LF (terminal) or the header and the text
// The first data of a TCP connection decides the framing: two NULs in
// terminal mode switch to non-terminal, a header above 65535 in
// non-terminal mode switches to terminal.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "remote/LinkControls.h"

namespace Remote {

class RemoteMode;

constexpr char STX = 2;
constexpr char ETX = 3;

class Link : private tcp::Events {
public:
    Link(RemoteMode& owner, SerialControl& serial, TcpControl& socket);

    bool Loaded() const { return loaded_; }
    // The window's load on first use: resets the link options, reads lines
    // 1-3 of REMOTE.INI and opens the stored serial port.
    void EnsureLoaded();
    // Closes the link and unloads the window (the socket closes with it).
    void CancelButton_Click();

    // Delivers the events that are due: received serial bytes, and the
    // socket's connection request, close and data arrival. Called by the
    // program's event pump. Called again while a command that a poll took
    // is running (it lets events run), only the socket is served.
    void Poll();
    // Waits at most timeoutMs for something Poll would deliver; true when
    // something is due. False at once when the link has nothing it can
    // watch (not loaded, or a serial link): the caller then just waits.
    bool WaitForInput(int timeoutMs);

    // Serial event "characters received".
    void MSComm1_OnComm(std::string_view bytes);
    // Socket events.
    void tcpServer_ConnectionRequest();
    void tcpServer_Close();
    void tcpServer_DataArrival();

    // Frames and sends one reply on the link in use. A TCP host that has
    // not taken a reply within the send time-out has lost its framing with
    // the part sent: the connection is closed and the link listens again.
    void WriteDataToComm(std::string sendBuf);
    // Forgets a serial line in assembly (the port was opened anew).
    void ResetSerialReceiveState();
    // The non-terminal header for a message: its length, most significant
    // byte first.
    static std::string MessageHeader(std::string_view message);
    // The four bytes of value, index 0 the least significant.
    static std::array<uint8_t, 4> LongToByteArray(int32_t value);
    // Length of a received header (the top bit of the first byte ignored).
    static int32_t DecodeMessageLength(std::string_view header);

    SerialControl& MSComm1;
    TcpControl& tcpServer;

    bool bUsingTCPIP = false;
    bool TcpIpFirstPacket = false;
    bool SerialPortOpened = false;
    // The serial line being assembled, and the TCP bytes received; those
    // before tcpTaken_ are taken already and leave the buffer at the end of
    // the arrival.
    std::string SerialLineBuffer;
    std::string TcpReceiveBuffer;
    int16_t TcpHeaderState = 0;
    int32_t TcpMessageLength = 0;

private:
    void ConnectionRequest() override { tcpServer_ConnectionRequest(); }
    void PeerClosed() override { tcpServer_Close(); }
    void DataArrival(size_t) override { tcpServer_DataArrival(); }

    void Load();
    void ResetTcpReceiveState();
    std::string_view PendingTcp() const { return std::string_view(TcpReceiveBuffer).substr(tcpTaken_); }
    void TakeTcp(size_t n) { tcpTaken_ += n; }
    void ProcessLine(std::string line);
    void SendSerial(const std::string& text);
    // Takes complete lines or messages from TcpReceiveBuffer; false when
    // nothing complete is left.
    bool TakeTerminalLine();
    bool TakeNonTerminalMessage();

    RemoteMode& owner_;
    bool loaded_ = false;
    bool polling_ = false;
    // A serial or terminal line too long to take: its characters are
    // dropped up to its line end.
    bool serialDiscarding_ = false;
    // Counts the resets of the serial receive state (load, close, a port
    // opened anew), so that taking lines stops when a command caused one.
    uint64_t serialSession_ = 0;
    bool tcpDiscarding_ = false;
    size_t tcpTaken_ = 0;
    // No LF in the pending TCP bytes (known since the last search): lines
    // end at CR, and the LF search need not run over the buffer again.
    bool tcpNoLf_ = false;
    // The last terminal line ended at a CR: an LF that comes next belongs to it.
    bool tcpAfterCr_ = false;
    // Bytes of a non-terminal message too long to take, still to be dropped.
    int64_t tcpSkip_ = 0;
    // Counts accepted and closed connections, so that taking lines stops
    // when a command closed the connection under it.
    uint64_t connection_ = 0;
};

// Upper case of the single-byte (Windows-1252) text, as the link hands
// every received line on.
std::string UpperCase(std::string_view text);

}  // namespace Remote
