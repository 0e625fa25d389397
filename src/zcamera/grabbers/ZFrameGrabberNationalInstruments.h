// Camera models whose frames come through an NI PCI-1428, PCIe-1429 or
// PCIe-1430 image-acquisition board, driven through the NI-IMAQ library
// "imaq.dll" as a ring of acquisition buffers fetched by index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zcamera/grabbers/ZBoardEnvironment.h"
#include "zcamera/devices/ZCameraDev.h"

namespace zcam {

// Declares the binding to the NI-IMAQ library and the grabber that runs a camera's frames through
// it. The binding holds the library and one typed pointer for each call; the grabber owns a
// binding and keeps the interface, session and buffer-list ids that those calls take, together
// with the addresses of the ring's buffers. Those addresses are shared state: whether the grabber
// reports a ring depends on them alone. Frame counts, buffer counts, frame size and buffer size
// are held as separate values, so a change to one does not carry over to the others by itself.
class ZCameraImpl;

// The NI-IMAQ calls as this library uses them; every call answers a
// status, 0 meaning success.
extern "C" {
using imgInterfaceOpenFn = int32_t(const char* name, uint32_t* interfaceId);
using imgSessionOpenFn = int32_t(uint32_t interfaceId, uint32_t* sessionId);
using imgSessionFn = int32_t(uint32_t sessionId);
using imgSessionAbortFn = int32_t(uint32_t sessionId, uint32_t* bufferNumber);
using imgSessionStatusFn = int32_t(uint32_t sessionId, uint32_t* status, uint32_t* bufferIndex);
using imgCloseFn = int32_t(uint32_t id, uint32_t freeResources);
using imgGetAttributeFn = int32_t(uint32_t sessionId, uint32_t attribute, uint32_t* value);
using imgCreateBufListFn = int32_t(uint32_t count, uint32_t* listId);
using imgCreateBufferFn = int32_t(uint32_t sessionId, uint32_t where, uint32_t size, void** address);
using imgDisposeBufListFn = int32_t(uint32_t listId, uint32_t freeResources);
using imgDisposeBufferFn = int32_t(void* address);
using imgSessionConfigureFn = int32_t(uint32_t sessionId, uint32_t listId);
using imgMemFn = int32_t(uint32_t listId);
using imgInterfaceResetFn = int32_t(uint32_t interfaceId);
using imgSessionConfigureROIFn = int32_t(uint32_t sessionId, uint32_t top, uint32_t left, uint32_t height,
                                         uint32_t width);
using imgShowErrorFn = int32_t(int32_t status, char* text);
using imgSessionExamineBufferFn = int32_t(uint32_t sessionId, uint32_t index, uint32_t* bufferNumber,
                                          void** address);
using imgSetBufferElementFn = int32_t(uint32_t listId, uint32_t index, uint32_t item, uintptr_t value);
using imgSetAttributeFn = int32_t(uint32_t sessionId, uint32_t attribute, uintptr_t value);
using imgInterfaceQueryNamesFn = int32_t(uint32_t index, char* name);
}

// The pointers are plain addresses into the loaded library, so they are of use only while Library
// lives and must not be called when null.
class ZPluginNationalInstruments {
public:
    ZPluginNationalInstruments();
    virtual ~ZPluginNationalInstruments() = default;
    bool Complete() const;
    // Declared ahead of the pointers because members are constructed in declaration order; an
    // initialiser that looks up a call needs the library to exist already.
    ZBoardLibrary Library;
    imgInterfaceOpenFn* InterfaceOpen;
    imgSessionOpenFn* SessionOpen;
    // Start, stop and release share one signature, so the compiler cannot notice a pointer bound
    // to the wrong one of them.
    imgSessionFn* StartAcquisition;
    imgSessionFn* StopAcquisition;
    // Unlike StopAcquisition, this call also hands back a buffer number through its second
    // argument.
    imgSessionAbortFn* SessionAbort;
    imgSessionFn* ReleaseBuffer;
    imgSessionStatusFn* SessionStatus;
    imgCloseFn* Close;
    imgGetAttributeFn* GetAttribute;
    imgCreateBufListFn* CreateBufList;
    imgCreateBufferFn* CreateBuffer;
    imgDisposeBufListFn* DisposeBufList;
    imgDisposeBufferFn* DisposeBuffer;
    imgSessionConfigureFn* SessionConfigure;
    // Locking and unlocking take the id of a buffer list, not the address of a buffer.
    imgMemFn* MemLock;
    imgMemFn* MemUnlock;
    imgInterfaceResetFn* InterfaceReset;
    imgSessionConfigureROIFn* SessionConfigureROI;
    imgShowErrorFn* ShowError;
    imgSessionExamineBufferFn* ExamineBuffer;
    // The value is pointer-sized so that a buffer address fits into a list element in a 64-bit
    // process.
    imgSetBufferElementFn* SetBufferElement;
    imgSetAttributeFn* SetAttribute;
    imgInterfaceQueryNamesFn* InterfaceQueryNames;
};

class ZFrameGrabberNationalInstruments : public ZFrameGrabber {
public:
    explicit ZFrameGrabberNationalInstruments(ZCameraImpl* camera);
    ~ZFrameGrabberNationalInstruments() override;
    bool Detect() override;
    uint32_t Open() override;
    uint32_t Close() override;
    // Turns true once buffers_ has an entry and false only when the vector is emptied, so
    // disposing of the buffers has to clear it too.
    bool HasFrameRing() override { return !buffers_.empty(); }
    void SetBlockSize(uint32_t bytes) override;
    uint32_t GetBlockSize() override { return frameSize_; }
    // A requested count of 0 means no request. With default_ at 100, the answer is 100 while
    // requested_ is 0 and 40 once it is 40; no limit is applied here.
    uint32_t GetMaxBlocks() override { return requested_ != 0 ? requested_ : default_; }
    uint32_t SetMaxBlocks(uint32_t n) override;
    uint32_t GetBlockProgress() override;
    uint32_t BurstStart() override;
    // Returns at once, so its 0 says nothing about whether frames have arrived.
    uint32_t BurstWait() override { return 0; }
    uint32_t BurstAbort() override;
    uint32_t Fetch(int32_t index, void* destination, uint32_t bytes, uint32_t timeoutMs) override;
    bool IsNationalInstruments() const override { return true; }

