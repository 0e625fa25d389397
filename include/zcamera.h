/* The infrared-camera library zcamera: its result codes and the types its
 * exported interface passes. */
#ifndef ZCAMERA_H
#define ZCAMERA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes: 0 is success. */
/* The interface version CreateCameraEx requires. */
enum { ZC_INTERFACE_VERSION = 0x30313031 };

enum {
    ZC_OK = 0,
    ZC_ERR_FAILED = 10000,
    ZC_ERR_NOT_INITIALISED = 10001,
    ZC_ERR_RANGE = 10003,
    ZC_ERR_NOT_SUPPORTED = 10004,
    ZC_ERR_NOT_FOUND = 10005,
    ZC_ERR_FILTER_DONE = 10006,
    ZC_ERR_WRITE = 10007,
    ZC_ERR_MISMATCH = 10008,
    ZC_ERR_BUSY = 10009,
    ZC_ERR_TIMEOUT = 10010
};

/* The camera, opaque to C callers. */
#ifdef __cplusplus
class ZCamera;
#else
typedef struct ZCamera ZCamera;
#endif

/* Filter messages. */
enum {
    FltAdd = 0,
    FltRemove = 1,
    FltProcess = 2,
    FltGetName = 3,
    FltGetValue = 4,
    FltSaveData = 5,
    FltGetStatus = 6,
    FltGeometryChanged = 7,
    FltIsLevelOk = 8,
    FltGetStatistic = 9,
    FltFrameDone = 11,
    FltADUToTemperature = 12,
    FltTimeout = 13,
    FltLoadData = 18
};

/* A filter of a camera's chain: the camera, the user data it was added
 * with, a message and its parameter (a value or a pointer). */
typedef uint32_t (*ZC_FilterCallback)(ZCamera* camera, intptr_t user, uint32_t message, intptr_t parameter);

/* The records of filter messages 4, 5 and 18, and 12. */
typedef struct ZC_FltGetValueRecord {
    int32_t First;
    int32_t Second;
    double Result;
} ZC_FltGetValueRecord;

typedef struct ZC_FltFileRecord {
    int32_t Length;
    char Name[512]; /* zero-filled, not terminated when 512 long */
} ZC_FltFileRecord;

typedef struct ZC_FltConversionRecord {
    int32_t Raw;
    double Result;
} ZC_FltConversionRecord;

/* Kinds of the library's progress reports. */
enum {
    ZC_PROGRESS_MAIN_LOGIC = 1,
    ZC_PROGRESS_VIDEO_LOGIC = 2,
    ZC_PROGRESS_FLASH = 3,
    ZC_PROGRESS_CORRECTION_DATA = 4,
    ZC_PROGRESS_START_FROM_FLASH = 5,
    ZC_PROGRESS_MESSAGE = 6
};

#if defined(__GNUC__)
#define ZC_EXPORT __attribute__((visibility("default")))
#else
#define ZC_EXPORT
#endif

/* What ZC_CPUID fills when it is given a record. */
typedef struct ZC_CPUInfo {
    char Vendor[13];      /* identification leaf 0, zero-terminated */
    char ModelName[31];   /* from the library's table, zero-terminated */
    uint32_t Family;
    uint32_t Model;
    uint32_t Stepping;
    uint32_t Reported;    /* features the processor reports */
    uint32_t Usable;      /* features whose probe instruction ran */
    uint32_t Examined;    /* 15: the features looked at */
} ZC_CPUInfo;

/* Feature bits of ZC_CPUID. */
enum { ZC_CPU_MMX = 1, ZC_CPU_SSE = 2, ZC_CPU_SSE2 = 4, ZC_CPU_3DNOW = 8 };

/* Reads, and with a new product identifier other than 0 rewrites, the USB
 * boot memory of the index-th compatible camera without opening a camera
 * object. The product identifier is required; the serial may be null. */
ZC_EXPORT uint32_t ZC_RegCam(uint32_t index, uint16_t newProduct, uint16_t* product, uint32_t* serial);

/* The processor's feature bits (0 when identification itself faults);
 * fills the record when one is given. */
ZC_EXPORT uint32_t ZC_CPUID(ZC_CPUInfo* info);

/* The one progress callback of the library: user data, a kind and two
 * values; for kind 6 the first value is the address of the message text,
 * valid only during the call. The result is ignored. */
typedef uint32_t (*ZC_ProgressCallback)(intptr_t user, uint32_t kind, intptr_t first, intptr_t second);


/* The camera for a camera index 0 to 255 (null above): the same object
 * until it is closed; an object even when no camera answers there. */
