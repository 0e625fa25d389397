// The camera library as the camera set-up's suites script it: this test
// program defines the library's functions itself, so every call of the
// program lands here first, is logged, and goes to the real library unless
// a test installed an answer (an answer of -1 passes the call on).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ksfg32.h"

namespace scripted {

using Command = std::function<int32_t(int32_t command, intptr_t mode, void* record)>;

struct Call {
    std::string Function;  // "fgInit", "fgConfig", "fgTiming", "fgXfr"
    int32_t Command;
    intptr_t Mode;
    std::vector<uint8_t> Record;  // the record as the program passed it, for the known records
};

extern Command OnInit;
extern Command OnConfig;
extern Command OnTiming;
extern Command OnXfr;
// The number of open cameras; -1 passes the call on.
extern std::function<int16_t()> OnCameraCount;
extern std::vector<Call> Calls;

void Clear();

// The real library's fgConfig, for answers that change what it gives.
uint16_t RealConfig(int32_t command, intptr_t mode, void* record);

// The records passed with one command of one function, in call order.
template <class T>
std::vector<T> Records(const std::string& function, int32_t command, intptr_t mode) {
    std::vector<T> out;
    for (const Call& c : Calls)
        if (c.Function == function && c.Command == command && c.Mode == mode && c.Record.size() == sizeof(T)) {
            T t;
            std::copy(c.Record.begin(), c.Record.end(), reinterpret_cast<uint8_t*>(&t));
            out.push_back(t);
        }
    return out;
}

// The commands of one function, in call order.
std::vector<int32_t> Commands(const std::string& function);

// Answers fgInit 6 with a board type.
void AnswerBoardType(int16_t boardType);
// Answers fgConfig 105 GET of the Frame window with an array of this size
// (0 x 0: the library answers 1, no frame).
void AnswerFrame(int16_t width, int16_t height);

}  // namespace scripted
