// A stand-in for the NI-IMAQ library: one interface, one session, buffers
// from the heap and attributes a test sets.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fake_boards.h"

// Plays the frame grabber library with fixed ids and one state for the whole process, which a test
// changes and reads through FakeImaq(). Buffers are real heap blocks; their addresses are entered
// in a table by buffer index and come back when that index is examined. Status 0 means success,
// and the statuses a test sets are returned as they are. The state and the table are never reset
// between tests.
static FakeImaqState gState;

extern "C" {
FakeImaqState* FakeImaq() { return &gState; }
int32_t imgInterfaceOpen(const char* name, uint32_t* id) {
    // Any other interface name fails and leaves the id unwritten.
    if (std::strcmp(name, "img0") != 0) return -1;
    *id = 11;
    // The id is already written when a test sets a failing status, so a caller has to go by the
    // status.
    return gState.InterfaceOpenStatus;
}
int32_t imgSessionOpen(uint32_t, uint32_t* id) {
    *id = 22;
    return gState.SessionOpenStatus;
}
int32_t imgSessionStartAcquisition(uint32_t) { return ++gState.Starts, 0; }
int32_t imgSessionStopAcquisition(uint32_t) { return ++gState.Stops, 0; }
int32_t imgSessionAbort(uint32_t, uint32_t* n) { return *n = 0, 0; }
int32_t imgSessionReleaseBuffer(uint32_t) { return 0; }
int32_t imgSessionStatus(uint32_t, uint32_t* status, uint32_t* index) { return *status = 0, *index = 5, 0; }
int32_t imgClose(uint32_t, uint32_t) { return ++gState.Closes, 0; }
int32_t imgGetAttribute(uint32_t, uint32_t attribute, uint32_t* value) {
    // The value is stored even when BoardTypeStatus reports a failure; an attribute not listed
    // here gives -1 and no value.
    if (attribute == 0x3FF60001) return *value = gState.BoardType, gState.BoardTypeStatus;
    if (attribute == 0x3FF601A6) return *value = gState.Width, 0;
    if (attribute == 0x3FF601A7) return *value = gState.Height, 0;
    return -1;
}
int32_t imgCreateBufList(uint32_t, uint32_t* list) { return *list = 33, 0; }
int32_t imgCreateBuffer(uint32_t, uint32_t, uint32_t size, void** address) {
    *address = std::malloc(size);
    // A known fill lets a test recognise a buffer nothing has written to: with 0x5A a 16-bit pixel
    // reads 0x5A5A = 23130.
    std::memset(*address, gState.BufferFill, size);
    ++gState.BuffersLive;
    return 0;
}
int32_t imgDisposeBufList(uint32_t, uint32_t) { return 0; }
int32_t imgDisposeBuffer(void* address) {
    std::free(address);
    // Creation and disposal balance, so a count of 0 means each buffer made was given back.
    --gState.BuffersLive;
    return 0;
}
int32_t imgSessionConfigure(uint32_t, uint32_t) { return 0; }
int32_t imgMemLock(uint32_t) { return 0; }
int32_t imgMemUnlock(uint32_t) { return 0; }
int32_t imgInterfaceReset(uint32_t) { return 0; }
int32_t imgSessionConfigureROI(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
int32_t imgShowError(int32_t, char* text) { return std::strcpy(text, "fake error"), 0; }
static void* gAddresses[64];
int32_t imgSetBufferElement(uint32_t, uint32_t index, uint32_t item, uintptr_t value) {
    // Only the item that carries the buffer's address is kept; other items and indexes from 64 up
    // are accepted and ignored.
    if (item == 0x3FF6007E && index < 64) gAddresses[index] = reinterpret_cast<void*>(value);
    return 0;
}
int32_t imgSessionExamineBuffer(uint32_t, uint32_t index, uint32_t* number, void** address) {
    *number = index;
    *address = gState.ExamineGivesAddress && index < 64 ? gAddresses[index] : nullptr;
    // The number and address are filled in whatever the status, so a test can combine a good
    // status with a null address.
    return gState.ExamineStatus;
}
int32_t imgSetAttribute(uint32_t, uint32_t, uintptr_t) { return 0; }
int32_t imgInterfaceQueryNames(uint32_t, char*) { return 0; }
}
