/*
 * Puts the platform's serial port and TCP server behind the two abstract controls of the link,
 * mostly by passing each call straight on. The port numbers are plain fields of the base classes,
 * so changing one does nothing by itself; the next open or listen reads it. Callers get the
 * concrete classes only through the two factory functions, as owning pointers to the abstract
 * types.
 */
#include "remote/LinkControls.h"

#include "serial.h"

namespace Remote {
namespace {

class SerialPortControl : public SerialControl {
public:
    explicit SerialPortControl(std::function<std::string()> env) : env_(std::move(env)) {}

    int16_t SetSettings(const std::string& text) override {
        serial::LineSettings s;
        // The text is parsed before it is stored, so a refused text leaves the earlier settings in
        // force.
        if (!serial::ParseSettings(text, s)) return serial::kErrInvalidProperty;
        settings_ = text;
        // With the port closed the text only waits for the next open. With it open, an error from
        // Configure is returned although the new text is already stored.
        return port_.IsOpen() ? port_.Configure(s) : int16_t(0);
    }

    int16_t SetPortOpen(bool open) override {
        if (!open) {
            port_.Close();
            return 0;
        }
        // A second open reports an error and leaves the running port as it is, because CommPort
        // may have changed since it was opened.
        if (port_.IsOpen()) return kErrPortOpen;
        serial::LineSettings s;
        serial::ParseSettings(settings_, s);  // an unusable text opens with the defaults
        // Without an environment function the path is empty, and the same holds for Listen below.
        std::string device = serial::DevicePath(CommPort, env_ ? env_() : std::string());
        return port_.Open(device, s);
    }

    bool PortOpen() const override { return port_.IsOpen(); }

    std::string Input() override {
        std::string bytes;
        port_.Read(bytes);
        return bytes;
    }

    int16_t Output(std::string_view bytes) override { return port_.Write(bytes); }

    size_t OutBufferCount() const override { return port_.OutBufferCount(); }

private:
    std::function<std::string()> env_;
    serial::Port port_;
};

class TcpServerControl : public TcpControl {
public:
    explicit TcpServerControl(std::function<std::string()> env) : env_(std::move(env)) {}

    int16_t Listen() override {
        const std::string env = env_ ? env_() : std::string();
        // Set before listening, and again on every Listen, so that the limit and the bind address
        // come from the same environment file.
        server_.SetIdleLimit(tcp::IdleLimit(env));
        return server_.Listen(LocalPort, tcp::BindAddress(env));
    }
    int16_t Accept() override { return server_.Accept(); }
    void Close() override { server_.Close(); }
    int16_t State() const override { return server_.GetState(); }
    std::string LocalHostName() const override { return server_.LocalHostName(); }
    std::string LocalIP() const override { return server_.LocalIP(); }
    int32_t BoundPort() const override { return server_.LocalPort(); }
    void Poll(tcp::Events& events) override { server_.Poll(events); }
    bool WaitForEvent(int timeoutMs) override { return server_.WaitForEvent(timeoutMs); }
    void MarkActive() override { server_.MarkActive(); }
    std::string GetData() override { return server_.Receive(); }
    int16_t SendData(std::string_view bytes) override { return server_.Send(bytes); }

private:
    std::function<std::string()> env_;
    tcp::Server server_;
};

}  // namespace

std::unique_ptr<SerialControl> MakeSerialControl(std::function<std::string()> envIniPath) {
    return std::make_unique<SerialPortControl>(std::move(envIniPath));
}

std::unique_ptr<TcpControl> MakeTcpControl(std::function<std::string()> envIniPath) {
    return std::make_unique<TcpServerControl>(std::move(envIniPath));
}

}  // namespace Remote