    // The reference points into this object and must not outlive the grabber.
    const std::string& CameraFileName() const { return cameraFile_; }
    uint32_t BufferCount() const { return bufferCount_; }
    // Ring frames and buffers for the machine's memory and a buffer size.
    static void RingSize(uint64_t memoryMB, uint32_t bufferSize, uint32_t* frames, uint32_t* buffers);

private:
    void Failed(const char* operation, const char* call, int32_t status, const char* more = "");
    bool Call(const char* operation, const char* call, int32_t status, const char* more = "");
    void SetFrameSize();
    void SetWindow();
    void WriteElements(const char* operation);
    void CreateBuffers(const char* operation);
    void DisposeBuffers(const char* operation);
    void Pause();
    uint32_t Product() const;

    // A borrowed pointer: the camera has to outlive the grabber.
    ZCameraImpl* const camera_;
    std::unique_ptr<ZPluginNationalInstruments> binding_;
    uint32_t default_ = 0, requested_ = 0, largest_ = 0, bufferCount_ = 102;
    // GetBlockSize reports frameSize_, not bufferSize_, so callers step by frames.
    uint32_t frameSize_ = 0, bufferSize_ = 0;
    uint32_t list_ = 0, session_ = 0, interface_ = 0;
    bool listMade_ = false;
    std::string cameraFile_;
    // The vector holds bare addresses, and destroying or clearing it frees none of the memory
    // behind them.
    std::vector<void*> buffers_;
    bool acquiring_ = false;
};

}  // namespace zcam
