// The frame store tests' fixture: the library's one store, opened on a
// spill file in a folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ksfile32/FrameStore.h"
#include "imagedata/TestFiles.h"
#include "ksfile32.h"

// A small store of frames of 16 samples (32 bytes: 8-byte rows, 4 rows).
class FrameStoreTest : public ::testing::Test {
protected:
    static constexpr int16_t kFactors[2] = {8, 4};
    static constexpr size_t kSamples = 16;

    void SetUp() override { ksfile32::Store().SetMemorySlotLimit(0); }
    void TearDown() override {
        fileBufClose();
        ksfile32::Store().SetMemorySlotLimit(0);
    }

    void Open(int16_t slots) { ASSERT_EQ(fileBufOpen(spill_.c_str(), kFactors, slots), kFileOk); }

    static std::vector<uint16_t> Frame(int32_t id) {
        std::vector<uint16_t> f(kSamples);
        for (size_t i = 0; i < kSamples; ++i) f[i] = uint16_t(id * 100 + int32_t(i));
        return f;
    }
    static void Put(int32_t id) {
        auto f = Frame(id);
        ASSERT_EQ(fileBufPut(f.data(), id, 16), kFileOk) << id;
    }
    static std::vector<int32_t> Held(int32_t upTo) {
        std::vector<int32_t> ids;
        for (int32_t id = 1; id <= upTo; ++id)
            if (fileBufIDExist(id)) ids.push_back(id);
        return ids;
    }

    testfiles::TempDir dir_;
    std::string spill_ = dir_.File("SN000001.$$$");
};
