// What a test sets and reads in the fake board libraries (each fake
// exports these beside the board library's own calls).
#pragma once

#include <cstdint>

struct FakeImaqState {
    int32_t InterfaceOpenStatus = 0, SessionOpenStatus = 0;
    int32_t BoardTypeStatus = 0;
    uint32_t BoardType = 0x1428;
    uint32_t Width = 320, Height = 256;
    int32_t ExamineStatus = 0;
    bool ExamineGivesAddress = true;
    uint8_t BufferFill = 0x5A;
    int Closes = 0, Starts = 0, Stops = 0, BuffersLive = 0;
};

struct FakeCcapiState {
    const char* Names[4] = {"CL", nullptr, nullptr, nullptr};
    uint32_t Register20 = 0x80;
    int32_t CaptureSingleResult = 1;
    int Aborts = 0, RegisterWrites = 0, Backgrounds = 0, Maps = 0, Unmaps = 0;
    uint64_t MappedLength = 0;
    uint8_t* Mapped = nullptr;
};

struct FakePleoraState {
    uintptr_t Link = 7;
    int32_t GrabResult = 1;
    uint32_t WoiWidth = 0, WoiHeight = 0;
};
