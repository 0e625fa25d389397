/* The infrared-camera library zcamera: its result codes and the types its
 * exported interface passes. */
#ifndef ZCAMERA_H
#define ZCAMERA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes: 0 is success. */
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

#ifdef __cplusplus
}
#endif

#endif
