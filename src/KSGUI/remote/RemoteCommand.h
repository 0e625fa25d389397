// One remote command on its way through the interpreter: its text, its own
// reply and bulk data, and its result; the run-time faults a command may
// raise; and the matching forms every command family uses.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "remote/ErrorReplies.h"

namespace Remote {

// Width of the reply and the bulk data: a longer text is cut.
constexpr size_t kReplyWidth = 7680;
// Longest command line or non-terminal message the link takes.
constexpr size_t kMaxLineLength = 32767;

enum CommandResult : int16_t {
    ErrorReply = 0,     // the reply holds an error text
    NormalReply = 1,    // the reply (may be empty)
    BulkReply = 2,      // the bulk data
    OutputWritten = 3,  // the command wrote its own lines
    NothingToSend = 4,  // the queue's own code: empty or busy head
};

constexpr const char* kInvalidCommand = ErrorText(Err::InvalidCommand);

class RemoteCommand {
public:
    explicit RemoteCommand(std::string line = {}) : Line(std::move(line)) {}

    // The command text; REPEAT;LAST; replaces it with the previous line.
    std::string Line;
    int16_t Result = ErrorReply;

    const std::string& Reply() const { return reply_; }
    // Cut at kReplyWidth.
    void SetReply(std::string_view text);
    // Reply and result together.
    void Answer(std::string_view text, int16_t result) {
        SetReply(text);
        Result = result;
    }

    const std::string& Bulk() const { return bulk_; }
    void SetBulk(std::string_view text);
    // A bulk text that is sent whole, however long (up to its line end).
    void SetBulkWhole(std::string_view text) { bulk_.assign(text); }

private:
    std::string reply_;
    std::string bulk_;
};

// A run-time error inside a command. The interpreter's trap ends the command
// and answers with Reply, so a command that failed half-way never replies as
// if it had succeeded.
struct CommandFault : std::exception {
    CommandFault(int16_t number, std::string reply) : Number(number), Reply(std::move(reply)) {}
    explicit CommandFault(int16_t number);
    const char* what() const noexcept override { return Reply.c_str(); }
    int16_t Number;
    std::string Reply;
};

// Error numbers of the trap.
constexpr int16_t kFaultOverflow = 6;
constexpr int16_t kFaultIndex = 9;
constexpr int16_t kFaultTypeMismatch = 13;
constexpr int16_t kFaultBadFileName = 52;

// The forms in which a command line names its command. Lines arrive in
// upper case, so keywords match in upper case only.
namespace Match {

bool EndsWith(std::string_view line, std::string_view tail);
bool Contains(std::string_view line, std::string_view word);
// Query and fixed forms: the line ends with the keyword.
inline bool Query(std::string_view line, std::string_view keyword) { return EndsWith(line, keyword); }

enum class Setter { NoMatch, Malformed, Ok };
// Setter form: the line contains keyword (for example "TITL;") anywhere.
// It must end with ";" and hold at least minLength characters, else
// Malformed; the argument is taken by position, from character argStart
// (1-based) up to the final ";".
Setter SetterArgument(std::string_view line, std::string_view keyword, std::string& argument, size_t minLength = 6,
                      size_t argStart = 6);

// The number of an argument: its longest leading number, 0 when there is
// none (never a fault).
double NumberOf(std::string_view text);
// A number rounded to a whole 16-bit or 32-bit number, halves to even;
// outside the type raises the overflow fault.
int16_t Whole16(double value);
int32_t Whole32(double value);

// Strict number: the whole text, blanks around it aside, with "." as the
// decimal point; anything else raises the type-mismatch fault.
double StrictNumber(std::string_view text);
// A strict number as a 16-bit or 32-bit integer (halves to even); outside
// the type raises the overflow fault.
int16_t StrictInteger(std::string_view text);
int32_t StrictLong(std::string_view text);

}  // namespace Match

}  // namespace Remote
