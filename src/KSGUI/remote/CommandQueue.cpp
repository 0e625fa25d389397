#include "remote/CommandQueue.h"

#include "remote/RemoteMode.h"

namespace Remote {
namespace {

constexpr char kBackspace = 8;

std::string TrimBlanks(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

}  // namespace

void CommandQueue::ProcessReceivedLine(std::string line) {
    ApplyBackspaces(line);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.size() >= 2 && line.find_first_of("?;") != std::string::npos) {
        SplitCommandLine(line);
    } else {
        // Sent at once, so it may overtake the replies of queued commands.
        owner_.link.WriteDataToComm(kInvalidCommand);
    }
}

void CommandQueue::ApplyBackspaces(std::string& line) {
    // One pass: the text before the first backspace never holds another, so
    // taking each backspace with the character before it from the start is
    // the same as keeping a stack of the characters.
    size_t kept = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != kBackspace)
            line[kept++] = line[i];
        else if (kept > 0)
            --kept;
    }
    line.resize(kept);
}

void CommandQueue::SplitCommandLine(const std::string& line) {
    size_t b = 0;
    while (b < line.size()) {
        size_t q = line.find('?', b);
        size_t s = line.find(';', b);
        if (q == std::string::npos && s == std::string::npos) return;  // the rest is dropped
        if (q != std::string::npos && (s == std::string::npos || q < s)) {
            EnqueueCommand(line.substr(b, q - b + 1));
            b = q + 1;
            continue;
        }
        size_t s2 = line.find(';', s + 1);
        if (s2 == std::string::npos) {
            EnqueueCommand(line.substr(b));
            return;
        }
        EnqueueCommand(line.substr(b, s2 - b + 1));
        b = s2 + 1;
    }
}

void CommandQueue::EnqueueCommand(std::string text) {
    bool stored = false;
    for (auto& slot : slots_) {
        if (slot.text.empty()) {
            slot.text = std::move(text);
            slot.busy = false;
            stored = true;
            break;
        }
    }
    if (!stored) {
        // Every slot taken: the host learns that this command did not run.
        owner_.link.WriteDataToComm(kInvalidCommand);
        return;
    }
    if (!held_ && !slots_[0].text.empty() && !slots_[0].busy) RunQueueHead();
}

void CommandQueue::Release() {
    held_ = false;
    RunQueueHead();
}

int16_t CommandQueue::RunQueueHead() {
    if (held_ || slots_[0].text.empty() || slots_[0].busy) return NothingToSend;
    int16_t first = NothingToSend;
    bool isFirst = true;
    // The queue drains one command after the other before control returns.
    while (!slots_[0].text.empty() && !slots_[0].busy) {
        slots_[0].busy = true;
        RemoteCommand command(slots_[0].text);
        int16_t r = owner_.interpreter.CheckVB(command);
        if (isFirst) first = r;
        isFirst = false;
        SendCommandReply(command);
        ShiftQueue();
    }
    return first;
}

void CommandQueue::ShiftQueue() {
    for (int i = 0; i + 1 < kSlots; ++i) slots_[size_t(i)].text = std::move(slots_[size_t(i) + 1].text);
    slots_[kSlots - 1].text.clear();
    if (owner_.link.MSComm1.RThreshold == 0) owner_.link.MSComm1.RThreshold = 1;
    slots_[0].busy = false;
}

void CommandQueue::SendCommandReply(const RemoteCommand& command) {
    switch (command.Result) {
        case BulkReply: {
            std::string text = owner_.DiagMode ? owner_.DiagText : command.Bulk();
            size_t lf = text.find('\n');
            if (lf != std::string::npos) {
                text.resize(lf);
            } else {
                size_t nul = text.find('\0');
                if (nul != std::string::npos) text.resize(nul + 1);
            }
            owner_.link.WriteDataToComm(text);
            break;
        }
        case OutputWritten:
        case NothingToSend:
            break;
        default:
            owner_.link.WriteDataToComm(TrimBlanks(command.Reply()));
            break;
    }
}

}  // namespace Remote
