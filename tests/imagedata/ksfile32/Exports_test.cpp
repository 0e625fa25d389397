/*
 * Holds the built ksfile32 library to a fixed list of exported names, so one added, dropped or
 * renamed fails the test.
 */
#include <gtest/gtest.h>

#include "imagedata/Exports.h"

TEST(Ksfile32Library, ExportsExactlyItsFlatFunctions) {
    const std::set<std::string> want = {
        "fileBufOpen", "fileBufClose", "fileBufPut", "fileBufGet", "fileBufPeek", "fileBufIDExist", "fileBufLock",
        "fileBufDiscard", "fileBufGetDiskStartIndex", "fileBufSetDiskStartIndex", "fileBufSize",
        "fileBufSetTraceback", "fileBufUnitTest", "getAvailPhysicalMemory", "getAvailVirtualMemory",
        "getTotalPhysicalMemory", "getMemoryLoad", "getMaxAddress", "fileImgSave", "fileImgLoad",
        "fileImgGetType", "fileImgBinRead", "fileImgBinWrite", "fileImgAsciiRead", "fileImgAsciiWrite",
        "fileImgAsciiSize", "fileImgAsciiWidth", "fileProfAsciiWrite", "fileOpen", "fileClose",
        "fileReadByteData", "fileWriteByteData"};
    // Mangled names (_Z...) are filtered out, so a listed function that loses its C linkage counts
    // as missing; with KS_BIN_DIR unset the set is empty and this fails.
    EXPECT_EQ(exports::Of("ksfile32"), want);
}