ZC_EXPORT ZCamera* ZC_OpenCamera(uint32_t index);
/* Clears the camera's entry and deletes it; any thread may close. */
ZC_EXPORT void ZC_CloseCamera(ZCamera* camera);
ZC_EXPORT uint8_t ZC_IsInitialised(ZCamera* camera);
ZC_EXPORT uint8_t ZC_IsCapturing(ZCamera* camera);
ZC_EXPORT void ZC_StartCapture(ZCamera* camera);
ZC_EXPORT void ZC_StopCapture(ZCamera* camera);
ZC_EXPORT void ZC_CaptureImage(ZCamera* camera);
ZC_EXPORT uint32_t ZC_SetCaptureTimeout(ZCamera* camera, int32_t ms);
ZC_EXPORT uint32_t ZC_GetWidth(ZCamera* camera);
ZC_EXPORT uint32_t ZC_GetHeight(ZCamera* camera);
ZC_EXPORT uint8_t ZC_GetBitSize(ZCamera* camera);
ZC_EXPORT uint32_t ZC_CopyFrameBuffer(ZCamera* camera, void* destination, uint32_t size);
ZC_EXPORT uint32_t ZC_CopyFrameBuffer8(ZCamera* camera, void* destination, uint32_t size);
ZC_EXPORT uint32_t ZC_CopyFrameBuffer32(ZCamera* camera, void* destination, uint32_t size);
ZC_EXPORT uint16_t ZC_GetValue(ZCamera* camera, uint32_t x, uint32_t y);
ZC_EXPORT double ZC_GetFrameCount(ZCamera* camera);
ZC_EXPORT double ZC_GetFrameRate(ZCamera* camera);
ZC_EXPORT int32_t ZC_AddImageFilter(ZCamera* camera, ZC_FilterCallback callback, intptr_t user);
ZC_EXPORT uint32_t ZC_MsgImageFilter(ZCamera* camera, int32_t id, uint32_t message, intptr_t parameter);
ZC_EXPORT void ZC_RemImageFilter(ZCamera* camera, int32_t id);
ZC_EXPORT uint8_t ZC_IsFilterRunning(ZCamera* camera, int32_t id);
ZC_EXPORT void ZC_SetColourMode(ZCamera* camera, uint32_t mode);
ZC_EXPORT uint32_t ZC_GetColourMode(ZCamera* camera);
ZC_EXPORT uint32_t ZC_GetPaletteNdx(ZCamera* camera, uint32_t value, uint8_t* red, uint8_t* green, uint8_t* blue);
ZC_EXPORT uint32_t ZC_SetIntegrationTime(ZCamera* camera, uint32_t us);
ZC_EXPORT uint32_t ZC_GetIntegrationTime(ZCamera* camera, uint32_t* us);
ZC_EXPORT uint32_t ZC_SetTriggerDelay(ZCamera* camera, uint32_t delay);
ZC_EXPORT uint32_t ZC_GetTriggerDelay(ZCamera* camera, uint32_t* delay);
ZC_EXPORT uint32_t ZC_SetCaptureMode(ZCamera* camera, int32_t mode);
ZC_EXPORT uint32_t ZC_GetTemperature(ZCamera* camera, int32_t* kelvin);
ZC_EXPORT uint32_t ZC_SetWindowOfInterest(ZCamera* camera, int32_t x, int32_t y, uint32_t width, uint32_t height);
ZC_EXPORT uint32_t ZC_SetLowGain(ZCamera* camera, uint32_t on);
ZC_EXPORT uint32_t ZC_GetLowGain(ZCamera* camera, uint32_t* on);
ZC_EXPORT uint32_t ZC_SetFan(ZCamera* camera, uint32_t on);
ZC_EXPORT uint32_t ZC_SetADCVIN(ZCamera* camera, uint32_t value);
ZC_EXPORT uint32_t ZC_SetADCVREF(ZCamera* camera, uint32_t value);
ZC_EXPORT uint32_t ZC_SetCoolingTemperature(ZCamera* camera, uint32_t kelvin);
ZC_EXPORT uint32_t ZC_SetPID(ZCamera* camera, uint32_t p, uint32_t i, uint32_t d);
ZC_EXPORT uint32_t ZC_SetTriggerOut(ZCamera* camera, uint32_t on);
ZC_EXPORT void ZC_Blit(ZCamera* camera, void* window, int32_t x, int32_t y, int32_t width, int32_t height);
ZC_EXPORT void ZC_BlitX(ZCamera* camera, void* target, int32_t x, int32_t y, int32_t width, int32_t height,
                        uint32_t isContext);
#ifdef __cplusplus
}
#endif


