// The virtual buffer table and the message texts of the statuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ksview32/ViewState.h"
#include "view_harness.h"

namespace {

using viewtest::Harness;

// Commands carry addresses as integers. The buffer commands take the address of the caller's
// pointer variable, not the buffer address itself, hence P(&p) in the tests.
intptr_t P(void* p) { return reinterpret_cast<intptr_t>(p); }

// Searches the whole table and returns the first entry holding the address, or -1 when none does.
int IndexOf(void* address) {
    const auto& entries = ksview::State().Buffers;
    for (int i = 0; i < ksview::kVBuffEntries; ++i)
        if (entries.Entry(i).Address == address) return i;
    return -1;
}

// Each test starts with an open view, so the table already holds the view's and the colour bar's
// buffers before the test allocates anything. A failed assertion in SetUp keeps the test body from
// running.
class BuffersTest : public ::testing::Test {
protected:
    void SetUp() override {
        viewtest::UseSettings(1280);
        ASSERT_EQ(h.Open(), kViewOk);
    }
    Harness h;
};

// A row count of 0 asks for a plain memory block, which is placed from entry 32 upwards. Freeing
// entry 33 while 34 is still in use leaves a gap, and the next block must fill it instead of
// taking 35.
TEST_F(BuffersTest, MemoryBlocksTakeTheFirstFreeEntryFrom32) {
    void* a[3] = {};
    for (void*& p : a) ASSERT_EQ(h.Command(gnVM_VBUFF_ALLOC, P(&p), 1000, 0), kViewOk);
    EXPECT_EQ(IndexOf(a[0]), 32);
    EXPECT_EQ(IndexOf(a[1]), 33);
    EXPECT_EQ(IndexOf(a[2]), 34);
    const auto* bytes = static_cast<const uint8_t*>(a[1]);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(bytes[i], 0) << i;
    ASSERT_EQ(h.Command(gnVM_VBUFF_FREE, P(&a[1])), kViewOk);
    void* again = nullptr;
    ASSERT_EQ(h.Command(gnVM_VBUFF_ALLOC, P(&again), 500, 0), kViewOk);
    EXPECT_EQ(IndexOf(again), 33);
    EXPECT_EQ(ksview::State().Buffers.Entry(33).Width, 500);
    EXPECT_EQ(ksview::State().Buffers.Entry(33).Rows, 0);
}

// A frame buffer freed and asked for again at the same size comes back
// cleared, whatever was left in it; one of another size is a block of its
// own.
TEST_F(BuffersTest, AFrameBufferAskedForAgainComesBackCleared) {
    const size_t bytes = 2560 * 1024;
    void* first = nullptr;
    ASSERT_EQ(h.Command(gnVM_VBUFF_ALLOC, P(&first), 2560, 1024), kViewOk);
    // Leaves a recognisable pattern behind, so that memory handed back without clearing would show
    // up as non-zero bytes.
    std::memset(first, 0xAB, bytes);
    ASSERT_EQ(h.Command(gnVM_VBUFF_FREE, P(&first)), kViewOk);
    void* again = nullptr;
    ASSERT_EQ(h.Command(gnVM_VBUFF_ALLOC, P(&again), 2560, 1024), kViewOk);
    const auto* b = static_cast<const uint8_t*>(again);
    size_t dirty = 0;
    // Counts the dirty bytes and checks the total once, instead of running an assertion for each
    // of the 2,621,440 bytes.
    for (size_t i = 0; i < bytes; ++i) dirty += b[i] != 0;
    EXPECT_EQ(dirty, 0u);
    void* other = nullptr;
    // The 1024-row buffer is still held at this point, so the 1000-row one must have another
    // address.
    ASSERT_EQ(h.Command(gnVM_VBUFF_ALLOC, P(&other), 2560, 1000), kViewOk);
    EXPECT_NE(other, again);
    const auto* o = static_cast<const uint8_t*>(other);
    // Samples 626 of the 2,560,000 bytes. The step is no multiple of the 2560-byte row, so the
    // samples fall in changing columns.
    for (size_t i = 0; i < size_t(2560) * 1000; i += 4093) ASSERT_EQ(o[i], 0) << i;
    EXPECT_EQ(h.Command(gnVM_VBUFF_FREE, P(&other)), kViewOk);
    EXPECT_EQ(h.Command(gnVM_VBUFF_FREE, P(&again)), kViewOk);
}

// Memory blocks start at entry 32, so 68 of them fill entries 32 to 99. The 69th request must fail
// although raster entries below 32 are still free.
TEST_F(BuffersTest, TableFullAfter68Blocks) {
    const int liveBefore = ksview::State().Buffers.Live();
    for (int i = 0; i < 68; ++i) {
        void* p = nullptr;
        ASSERT_EQ(h.Command(gnVM_VBUFF_ALLOC, P(&p), 16, 0), kViewOk) << i;
    }
    EXPECT_EQ(ksview::State().Buffers.Live(), liveBefore + 68);
    // A refused allocation must leave the caller's variable as it was, and the sentinel shows
    // that.
    void* sentinel = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(h.Command(gnVM_VBUFF_ALLOC, P(&sentinel), 16, 0), kVBuffTableFull);
    EXPECT_EQ(sentinel, reinterpret_cast<void*>(0x1234));
    // The failure is also kept as the pending code, which this command hands out.
    EXPECT_EQ(h.Command(gnVM_VBUFF_ERROR), kVBuffTableFull);
}

TEST_F(BuffersTest, RasterBuffersAreLimitedTo32) {
    // The view and the colour bar already hold two.
    int made = 0;
    // Runs until the first refusal. The two buffers already held and the 30 made here give the
    // limit of 32; the bound of 40 ends the loop if no refusal comes.
    for (;; ++made) {
        void* p = reinterpret_cast<void*>(0x99);
        const uint16_t status = h.Command(gnVM_VBUFF_ALLOC, P(&p), 64, 8);
        if (status) {
            EXPECT_EQ(status, kVBuffTableFull);
            EXPECT_EQ(p, reinterpret_cast<void*>(0x99));
            break;
        }
        EXPECT_LT(IndexOf(p), 32);
        ASSERT_LT(made, 40);
    }
    EXPECT_EQ(made, 30);
}

// Separates a variable holding an address the table does not know, null included, from a missing
// variable. The first gives kVBuffNotFound, the second kViewBadParam1.
TEST_F(BuffersTest, ReleaseOfAnUnknownAddress) {
    int local = 0;
    void* stray = &local;
    EXPECT_EQ(h.Command(gnVM_VBUFF_FREE, P(&stray)), kVBuffNotFound);
    EXPECT_EQ(h.Command(gnVM_VBUFF_ERROR), kVBuffNotFound);
    // Reading the pending code clears it, so the second read finds nothing.
    EXPECT_EQ(h.Command(gnVM_VBUFF_ERROR), kViewOk);
    void* null = nullptr;
    EXPECT_EQ(h.Command(gnVM_VBUFF_FREE, P(&null)), kVBuffNotFound);
    // No variable at all.
    EXPECT_EQ(h.Command(gnVM_VBUFF_FREE, 0), kViewBadParam1);
    EXPECT_EQ(h.Command(gnVM_VBUFF_ALLOC, 0, 100, 0), kViewBadParam1);
}

// The status depends on the kind of request: without rows a width of 0 or less gives
// kVBuffNoMemory, while with rows a zero width or a negative row count gives kVBuffUnknown. None
// of the four refusals writes to p.
TEST_F(BuffersTest, SizesThatCannotBeAllocated) {
    void* p = reinterpret_cast<void*>(0x77);
    EXPECT_EQ(h.Command(gnVM_VBUFF_ALLOC, P(&p), 0, 0), kVBuffNoMemory);
    EXPECT_EQ(h.Command(gnVM_VBUFF_ALLOC, P(&p), -5, 0), kVBuffNoMemory);
    EXPECT_EQ(h.Command(gnVM_VBUFF_ALLOC, P(&p), 0, 10), kVBuffUnknown);
    EXPECT_EQ(h.Command(gnVM_VBUFF_ALLOC, P(&p), 100, -3), kVBuffUnknown);
    EXPECT_EQ(p, reinterpret_cast<void*>(0x77));
    // Sizes are 16-bit: 70000 bytes per row is 4464.
    ASSERT_EQ(h.Command(gnVM_VBUFF_ALLOC, P(&p), 70000, 2), kViewOk);
    EXPECT_EQ(ksview::State().Buffers.Entry(IndexOf(p)).Width, 70000 - 65536);
}

TEST_F(BuffersTest, ShutDownReleasesEverything) {
    void* block = nullptr;
    void* raster = nullptr;
    ASSERT_EQ(h.Command(gnVM_VBUFF_ALLOC, P(&block), 100, 0), kViewOk);
    ASSERT_EQ(h.Command(gnVM_VBUFF_ALLOC, P(&raster), 100, 100), kViewOk);
    EXPECT_EQ(h.Command(gnVM_EXIT, kViewExitFreeBuffers), kViewOk);
    // The count covers the view's and the colour bar's buffers too, which is why the render at the
    // end finds no view buffer.
    EXPECT_EQ(ksview::State().Buffers.Live(), 0);
    EXPECT_EQ(h.Command(gnVM_VBUFF_ERROR), kViewOk);
    EXPECT_EQ(h.Command(gnVM_VBUFF_FREE, P(&block)), kVBuffNotFound);
    EXPECT_EQ(h.Command(gnVM_VBUFF_FREE, P(&raster)), kVBuffNotFound);
    EXPECT_EQ(h.Command(gnVM_VIEW_RENDER), kViewNoViewBuffer);
}

// Fetches a message as a string. ViewError adds no terminator, so the zeroed buffer supplies it;
// its 300 bytes leave room beyond the default length of 255.
std::string Message(int32_t code, int32_t length = 255) {
    char buffer[300];
    std::memset(buffer, 0, sizeof buffer);
    // A fatal ASSERT does not compile in a function that returns a value, so this check is an
    // EXPECT.
    EXPECT_EQ(ViewError(code, buffer, length), 0);
    return buffer;
}

TEST_F(BuffersTest, MessagesOfTheViewErrors) {
    EXPECT_EQ(Message(0), "No Error.");
    EXPECT_EQ(Message(1), "This version of ZERUDExx.DLL does not support that command. Try Installing latest software again.");
    EXPECT_EQ(Message(5), "PROGRAMMING ERROR: lParam1 is invalid. Call Technical Support.");
    EXPECT_EQ(Message(12), "An undefined plot type was requested. Try Installing latest software again.");
    EXPECT_EQ(Message(17), "PROGRAMMING ERROR: Zoom settings must be set before calling this view function. Please Report this error to Marquell Technical Support.");
    EXPECT_EQ(Message(18), "PROGRAMMING ERROR: Image Structure passed to VARIVOxx.DLL was NULL. Please Report this error to Marquell Technical Support.");
    EXPECT_EQ(Message(22), "Can't draw the Aperture because it's Size is larger that the zoom/view area.");
    EXPECT_EQ(Message(24), "This program requires at least a 256 color display driver. Please upgrade your display driver to display 256 colors or more.");
    const std::string unknown = "PROGRAMMING ERROR: Unknown View error. Please Report this error to Marquell Technical Support.";
    for (int32_t code : {25, 100, 105, 106, 150, -1, -103}) EXPECT_EQ(Message(code), unknown) << code;
}

// A length of n copies at most n - 1 characters and writes nothing after them. Length 10 gives the
// nine characters "Can't dra" and leaves index 9 alone; length 4 gives "Can"; length 1 copies
// nothing.
TEST_F(BuffersTest, MessageIsCutAndNotTerminated) {
    char buffer[16];
    std::memset(buffer, 'X', sizeof buffer);
    EXPECT_EQ(ViewError(22, buffer, 10), 0);
    EXPECT_EQ(std::string(buffer, 9), "Can't dra");
    for (int i = 9; i < 16; ++i) EXPECT_EQ(buffer[i], 'X') << i;
    std::memset(buffer, 'X', sizeof buffer);
    EXPECT_EQ(h.Command(gnVM_ERROR_TEXT, 22, reinterpret_cast<intptr_t>(buffer), 4), kViewOk);
    EXPECT_EQ(std::string(buffer, 4), "CanX");
    std::memset(buffer, 'X', sizeof buffer);
    EXPECT_EQ(ViewError(0, buffer, 1), 0);
    // A zero length and a null buffer are accepted and nothing is written.
    EXPECT_EQ(ViewError(0, buffer, 0), 0);
    EXPECT_EQ(ViewError(0, nullptr, 10), 0);
    EXPECT_EQ(buffer[0], 'X');
}

// The codes 101 to 104 give their own text just while no buffer error is pending. Once one is, its
// text is returned whichever of the four is asked for, and asking does not clear it, as the loop
// over all four shows.
TEST_F(BuffersTest, BufferMessagesFollowThePendingCode) {
    const std::string notFound = "An expected memory buffer could not be found. Please Report this error to Marquell technical support.";
    const std::string full = "Virtual Buffer Table Full. Please Report this error to Marquell technical support.";
    // Nothing pending: the code's own text.
    ASSERT_EQ(h.Command(gnVM_VBUFF_ERROR), kViewOk);
    EXPECT_EQ(Message(101), full);
    EXPECT_EQ(Message(103), notFound);
    EXPECT_EQ(Message(104), "The number of memory buffer's allocated does not equal the number of memory buffer's freedup. Restart Windows.");
    // The variable holds its own address, a stack address that no table entry has.
    void* stray = &stray;
    ASSERT_EQ(h.Command(gnVM_VBUFF_FREE, P(&stray)), kVBuffNotFound);
    for (int32_t code : {101, 102, 103, 104}) EXPECT_EQ(Message(code), notFound) << code;
    // A pending code of its own kind but without a text of its own.
    ksview::State().Buffers.SetPending(kVBuffUnknown);
    EXPECT_EQ(Message(102), "Unknown Virtual Buffer allocation error. Please Report this error to Marquell Technical Support.");
    ksview::State().Buffers.SetPending(kVBuffHeapError);
    EXPECT_EQ(Message(101), "PROGRAMMER ERROR: heapmin() reported an error while trying to return free memory to the system. Please Report this error to Marquell Technical Support.");
    // The pending code lives in the shared state, so it is cleared before the test ends.
    ksview::State().Buffers.SetPending(0);
}

}  // namespace
