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

/* Zero alone means success, so callers can test a status as a plain true/false failure flag. The
   values are written out because compiled clients compare against the numbers; 10002 has no name,
   and a new code must not renumber the ones after it. */
enum {
    ZC_OK = 0,
    ZC_ERR_FAILED = 10000,
    ZC_ERR_NOT_INITIALISED = 10001,
    ZC_ERR_RANGE = 10003,
    ZC_ERR_NOT_SUPPORTED = 10004,
    /* Also the answer of the filter helpers at the end of this header when the filter identifier
       is unknown to the camera. */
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
/* C code sees only an incomplete type: it can hold and pass the pointer but cannot take its size
   or look inside. C++ code gets the full class below, and both use the same pointer, so an object
   opened through the flat calls can also be used through its methods. */
typedef struct ZCamera ZCamera;
#endif

/* Filter messages. */
enum {
    /* The numbers travel as the uint32_t message argument of ZC_FilterCallback, so they are part
       of the contract with filters compiled elsewhere. They are not contiguous: 10 and 14 to 17
       have no name here, so a table indexed by message needs room up to 18 and entries for the
       gaps. */
    FltAdd = 0,
    FltRemove = 1,
    FltProcess = 2,
    FltGetName = 3,
    /* The parameter is the address of a ZC_FltGetValueRecord; the filter's answer comes back in
       the record, not in the 32-bit result of the callback, which could not carry a double. */
    FltGetValue = 4,
    /* Shares ZC_FltFileRecord with FltLoadData, so the message number alone tells a filter whether
       the named file is to be written or read. */
    FltSaveData = 5,
    FltGetStatus = 6,
    FltGeometryChanged = 7,
    FltIsLevelOk = 8,
    FltGetStatistic = 9,
    FltFrameDone = 11,
    /* The parameter is the address of a ZC_FltConversionRecord: the raw sample goes in and the
       converted value comes out of the same record. */
    FltADUToTemperature = 12,
    FltTimeout = 13,
    FltLoadData = 18
};

/* A filter of a camera's chain: the camera, the user data it was added
 * with, a message and its parameter (a value or a pointer). */
typedef uint32_t (*ZC_FilterCallback)(ZCamera* camera, intptr_t user, uint32_t message, intptr_t parameter);

/* The records of filter messages 4, 5 and 18, and 12. */
typedef struct ZC_FltGetValueRecord {
    /* First and Second are the inputs and Result the output; ZFltGetValue takes the same two
       numbers as its arguments. The two 4-byte integers fill 8 bytes, so Result sits at offset 8
       without padding and the record is 16 bytes long. */
    int32_t First;
    int32_t Second;
    double Result;
} ZC_FltGetValueRecord;

typedef struct ZC_FltFileRecord {
    /* The record is 4 + 512 = 516 bytes with no padding, since Name needs no alignment of its own. */
    int32_t Length;
    /* A name of 511 characters still ends in a zero because the rest of the field is zero-filled,
       but one of 512 fills it completely. A filter must therefore bound its reading by 512, as
       with strnlen, since strlen or a %s format could run past the record. */
    char Name[512]; /* zero-filled, not terminated when 512 long */
} ZC_FltFileRecord;

typedef struct ZC_FltConversionRecord {
    /* A 4-byte integer ahead of a double: where doubles are aligned to 8 bytes, 4 bytes of padding
       follow Raw, Result is at offset 8 and the record is 16 bytes. An ABI that aligns doubles to
       4 gives 12 bytes, so filter and library must be built with the same alignment rules. */
    int32_t Raw;
    double Result;
} ZC_FltConversionRecord;

/* Kinds of the library's progress reports. */
enum {
    /* Numbering starts at 1, so 0 is not a kind. The kind has to be looked at before the two
       values, because with ZC_PROGRESS_MESSAGE the first one is an address and must be cast to a
       character pointer. */
    ZC_PROGRESS_MAIN_LOGIC = 1,
    ZC_PROGRESS_VIDEO_LOGIC = 2,
    ZC_PROGRESS_FLASH = 3,
    ZC_PROGRESS_CORRECTION_DATA = 4,
    ZC_PROGRESS_START_FROM_FLASH = 5,
    /* The text is only lent for the call: a callback that queues messages for another thread has
       to copy the characters, not the pointer. */
    ZC_PROGRESS_MESSAGE = 6
};

#if defined(__GNUC__)
/* Keeps the marked symbols visible when the library is built with hidden visibility as the
   default. On the class below it also covers the virtual table and type information, which C++
   clients need for casts and exceptions across the library boundary. Other compilers get an empty
   macro. */
#define ZC_EXPORT __attribute__((visibility("default")))
#else
#define ZC_EXPORT
#endif

/* What ZC_CPUID fills when it is given a record. */
typedef struct ZC_CPUInfo {
    /* Leaf 0 returns the vendor as 12 characters in three registers; the thirteenth byte is the
       terminating zero. */
    char Vendor[13];      /* identification leaf 0, zero-terminated */
    /* Vendor and ModelName together take 13 + 31 = 44 bytes, a multiple of 4, so Family follows at
       offset 44 without padding and the record is 68 bytes. Changing either length moves the
       fields behind it or adds padding. */
    char ModelName[31];   /* from the library's table, zero-terminated */
    uint32_t Family;
    uint32_t Model;
    uint32_t Stepping;
    /* A mask of the ZC_CPU_ bits: 7, for example, stands for MMX, SSE and SSE2 without 3DNow. */
    uint32_t Reported;    /* features the processor reports */
    /* The mask to consult before choosing a code path, since a feature can be reported by the
       processor and still fail to execute, for instance when the operating system has not enabled
       its registers. */
    uint32_t Usable;      /* features whose probe instruction ran */
    /* 15 is 1 + 2 + 4 + 8, the four ZC_CPU_ bits. A clear bit in Reported or Usable means "no"
       only for a feature whose bit is set here. */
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
/* The operations of the camera interface below, in its order. */
ZC_EXPORT uint8_t ZC_IsInitialised(ZCamera* camera);
/* The result is the width itself and not a ZC_ code, so 0 does not mean success here. The same
   holds for the other calls that hand their value back directly instead of through a pointer, such
   as the height, the bit size and the frame size. */
ZC_EXPORT uint32_t ZC_GetWidth(ZCamera* camera);
ZC_EXPORT uint32_t ZC_GetHeight(ZCamera* camera);
ZC_EXPORT uint32_t ZC_GetMaxWidth(ZCamera* camera);
ZC_EXPORT uint32_t ZC_GetMaxHeight(ZCamera* camera);
/* The flat calls use uint8_t where the class returns bool, which keeps the header usable from C
   without a boolean type and fixes the width of the result. */
ZC_EXPORT uint8_t ZC_IsCapturing(ZCamera* camera);
/* Gives no status, and neither do ZC_CaptureImage and ZC_StopCapture; ZC_IsCapturing is the call
   that answers whether capture is running. */
ZC_EXPORT void ZC_StartCapture(ZCamera* camera);
ZC_EXPORT void ZC_CaptureImage(ZCamera* camera);
ZC_EXPORT void ZC_StopCapture(ZCamera* camera);
ZC_EXPORT uint32_t ZC_SetCaptureTimeout(ZCamera* camera, int32_t ms);
ZC_EXPORT uint32_t ZC_StartFastCapture(ZCamera* camera);
ZC_EXPORT uint32_t ZC_GetFastCaptureFrameCount(ZCamera* camera);
ZC_EXPORT uint32_t ZC_SetFastCaptureFrameCount(ZCamera* camera, uint32_t frames);
/* The index is signed while the frame count is unsigned, so a loop running up to
   ZC_GetFastCaptureFrameCount needs an explicit conversion to avoid a mixed-sign comparison. */
ZC_EXPORT uint32_t ZC_SetFastCaptureFrameIndex(ZCamera* camera, int32_t index);
ZC_EXPORT uint32_t ZC_WaitFastCapture(ZCamera* camera);
ZC_EXPORT uint32_t ZC_StopFastCapture(ZCamera* camera);
/* The result identifies the filter in the message, remove and running calls, so the caller has to
   keep it. The user value is handed back to the callback as its second argument; if it is the
   address of an object, that object must live until the filter has been removed. */
ZC_EXPORT int32_t ZC_AddImageFilter(ZCamera* camera, ZC_FilterCallback callback, intptr_t user);
/* The parameter must match the message: for 4, 5, 12 and 18 it is the address of the record
   declared above, cast to intptr_t. The ZFlt helpers below do this packing for C++ callers. */
ZC_EXPORT uint32_t ZC_MsgImageFilter(ZCamera* camera, int32_t id, uint32_t message, intptr_t parameter);
ZC_EXPORT void ZC_RemImageFilter(ZCamera* camera, int32_t id);
ZC_EXPORT uint8_t ZC_IsFilterRunning(ZCamera* camera, int32_t id);
ZC_EXPORT void ZC_SetColourMode(ZCamera* camera, uint32_t mode);
ZC_EXPORT uint32_t ZC_GetColourMode(ZCamera* camera);
ZC_EXPORT uint32_t ZC_LoadColourProfile(ZCamera* camera, const char* path);
/* Returns the sample directly, so no value is left over to signal an error; coordinates should be
   kept inside ZC_GetWidth and ZC_GetHeight by the caller. */
ZC_EXPORT uint16_t ZC_GetValue(ZCamera* camera, uint32_t x, uint32_t y);
ZC_EXPORT uint8_t ZC_GetBitSize(ZCamera* camera);
/* The interface has no call to give this pointer back, so the caller must not free it. A caller
   that wants samples in memory of its own uses ZC_CopyFrameBuffer. */
ZC_EXPORT uint16_t* ZC_GetFrame(ZCamera* camera);
ZC_EXPORT uint32_t ZC_GetFrameSizeInBytes(ZCamera* camera);
/* The caller supplies the memory and its size. ZC_GetFrameSizeInBytes gives a frame's size in
   bytes; the 8 and 32 variants below write other formats, so that figure should not be taken over
   for them unchecked. */
ZC_EXPORT uint32_t ZC_CopyFrameBuffer(ZCamera* camera, void* destination, uint32_t size);
ZC_EXPORT uint32_t ZC_CopyFrameBuffer8(ZCamera* camera, void* destination, uint32_t size);
ZC_EXPORT uint32_t ZC_CopyFrameBuffer32(ZCamera* camera, void* destination, uint32_t size);
/* A double counts whole frames exactly up to 2^53. A 32-bit counter would wrap after 4,294,967,296
   frames, which is about 50 days at 1000 frames a second. */
ZC_EXPORT double ZC_GetFrameCount(ZCamera* camera);
ZC_EXPORT double ZC_GetFrameRate(ZCamera* camera);
ZC_EXPORT uint32_t ZC_SaveImageBitmap(ZCamera* camera, const char* file);
ZC_EXPORT uint32_t ZC_SaveImageCSV(ZCamera* camera, const char* file);
ZC_EXPORT uint32_t ZC_LoadCorrectionFile(ZCamera* camera, const char* file);
/* The in-memory counterpart of ZC_LoadCorrectionFile: size is needed because the data is passed as
   an untyped pointer that carries no length. */
ZC_EXPORT uint32_t ZC_LoadCorrectionData(ZCamera* camera, const void* data, uint32_t size);
ZC_EXPORT uint32_t ZC_LoadFromFile(ZCamera* camera, const char* file);
ZC_EXPORT uint32_t ZC_SaveToFile(ZCamera* camera, const char* file);
ZC_EXPORT uint32_t ZC_LoadFromCamera(ZCamera* camera, uint32_t mode);
ZC_EXPORT uint32_t ZC_SaveToCamera(ZCamera* camera, uint32_t mode);
ZC_EXPORT uint32_t ZC_EraseCamera(ZCamera* camera, uint32_t first, uint32_t second);
ZC_EXPORT uint32_t ZC_SaveUserDataToCamera(ZCamera* camera, const char* file);
ZC_EXPORT uint32_t ZC_LoadUserDataFromCamera(ZCamera* camera, const char* file);
ZC_EXPORT uint32_t ZC_SetImageSource(ZCamera* camera, int32_t source);
ZC_EXPORT uint32_t ZC_GetImageSource(ZCamera* camera, int32_t* source);
/* From here on most getters return a status and deliver the value through the pointer. Check for
   ZC_OK before using the value, and do not mistake the returned 0 for a reading of zero. */
ZC_EXPORT uint32_t ZC_GetTemperature(ZCamera* camera, int32_t* kelvin);
/* Whole microseconds in 32 bits: 20 ms is passed as 20000, and the largest value that fits is
   about 4295 seconds. */
ZC_EXPORT uint32_t ZC_SetIntegrationTime(ZCamera* camera, uint32_t us);
ZC_EXPORT uint32_t ZC_GetIntegrationTime(ZCamera* camera, uint32_t* us);
/* The parameter names no unit, unlike the integration time above, so a value in microseconds
   should not be carried over on the strength of the similar signature. */
ZC_EXPORT uint32_t ZC_SetTriggerDelay(ZCamera* camera, uint32_t delay);
ZC_EXPORT uint32_t ZC_GetTriggerDelay(ZCamera* camera, uint32_t* delay);
ZC_EXPORT uint32_t ZC_SetFan(ZCamera* camera, uint32_t on);
ZC_EXPORT uint32_t ZC_GetFan(ZCamera* camera, uint32_t* on);
ZC_EXPORT uint32_t ZC_SetCaptureMode(ZCamera* camera, int32_t mode);
ZC_EXPORT uint32_t ZC_GetCaptureMode(ZCamera* camera, int32_t* mode);
/* The origin is signed and the size unsigned. The getter delivers the four values in the same
   order, so a window can be read, kept and later set again as it was. */
ZC_EXPORT uint32_t ZC_SetWindowOfInterest(ZCamera* camera, int32_t x, int32_t y, uint32_t width, uint32_t height);
ZC_EXPORT uint32_t ZC_GetWindowOfInterest(ZCamera* camera, int32_t* x, int32_t* y, uint32_t* width, uint32_t* height);
ZC_EXPORT uint32_t ZC_SetADCVIN(ZCamera* camera, uint32_t value);
ZC_EXPORT uint32_t ZC_GetADCVIN(ZCamera* camera, uint32_t* value);
ZC_EXPORT uint32_t ZC_SetADCVIN16BitADC(ZCamera* camera, uint32_t value);
ZC_EXPORT uint32_t ZC_GetADCVIN16BitADC(ZCamera* camera, uint32_t* value);
ZC_EXPORT uint32_t ZC_SetADCVREF(ZCamera* camera, uint32_t value);
ZC_EXPORT uint32_t ZC_GetADCVREF(ZCamera* camera, uint32_t* value);
ZC_EXPORT uint32_t ZC_SetADCVREF16BitADC(ZCamera* camera, uint32_t value);
ZC_EXPORT uint32_t ZC_GetADCVREF16BitADC(ZCamera* camera, uint32_t* value);
ZC_EXPORT uint32_t ZC_SetVDETCOM(ZCamera* camera, uint32_t value);
ZC_EXPORT uint32_t ZC_GetVDETCOM(ZCamera* camera, uint32_t* value);
/* An absolute temperature in an unsigned integer, so Celsius values must be converted first: about
   -196 degrees Celsius is 77, and a negative number would turn into a huge one. */
ZC_EXPORT uint32_t ZC_SetCoolingTemperature(ZCamera* camera, uint32_t kelvin);
ZC_EXPORT uint32_t ZC_GetCoolingTemperature(ZCamera* camera, uint32_t* kelvin);
ZC_EXPORT uint32_t ZC_LoadVideoLogic(ZCamera* camera, const char* file);
/* The text goes into the caller's buffer; size tells the library how much room there is and must
   not exceed the real length of the destination. */
ZC_EXPORT uint32_t ZC_GetLogic(ZCamera* camera, char* destination, uint32_t size);
ZC_EXPORT uint32_t ZC_SetPWM(ZCamera* camera, uint32_t value);
ZC_EXPORT uint32_t ZC_GetPWM(ZCamera* camera, uint32_t* value);
ZC_EXPORT uint32_t ZC_SetPID(ZCamera* camera, uint32_t p, uint32_t i, uint32_t d);
ZC_EXPORT uint32_t ZC_GetPID(ZCamera* camera, uint32_t* p, uint32_t* i, uint32_t* d);
/* Eighteen setters follow in a block, then their eighteen getters in the same order, unlike the
   pairs elsewhere in the list. A setting added to one block needs its partner at the same place in
   the other. */
ZC_EXPORT uint32_t ZC_SetXInvert(ZCamera* camera, uint32_t on);
ZC_EXPORT uint32_t ZC_SetYInvert(ZCamera* camera, uint32_t on);
ZC_EXPORT uint32_t ZC_SetLineRepeatEnabled(ZCamera* camera, uint32_t on);
ZC_EXPORT uint32_t ZC_SetRefOutEnabled(ZCamera* camera, uint32_t on);
ZC_EXPORT uint32_t ZC_SetResetEnabled(ZCamera* camera, uint32_t on);
ZC_EXPORT uint32_t ZC_SetSkimEnabled(ZCamera* camera, uint32_t on);
ZC_EXPORT uint32_t ZC_SetPower(ZCamera* camera, uint32_t value);
ZC_EXPORT uint32_t ZC_SetCurrent(ZCamera* camera, uint32_t value);
ZC_EXPORT uint32_t ZC_SetOutputFactor(ZCamera* camera, uint32_t value);
ZC_EXPORT uint32_t ZC_SetBias(ZCamera* camera, uint32_t value);
ZC_EXPORT uint32_t ZC_SetITR(ZCamera* camera, uint32_t on);
ZC_EXPORT uint32_t ZC_SetLowGain(ZCamera* camera, uint32_t on);
ZC_EXPORT uint32_t ZC_SetMultipleReadouts(ZCamera* camera, uint32_t on);
ZC_EXPORT uint32_t ZC_SetNonDestructiveReadout(ZCamera* camera, uint32_t on);
ZC_EXPORT uint32_t ZC_SetBandwidth(ZCamera* camera, uint32_t value);
ZC_EXPORT uint32_t ZC_SetPixelCorrection(ZCamera* camera, uint32_t on);
/* Takes an integer, whereas ZC_SetGainCamera and ZC_QUNOSetGain take a double. Passing 2.5 here
   compiles and silently becomes 2, so the choice of call matters. */
ZC_EXPORT uint32_t ZC_SetGain(ZCamera* camera, uint32_t value);
ZC_EXPORT uint32_t ZC_SetColumnBuffer(ZCamera* camera, uint32_t on);
ZC_EXPORT uint32_t ZC_GetXInvert(ZCamera* camera, uint32_t* on);
ZC_EXPORT uint32_t ZC_GetYInvert(ZCamera* camera, uint32_t* on);
ZC_EXPORT uint32_t ZC_GetLineRepeatEnabled(ZCamera* camera, uint32_t* on);
ZC_EXPORT uint32_t ZC_GetRefOutEnabled(ZCamera* camera, uint32_t* on);
ZC_EXPORT uint32_t ZC_GetResetEnabled(ZCamera* camera, uint32_t* on);
ZC_EXPORT uint32_t ZC_GetSkimEnabled(ZCamera* camera, uint32_t* on);
ZC_EXPORT uint32_t ZC_GetPower(ZCamera* camera, uint32_t* value);
ZC_EXPORT uint32_t ZC_GetCurrent(ZCamera* camera, uint32_t* value);
ZC_EXPORT uint32_t ZC_GetOutputFactor(ZCamera* camera, uint32_t* value);
ZC_EXPORT uint32_t ZC_GetBias(ZCamera* camera, uint32_t* value);
ZC_EXPORT uint32_t ZC_GetITR(ZCamera* camera, uint32_t* on);
ZC_EXPORT uint32_t ZC_GetLowGain(ZCamera* camera, uint32_t* on);
ZC_EXPORT uint32_t ZC_GetMultipleReadouts(ZCamera* camera, uint32_t* on);
ZC_EXPORT uint32_t ZC_GetNonDestructiveReadout(ZCamera* camera, uint32_t* on);
ZC_EXPORT uint32_t ZC_GetBandwidth(ZCamera* camera, uint32_t* value);
ZC_EXPORT uint32_t ZC_GetPixelCorrection(ZCamera* camera, uint32_t* on);
ZC_EXPORT uint32_t ZC_GetGain(ZCamera* camera, uint32_t* value);
ZC_EXPORT uint32_t ZC_GetColumnBuffer(ZCamera* camera, uint32_t* on);
ZC_EXPORT uint32_t ZC_SetShutter(ZCamera* camera, uint32_t on);
ZC_EXPORT uint32_t ZC_GetShutter(ZCamera* camera, uint32_t* on);
/* Works on the same offset as ZC_SetOffset: a value set under one name replaces the value set
   under the other, and the two are not added together. */
ZC_EXPORT uint32_t ZC_QUNOSetOffset(ZCamera* camera, uint32_t value);
ZC_EXPORT uint32_t ZC_QUNOGetOffset(ZCamera* camera, uint32_t* value);
ZC_EXPORT uint32_t ZC_QUNOSetFID(ZCamera* camera, uint32_t value);
ZC_EXPORT uint32_t ZC_QUNOGetFID(ZCamera* camera, uint32_t* value);
ZC_EXPORT uint32_t ZC_QUNOSetEBAS(ZCamera* camera, uint32_t value);
ZC_EXPORT uint32_t ZC_QUNOGetEBAS(ZCamera* camera, uint32_t* value);
ZC_EXPORT uint32_t ZC_QUNOSetGain(ZCamera* camera, double gain);
ZC_EXPORT uint32_t ZC_QUNOGetGain(ZCamera* camera, double* gain);
ZC_EXPORT uint32_t ZC_SetGainCamera(ZCamera* camera, double gain);
ZC_EXPORT uint32_t ZC_GetGainCamera(ZCamera* camera, double* gain);
ZC_EXPORT uint32_t ZC_SetOffset(ZCamera* camera, uint32_t value);
ZC_EXPORT uint32_t ZC_GetOffset(ZCamera* camera, uint32_t* value);
ZC_EXPORT uint32_t ZC_DRUMELSetPrecharge(ZCamera* camera, uint32_t value);
ZC_EXPORT uint32_t ZC_DRUMELGetPrecharge(ZCamera* camera, uint32_t* value);
ZC_EXPORT uint32_t ZC_DRUMELSetUnityGain(ZCamera* camera, uint32_t value);
ZC_EXPORT uint32_t ZC_DRUMELGetUnityGain(ZCamera* camera, uint32_t* value);
ZC_EXPORT uint32_t ZC_DRUMELSetFlash(ZCamera* camera, uint32_t value);
ZC_EXPORT uint32_t ZC_DRUMELGetFlash(ZCamera* camera, uint32_t* value);
ZC_EXPORT uint32_t ZC_LoadCalibrationPack(ZCamera* camera, const char* file);
ZC_EXPORT uint32_t ZC_SetCalibrationPack(ZCamera* camera, const char* file);
/* Top and bottom travel in one call; to change one of them, read both with the getter first and
   pass the other back unchanged. */
ZC_EXPORT uint32_t ZC_SetVrefTopBottom(ZCamera* camera, uint32_t top, uint32_t bottom);
ZC_EXPORT uint32_t ZC_GetVrefTopBottom(ZCamera* camera, uint32_t* top, uint32_t* bottom);
ZC_EXPORT uint32_t ZC_SetSampleTime(ZCamera* camera, uint32_t value);
ZC_EXPORT uint32_t ZC_GetSampleTime(ZCamera* camera, uint32_t* value);
ZC_EXPORT uint32_t ZC_SetClockTime(ZCamera* camera, uint32_t value);
ZC_EXPORT uint32_t ZC_GetClockTime(ZCamera* camera, uint32_t* value);
ZC_EXPORT uint32_t ZC_SetResetTime(ZCamera* camera, uint32_t value);
ZC_EXPORT uint32_t ZC_GetResetTime(ZCamera* camera, uint32_t* value);
ZC_EXPORT uint32_t ZC_SetAutoZeroTime(ZCamera* camera, uint32_t value);
ZC_EXPORT uint32_t ZC_GetAutoZeroTime(ZCamera* camera, uint32_t* value);
ZC_EXPORT uint32_t ZC_SetShortWaitTime(ZCamera* camera, uint32_t value);
ZC_EXPORT uint32_t ZC_GetShortWaitTime(ZCamera* camera, uint32_t* value);
ZC_EXPORT uint32_t ZC_SetVCommon16BitADC(ZCamera* camera, uint32_t value);
ZC_EXPORT uint32_t ZC_GetVCommon16BitADC(ZCamera* camera, uint32_t* value);
ZC_EXPORT uint32_t ZC_SetPixelSelection(ZCamera* camera, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
ZC_EXPORT uint32_t ZC_GetPixelSelection(ZCamera* camera, uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d);
ZC_EXPORT uint32_t ZC_SetSelectedADC(ZCamera* camera, uint32_t adc);
ZC_EXPORT uint32_t ZC_GetSelectedADC(ZCamera* camera, uint32_t* adc);
ZC_EXPORT uint32_t ZC_SetNumberOfLines(ZCamera* camera, int32_t lines);
ZC_EXPORT uint32_t ZC_GetNumberOfLines(ZCamera* camera, int32_t* lines);
ZC_EXPORT uint32_t ZC_SetDoubleSamplingNoiseDeduction(ZCamera* camera, uint32_t on);
ZC_EXPORT uint32_t ZC_GetDoubleSamplingNoiseDeduction(ZCamera* camera, uint32_t* on);
ZC_EXPORT uint32_t ZC_SetCameraRate(ZCamera* camera, uint32_t rate);
ZC_EXPORT uint32_t ZC_GetCameraRate(ZCamera* camera, uint32_t* rate);
/* Has no getter, so a program that needs to know the state later has to remember what it set. The
   trigger-out mode below can be read back. */
ZC_EXPORT uint32_t ZC_SetTriggerOut(ZCamera* camera, uint32_t on);
ZC_EXPORT uint32_t ZC_SetTriggerModeOut(ZCamera* camera, uint32_t mode);
ZC_EXPORT uint32_t ZC_GetTriggerModeOut(ZCamera* camera, uint32_t* mode);
/* GetPaletteNdx into bytes of its own, each copied where a pointer is given. */
ZC_EXPORT uint32_t ZC_GetPaletteNdx(ZCamera* camera, uint32_t value, uint8_t* red, uint8_t* green, uint8_t* blue);
/* The class has a single Blit whose last argument tells a window from a drawing context. This form
   takes a window and leaves that argument out; ZC_BlitX exposes it. */
ZC_EXPORT void ZC_Blit(ZCamera* camera, void* window, int32_t x, int32_t y, int32_t width, int32_t height);
ZC_EXPORT void ZC_BlitX(ZCamera* camera, void* target, int32_t x, int32_t y, int32_t width, int32_t height,
                        uint32_t isContext);
#ifdef __cplusplus
}
#endif


#ifdef __cplusplus
/* The camera interface, its operations in their declared order;
 * ZC_<Name>(camera, ...) calls <Name> of the object. */
class ZC_EXPORT ZCamera {
public:
    /* Virtual so that deleting through a ZCamera pointer runs the destructor of the implementing
       class. It is declared first and therefore also takes the first place in the virtual table. */
    virtual ~ZCamera() = default;
    /* Clients reach every operation by its position in the virtual table, so the order of the
       declarations is a binary contract. Inserting, removing or reordering a virtual function
       shifts those behind it, and a client built with the old header would call the wrong one
       without any link error. */
    virtual uint32_t GetInterfaceVersion() = 0;
    /* The check to make after opening: ZC_OpenCamera returns an object even when no camera answers
       at that index, so a non-null pointer does not prove that there is one. */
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
    virtual uint32_t StartFastCapture() = 0;
    virtual uint32_t GetFastCaptureFrameCount() = 0;
    virtual uint32_t SetFastCaptureFrameCount(uint32_t frames) = 0;
    virtual uint32_t SetFastCaptureFrameIndex(int32_t index) = 0;
    virtual uint32_t WaitFastCapture() = 0;
    virtual uint32_t StopFastCapture() = 0;
    virtual int32_t AddImageFilter(ZC_FilterCallback callback, intptr_t user) = 0;
    virtual uint32_t MsgImageFilter(int32_t id, uint32_t message, intptr_t parameter) = 0;
    virtual void RemImageFilter(int32_t id) = 0;
    /* Offered on the object only; the flat list has no entry for it, so C callers get the chain in
       whatever order the library gives it. */
    virtual void MoveImageFilter(int32_t id, uint32_t position) = 0;
    virtual bool IsFilterRunning(int32_t id) = 0;
    /* ZC_Blit and ZC_BlitX both lead here. The target is an untyped pointer, so isContext has to
       agree with what is really passed; the compiler cannot catch a mismatch. */
    virtual void Blit(void* target, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t isContext) = 0;
    virtual void SetColourMode(uint32_t mode) = 0;
    virtual uint32_t GetColourMode() = 0;
    virtual uint32_t LoadColourProfile(const char* path) = 0;
    /* Pass three valid pointers when calling this directly. Leaving some of them null is a
       convenience of ZC_GetPaletteNdx, which receives the colour in bytes of its own and copies
       only what was asked for. */
    virtual uint32_t GetPaletteNdx(uint32_t value, uint8_t* red, uint8_t* green, uint8_t* blue) = 0;
    virtual uint16_t GetValue(uint32_t x, uint32_t y) = 0;
    virtual uint8_t GetBitSize() = 0;
    virtual uint32_t SetBitSize(uint32_t bits) = 0;
    virtual uint32_t GetMaxPixelValue() = 0;
    virtual uint16_t* GetFrame() = 0;
    virtual uint32_t GetFrameSizeInBytes() = 0;
    virtual uint32_t CopyFrameBuffer(void* destination, uint32_t size) = 0;
    virtual uint32_t CopyFrameBuffer8(void* destination, uint32_t size) = 0;
    virtual uint32_t CopyFrameBuffer32(void* destination, uint32_t size) = 0;
    virtual double GetFrameCount() = 0;
    virtual double GetFrameRate() = 0;
    virtual double GetFrameTime() = 0;
    virtual double GetTransferTime() = 0;
    virtual uint32_t SaveImageBitmap(const char* file) = 0;
    virtual uint32_t SaveImageCSV(const char* file) = 0;
    virtual uint32_t LoadCorrectionFile(const char* file) = 0;
    virtual uint32_t LoadCorrectionData(const void* data, uint32_t size) = 0;
    virtual uint32_t LoadFromFile(const char* file) = 0;
    virtual uint32_t SaveToFile(const char* file) = 0;
    virtual uint32_t LoadFromCamera(uint32_t mode) = 0;
    virtual uint32_t SaveToCamera(uint32_t mode) = 0;
    virtual uint32_t EraseCamera(uint32_t first, uint32_t second) = 0;
    virtual uint32_t SaveUserDataToCamera(const char* file) = 0;
    virtual uint32_t LoadUserDataFromCamera(const char* file) = 0;
    virtual uint32_t SetImageSource(int32_t source) = 0;
    virtual uint32_t GetImageSource(int32_t* source) = 0;
    virtual uint32_t GetTemperature(int32_t* kelvin) = 0;
    /* The temperature offset is signed, so it can correct a reading in either direction. It is
       separate from SetOffset further down, and it is reached through the object only. */
    virtual uint32_t SetTemperatureOffset(int32_t offset) = 0;
    virtual uint32_t GetTemperatureOffset(int32_t* offset) = 0;
    virtual uint32_t SetIntegrationTime(uint32_t us) = 0;
    virtual uint32_t GetIntegrationTime(uint32_t* us) = 0;
    virtual uint32_t SetTriggerDelay(uint32_t delay) = 0;
    virtual uint32_t GetTriggerDelay(uint32_t* delay) = 0;
    virtual uint32_t SetFan(uint32_t on) = 0;
    virtual uint32_t GetFan(uint32_t* on) = 0;
    virtual uint32_t SetCaptureMode(int32_t mode) = 0;
    virtual uint32_t GetCaptureMode(int32_t* mode) = 0;
    virtual uint32_t SetWindowOfInterest(int32_t x, int32_t y, uint32_t width, uint32_t height) = 0;
    virtual uint32_t GetWindowOfInterest(int32_t* x, int32_t* y, uint32_t* width, uint32_t* height) = 0;
    virtual uint32_t SetADCVIN(uint32_t value) = 0;
    virtual uint32_t GetADCVIN(uint32_t* value) = 0;
    virtual uint32_t SetADCVIN16BitADC(uint32_t value) = 0;
    virtual uint32_t GetADCVIN16BitADC(uint32_t* value) = 0;
    virtual uint32_t SetADCVREF(uint32_t value) = 0;
    virtual uint32_t GetADCVREF(uint32_t* value) = 0;
    virtual uint32_t SetADCVREF16BitADC(uint32_t value) = 0;
    virtual uint32_t GetADCVREF16BitADC(uint32_t* value) = 0;
    /* Here the getter stands before the setter, the reverse of the neighbouring pairs. Swapping
       them for tidiness would exchange their places in the virtual table and make existing clients
       write when they mean to read. */
    virtual uint32_t GetDualVDETCOM(uint16_t* first, uint16_t* second) = 0;
    virtual uint32_t SetDualVDETCOM(uint16_t first, uint16_t second) = 0;
    virtual uint32_t SetVDETCOM(uint32_t value) = 0;
    virtual uint32_t GetVDETCOM(uint32_t* value) = 0;
    virtual uint32_t SetCoolingTemperature(uint32_t kelvin) = 0;
    virtual uint32_t GetCoolingTemperature(uint32_t* kelvin) = 0;
    virtual uint32_t LoadVideoLogic(const char* file) = 0;
    virtual uint32_t GetLogic(char* destination, uint32_t size) = 0;
    virtual uint32_t SetPWM(uint32_t value) = 0;
    virtual uint32_t GetPWM(uint32_t* value) = 0;
    virtual uint32_t SetPID(uint32_t p, uint32_t i, uint32_t d) = 0;
    virtual uint32_t GetPID(uint32_t* p, uint32_t* i, uint32_t* d) = 0;
    virtual uint32_t SetImageInvert(uint32_t on) = 0;
    virtual uint32_t GetImageInvert(uint32_t* on) = 0;
    /* The block of eighteen setters and the matching block of getters repeat the arrangement of
       the flat list: GetXInvert is eighteen places after SetXInvert, and so on for each pair. */
    virtual uint32_t SetXInvert(uint32_t on) = 0;
    virtual uint32_t SetYInvert(uint32_t on) = 0;
    virtual uint32_t SetLineRepeatEnabled(uint32_t on) = 0;
    virtual uint32_t SetRefOutEnabled(uint32_t on) = 0;
    virtual uint32_t SetResetEnabled(uint32_t on) = 0;
    virtual uint32_t SetSkimEnabled(uint32_t on) = 0;
    virtual uint32_t SetPower(uint32_t value) = 0;
    virtual uint32_t SetCurrent(uint32_t value) = 0;
    virtual uint32_t SetOutputFactor(uint32_t value) = 0;
    virtual uint32_t SetBias(uint32_t value) = 0;
    virtual uint32_t SetITR(uint32_t on) = 0;
    virtual uint32_t SetLowGain(uint32_t on) = 0;
    virtual uint32_t SetMultipleReadouts(uint32_t on) = 0;
    virtual uint32_t SetNonDestructiveReadout(uint32_t on) = 0;
    virtual uint32_t SetBandwidth(uint32_t value) = 0;
    virtual uint32_t SetPixelCorrection(uint32_t on) = 0;
    virtual uint32_t SetGain(uint32_t value) = 0;
    virtual uint32_t SetColumnBuffer(uint32_t on) = 0;
    virtual uint32_t GetXInvert(uint32_t* on) = 0;
    virtual uint32_t GetYInvert(uint32_t* on) = 0;
    virtual uint32_t GetLineRepeatEnabled(uint32_t* on) = 0;
    virtual uint32_t GetRefOutEnabled(uint32_t* on) = 0;
    virtual uint32_t GetResetEnabled(uint32_t* on) = 0;
    virtual uint32_t GetSkimEnabled(uint32_t* on) = 0;
    virtual uint32_t GetPower(uint32_t* value) = 0;
    virtual uint32_t GetCurrent(uint32_t* value) = 0;
    virtual uint32_t GetOutputFactor(uint32_t* value) = 0;
    virtual uint32_t GetBias(uint32_t* value) = 0;
    virtual uint32_t GetITR(uint32_t* on) = 0;
    virtual uint32_t GetLowGain(uint32_t* on) = 0;
    virtual uint32_t GetMultipleReadouts(uint32_t* on) = 0;
    virtual uint32_t GetNonDestructiveReadout(uint32_t* on) = 0;
    virtual uint32_t GetBandwidth(uint32_t* value) = 0;
    virtual uint32_t GetPixelCorrection(uint32_t* on) = 0;
    virtual uint32_t GetGain(uint32_t* value) = 0;
    virtual uint32_t GetColumnBuffer(uint32_t* on) = 0;
    virtual uint32_t SetShutter(uint32_t on) = 0;
    virtual uint32_t GetShutter(uint32_t* on) = 0;
    /* The offset under its QUNO name: the same operation as SetOffset and GetOffset. */
    virtual uint32_t QUNOSetOffset(uint32_t value) = 0;
    virtual uint32_t QUNOGetOffset(uint32_t* value) = 0;
    virtual uint32_t QUNOSetFID(uint32_t value) = 0;
    virtual uint32_t QUNOGetFID(uint32_t* value) = 0;
    virtual uint32_t QUNOSetEBAS(uint32_t value) = 0;
    virtual uint32_t QUNOGetEBAS(uint32_t* value) = 0;
    virtual uint32_t QUNOSetGain(double gain) = 0;
    virtual uint32_t QUNOGetGain(double* gain) = 0;
    virtual uint32_t SetGainCamera(double gain) = 0;
    virtual uint32_t GetGainCamera(double* gain) = 0;
    virtual uint32_t SetOffset(uint32_t value) = 0;
    virtual uint32_t GetOffset(uint32_t* value) = 0;
    virtual uint32_t DRUMELSetPrecharge(uint32_t value) = 0;
    virtual uint32_t DRUMELGetPrecharge(uint32_t* value) = 0;
    virtual uint32_t DRUMELSetUnityGain(uint32_t value) = 0;
    virtual uint32_t DRUMELGetUnityGain(uint32_t* value) = 0;
    virtual uint32_t DRUMELSetFlash(uint32_t value) = 0;
    virtual uint32_t DRUMELGetFlash(uint32_t* value) = 0;
    /* Called on one camera but acting on the library's single callback, so registering through a
       second camera replaces the first registration. The user value is what lets a shared callback
       find its own data. */
    virtual uint32_t SetProgressCallback(ZC_ProgressCallback callback, intptr_t user) = 0;
    virtual uint32_t LoadCalibrationPack(const char* file) = 0;
    virtual uint32_t SetCalibrationPack(const char* file) = 0;
    virtual uint32_t SetVrefTopBottom(uint32_t top, uint32_t bottom) = 0;
    virtual uint32_t GetVrefTopBottom(uint32_t* top, uint32_t* bottom) = 0;
    virtual uint32_t SetSampleTime(uint32_t value) = 0;
    virtual uint32_t GetSampleTime(uint32_t* value) = 0;
    virtual uint32_t SetClockTime(uint32_t value) = 0;
    virtual uint32_t GetClockTime(uint32_t* value) = 0;
    virtual uint32_t SetResetTime(uint32_t value) = 0;
    virtual uint32_t GetResetTime(uint32_t* value) = 0;
    virtual uint32_t SetAutoZeroTime(uint32_t value) = 0;
    virtual uint32_t GetAutoZeroTime(uint32_t* value) = 0;
    virtual uint32_t SetShortWaitTime(uint32_t value) = 0;
    virtual uint32_t GetShortWaitTime(uint32_t* value) = 0;
    virtual uint32_t SetVCommon16BitADC(uint32_t value) = 0;
    virtual uint32_t GetVCommon16BitADC(uint32_t* value) = 0;
    virtual uint32_t SetPixelSelection(uint32_t a, uint32_t b, uint32_t c, uint32_t d) = 0;
    virtual uint32_t GetPixelSelection(uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d) = 0;
    virtual uint32_t SetSelectedADC(uint32_t adc) = 0;
    virtual uint32_t GetSelectedADC(uint32_t* adc) = 0;
    virtual uint32_t SetNumberOfLines(int32_t lines) = 0;
    virtual uint32_t GetNumberOfLines(int32_t* lines) = 0;
    virtual uint32_t SetDoubleSamplingNoiseDeduction(uint32_t on) = 0;
    virtual uint32_t GetDoubleSamplingNoiseDeduction(uint32_t* on) = 0;
    virtual uint32_t SetCameraRate(uint32_t rate) = 0;
    virtual uint32_t GetCameraRate(uint32_t* rate) = 0;
    virtual uint32_t SetTriggerOut(uint32_t on) = 0;
    virtual uint32_t SetTriggerModeOut(uint32_t mode) = 0;
    virtual uint32_t GetTriggerModeOut(uint32_t* mode) = 0;

    /* A camera object not entered in the open-camera table. */
    static ZCamera* CreateCamera(uint32_t index, uint32_t version);
    /* The result is not in the open-camera table, so ZC_OpenCamera will not hand it out and the
       creator has to keep the pointer and end its life. Pass ZC_INTERFACE_VERSION as the version,
       so that the library can compare it with its own. */
    static ZCamera* CreateCameraEx(ZC_ProgressCallback callback, intptr_t user, uint32_t index, uint32_t version);

    /* Public data, read by clients at a fixed offset in the object, so its place and type are as
       binding as the order of the virtual functions. It starts at 0, which is also a valid camera
       index, so 0 does not show that an index was assigned. */
    uint32_t CameraIndex = 0;
};

/* The helpers that message one filter of a camera with the records of
 * messages 4, 5, 18 and 12. An unknown filter gives 0.0 or 10005. */
ZC_EXPORT double ZFltGetValue(ZCamera* camera, int32_t id, int32_t first, int32_t second);
/* The ZFlt helpers stand outside the extern "C" block and have C++ linkage, so C code cannot link
   to them and has to fill the record and use ZC_MsgImageFilter. This one sends message 5 with the
   name in a ZC_FltFileRecord, whose Name field has room for 512 characters. */
ZC_EXPORT uint32_t ZFltSaveData(ZCamera* camera, int32_t id, const char* fileName);
/* Uses the same record as ZFltSaveData with message 18. An unknown filter answers 10005, that is
   ZC_ERR_NOT_FOUND. */
ZC_EXPORT uint32_t ZFltLoadData(ZCamera* camera, int32_t id, const char* fileName);
/* Status and value are kept apart, so a genuine result of 0.0 can be told from an unknown filter.
   ZFltGetValue cannot do that, because its 0.0 may mean either. */
ZC_EXPORT uint32_t ZFltADUToTemperature(ZCamera* camera, int32_t id, int32_t raw, double* result);
#endif

#endif