#ifdef __cplusplus
/* The camera interface; ZC_<Name>(camera, ...) calls <Name> of the object. */
class ZC_EXPORT ZCamera {
public:
    virtual ~ZCamera() = default;
    virtual uint32_t GetInterfaceVersion() = 0;
    virtual bool IsInitialised() = 0;
    virtual uint32_t GetWidth() = 0;
    virtual uint32_t GetHeight() = 0;
    virtual uint32_t GetMaxWidth() = 0;
    virtual uint32_t GetMaxHeight() = 0;
    virtual bool IsCapturing() = 0;
    virtual void StartCapture() = 0;
    virtual void CaptureImage() = 0;
    virtual void StopCapture() = 0;
    virtual uint32_t SetCaptureTimeout(int32_t ms) = 0;
    virtual int32_t AddImageFilter(ZC_FilterCallback callback, intptr_t user) = 0;
    virtual uint32_t MsgImageFilter(int32_t id, uint32_t message, intptr_t parameter) = 0;
    virtual void RemImageFilter(int32_t id) = 0;
    virtual void MoveImageFilter(int32_t id, uint32_t position) = 0;
    virtual bool IsFilterRunning(int32_t id) = 0;
    virtual void Blit(void* target, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t isContext) = 0;
    virtual void SetColourMode(uint32_t mode) = 0;
    virtual uint32_t GetColourMode() = 0;
    virtual uint32_t GetPaletteNdx(uint32_t value, uint8_t* red, uint8_t* green, uint8_t* blue) = 0;
    virtual uint16_t GetValue(uint32_t x, uint32_t y) = 0;
    virtual uint8_t GetBitSize() = 0;
    virtual uint32_t GetMaxPixelValue() = 0;
    virtual uint16_t* GetFrame() = 0;
    virtual uint32_t GetFrameSizeInBytes() = 0;
    virtual uint32_t CopyFrameBuffer(void* destination, uint32_t size) = 0;
    virtual uint32_t CopyFrameBuffer8(void* destination, uint32_t size) = 0;
    virtual uint32_t CopyFrameBuffer32(void* destination, uint32_t size) = 0;
    virtual double GetFrameCount() = 0;
    virtual double GetFrameRate() = 0;
    virtual uint32_t GetTemperature(int32_t* kelvin) = 0;
    virtual uint32_t SetTemperatureOffset(int32_t offset) = 0;
    virtual uint32_t GetTemperatureOffset(int32_t* offset) = 0;
    virtual uint32_t SetIntegrationTime(uint32_t us) = 0;
    virtual uint32_t GetIntegrationTime(uint32_t* us) = 0;
    virtual uint32_t SetTriggerDelay(uint32_t delay) = 0;
    virtual uint32_t GetTriggerDelay(uint32_t* delay) = 0;
    virtual uint32_t SetFan(uint32_t on) = 0;
    virtual uint32_t SetCaptureMode(int32_t mode) = 0;
    virtual uint32_t GetCaptureMode(int32_t* mode) = 0;
    virtual uint32_t SetWindowOfInterest(int32_t x, int32_t y, uint32_t width, uint32_t height) = 0;
    virtual uint32_t GetWindowOfInterest(int32_t* x, int32_t* y, uint32_t* width, uint32_t* height) = 0;
    virtual uint32_t SetADCVIN(uint32_t value) = 0;
    virtual uint32_t SetADCVREF(uint32_t value) = 0;
    virtual uint32_t SetCoolingTemperature(uint32_t kelvin) = 0;
    virtual uint32_t LoadVideoLogic(const char* file) = 0;
    virtual uint32_t GetLogic(char* destination, uint32_t size) = 0;
    virtual uint32_t SetPID(uint32_t p, uint32_t i, uint32_t d) = 0;
    virtual uint32_t SetLowGain(uint32_t on) = 0;
    virtual uint32_t GetLowGain(uint32_t* on) = 0;
    virtual uint32_t SetProgressCallback(ZC_ProgressCallback callback, intptr_t user) = 0;
    virtual uint32_t SetTriggerOut(uint32_t on) = 0;

    /* A camera object not entered in the open-camera table. */
    static ZCamera* CreateCamera(uint32_t index, uint32_t version);
    static ZCamera* CreateCameraEx(ZC_ProgressCallback callback, intptr_t user, uint32_t index, uint32_t version);

    uint32_t CameraIndex = 0;
};

/* The helpers that message one filter of a camera with the records of
 * messages 4, 5, 18 and 12. An unknown filter gives 0.0 or 10005. */
ZC_EXPORT double ZFltGetValue(ZCamera* camera, int32_t id, int32_t first, int32_t second);
ZC_EXPORT uint32_t ZFltSaveData(ZCamera* camera, int32_t id, const char* fileName);
ZC_EXPORT uint32_t ZFltLoadData(ZCamera* camera, int32_t id, const char* fileName);
ZC_EXPORT uint32_t ZFltADUToTemperature(ZCamera* camera, int32_t id, int32_t raw, double* result);
#endif

#endif
