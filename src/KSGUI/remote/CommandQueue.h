// Command line assembly and the queue: a received line is edited, cut into
// single commands and queued in 21 slots; the head runs through the
// interpreter, its reply is sent, and the next command moves up, until the
// queue is empty.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "remote/RemoteCommand.h"

namespace Remote {

class RemoteMode;

class CommandQueue {
public:
    static constexpr int kSlots = 21;
    struct Slot {
        std::string text;  // empty: a free slot
        bool busy = false;
    };

    explicit CommandQueue(RemoteMode& owner) : owner_(owner) {}

    // One line from the link, already upper-cased.
    void ProcessReceivedLine(std::string line);
    // Removes each backspace with the character before it.
    static void ApplyBackspaces(std::string& line);
    // Cuts the line into commands and queues each as it is cut.
    void SplitCommandLine(const std::string& line);
    // Stores the command in the first free slot and runs the head when it is
    // idle. A full queue answers the command "ERROR 011" at once.
    void EnqueueCommand(std::string text);
    // Runs the head and every command behind it; the head's result, or 4
    // when the head is empty or already running.
    int16_t RunQueueHead();
    void ShiftQueue();
    void SendCommandReply(const RemoteCommand& command);

    const Slot& slot(int i) const { return slots_.at(size_t(i)); }
    bool HeadBusy() const { return slots_[0].busy; }

    // While held, commands are queued but none runs: what a host sends before
    // the program is ready waits, and its replies come once released.
    void Hold() { held_ = true; }
    // Runs what waited, in the order it came.
    void Release();
    bool Held() const { return held_; }

private:
    RemoteMode& owner_;
    std::array<Slot, kSlots> slots_;
    bool held_ = false;
};

}  // namespace Remote
