// A TCP server socket with the states and events of the classic socket
// control the remote link was written against: it listens on a local port,
// accepts one connection on the same control (listening stops), and is
// polled by its owner, which receives the control's events from Poll. All
// sockets are non-blocking; nothing here waits except Send, for at most its
// time-out.
//
// The listener binds 127.0.0.1 unless told another address: the remote port
// accepts commands without authentication, so it is reachable from other
// machines only when the environment file names a bind address.
//
// With one client at a time, a dead client would keep every other host out.
// Two things end one: keep-alive probes on every accepted connection find a
// host whose network vanished without closing, and an idle limit ends a
// connection that carries no byte either way for that long (a host that is
// there but holds the link silent, with half a line or nothing).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tcp {

// States of the socket control.
enum State : int16_t {
    Closed = 0,
    Listening = 2,
    Connected = 7,
    Error = 9,
};

constexpr int16_t kOk = 0;
constexpr int16_t kErrAddressInUse = 10048;
constexpr int16_t kErrInvalidArgument = 10022;  // bad port or bind address
constexpr int16_t kErrNotConnected = 10057;
constexpr int16_t kErrTimedOut = 10060;
constexpr int16_t kErrSocket = 10050;           // any other failure of the socket

constexpr const char* kDefaultBindAddress = "127.0.0.1";

// [Remote] BindAddress of the environment file, else kDefaultBindAddress.
std::string BindAddress(const std::string& envIniPath);

// Long enough for any host that asks every few minutes; short enough that a
// host that went silent frees the link within minutes.
constexpr std::chrono::seconds kDefaultIdleLimit{300};
// [Remote] IdleLimit of the environment file in seconds, 0 for none; else
// (missing, or not a number) kDefaultIdleLimit.
std::chrono::seconds IdleLimit(const std::string& envIniPath);

// Keep-alive of an accepted connection: the first probe after this much
// silence, then one every interval; a peer that answers none of the probes
// (or acknowledges no sent byte within kUnacknowledgedLimitMs) has gone.
constexpr int kKeepAliveIdleSeconds = 10;
constexpr int kKeepAliveIntervalSeconds = 5;
constexpr int kKeepAliveProbes = 3;
constexpr unsigned kUnacknowledgedLimitMs = 30000;

// What Poll reports.
class Events {
public:
    virtual ~Events() = default;
    // A client waits while listening; accept it with Accept (or leave it).
    virtual void ConnectionRequest() = 0;
    // The connected peer closed (or the connection failed).
    virtual void PeerClosed() = 0;
    // Bytes wait to be read with Receive.
    virtual void DataArrival(size_t bytesAvailable) = 0;
};

class Server {
public:
    Server() = default;
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens on bindAddress:port (port 0 picks a free one, see LocalPort).
    // kOk, kErrAddressInUse, kErrInvalidArgument or kErrSocket; a failure
    // leaves the state Error.
    int16_t Listen(int32_t port, const std::string& bindAddress = kDefaultBindAddress);
    // Takes the waiting client; listening stops (one client at a time).
    // kOk, or an error code with the state Error.
    int16_t Accept();
    // A connection that received and sent nothing for this long is reported
    // by Poll as closed; zero (the default) for no limit.
    void SetIdleLimit(std::chrono::milliseconds limit) { idleLimit_ = limit; }
    // Counts as traffic: the host waits for a reply still being made.
    void MarkActive() { lastActive_ = std::chrono::steady_clock::now(); }
    // Closes whatever is open; the state becomes Closed.
    void Close();

    State GetState() const { return state_; }
    // The port actually listened on (or connected on), 0 when none.
    int32_t LocalPort() const { return localPort_; }
    std::string LocalHostName() const;
    std::string LocalIP() const;

    // Reports at most one event of each kind that is due now. A peer that
    // is gone, or silent past the idle limit, is reported as closed.
    void Poll(Events& events);
    // Waits at most timeoutMs for an event to become due (a client waiting
    // while listening, bytes, a close or the idle limit while connected);
    // true when one is.
    // Returns false at once when nothing is open to wait on.
    bool WaitForEvent(int timeoutMs);
    // The bytes available now, at most maxBytes of them; the rest stays for
    // the next call (Poll reports it again), so one call never grows without
    // bound while a fast peer keeps sending.
    static constexpr size_t kReceiveChunk = 64 * 1024;
    std::string Receive(size_t maxBytes = kReceiveChunk);
    // Sends all bytes, waiting at most timeoutMs for room. kErrNotConnected
    // when no client is connected; other failures set the state Error.
    int16_t Send(std::string_view bytes, int timeoutMs = 5000);

private:
    bool IdlePastLimit() const;

    int listenFd_ = -1;
    int connFd_ = -1;
    State state_ = Closed;
    int32_t localPort_ = 0;
    std::string bindAddress_;
    std::chrono::milliseconds idleLimit_{0};
    std::chrono::steady_clock::time_point lastActive_{};
};

}  // namespace tcp
