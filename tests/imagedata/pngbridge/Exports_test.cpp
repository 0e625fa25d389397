/*
 * Compares the names that the built pngbridge library exports with a fixed set of six, failing on
 * extra names as on absent ones.
 */
#include <gtest/gtest.h>

#include "imagedata/Exports.h"

TEST(PngbridgeLibrary, ExportsExactlyItsFlatFunctions) {
    const std::set<std::string> want = {"PNGBRIDGE", "PNGBRIDGE_with_tEXt_Chunk", "PNG2RAW",
                                        "GetPNG_tEXt_ChunkLength", "GetPNG_tEXt_Chunk", "GetDLLVersion"};
    EXPECT_EQ(exports::Of("pngbridge"), want);
}
