// pngbridge: raw files of 16-bit samples to and from 16-bit greyscale PNG
// files, and the text chunks of PNG files. Unlike the other libraries its
// status 1 means success.
#pragma once

#include "ks_types.h"

enum PngBridgeStatus : int32_t {
    kPngOk = 1,
    kPngOutputFailed = 3,   // opening or writing the output, or adding the text chunk
    kPngNoMemory = 4,       // also: a text buffer of no room
    kPngInputFailed = 5,    // opening the input
    kPngBadData = 6,        // raw file too short, PNG not 16-bit grey or not decodable
    kPngNoTextChunk = 7,
};

// The text chunk that marks the system's own PNG files.
constexpr const char kPngMarkKeyword[] = "Marquell";
constexpr const char kPngMarkText[] = "Depth: 16";

// bits: significant low bits of each raw sample (1 to 16); samples are
// scaled by 2^(16 - bits) into the PNG and back. swap 1: raw samples high
// byte first; 0: low byte first.
KS_EXPORT int32_t PNGBRIDGE(int32_t width, int32_t height, int32_t bits, int32_t swap, const char* rawPath,
                            const char* pngPath);
KS_EXPORT int32_t PNGBRIDGE_with_tEXt_Chunk(int32_t width, int32_t height, int32_t bits, int32_t swap,
                                            const char* rawPath, const char* pngPath, const char* keyword,
                                            const char* text);
KS_EXPORT int32_t PNG2RAW(int32_t bits, int32_t swap, const char* pngPath, const char* rawPath);
// length receives the text length of the first tEXt chunk with keyword, + 1.
KS_EXPORT int32_t GetPNG_tEXt_ChunkLength(const char* pngPath, const char* keyword, int32_t* length);
// Copies at most bufferLength - 1 characters of that text and a zero.
KS_EXPORT int32_t GetPNG_tEXt_Chunk(const char* pngPath, const char* keyword, char* text, int32_t bufferLength);
// The library's major version, or -1.
KS_EXPORT int32_t GetDLLVersion(void);
