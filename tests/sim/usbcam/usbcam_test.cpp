// The simulated camera at the wire: descriptors, registers and the rate
// register, EEPROM pages, frames per pixel format, faults.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "UsbCamera.h"

using namespace sim;
using usb::Handshake;
using usb::SetupPacket;

namespace {

// The check is an EXPECT because gtest's ASSERT macros need a function returning void. After a
// parse failure the test is marked failed but goes on with whatever was filled in.
UsbCamDescription Parse(const std::string& text) {
    UsbCamDescription d;
    std::string error;
    EXPECT_TRUE(ParseDescription(text, d, &error)) << error;
    return d;
}

// Wraps a simulated camera built from description text and already configured for streaming, with
// a clock that the test moves by hand and short forms of the vendor requests.
struct Camera {
    UsbCamera cam;
    // Counts in units of 100 ns: the tests write 40 ms as 40 * 10000. It stands still until a test
    // sets it.
    int64_t now = 0;
    explicit Camera(const std::string& text) : cam(Parse(text)) {
        // The clock keeps a pointer to this object, so a Camera must stay where it was built; a
        // copy would go on reading the time of the first one.
        cam.SetClock([this] { return now; });
        size_t n;
        // The standard SET_CONFIGURATION and then SET_INTERFACE requests, in that order. The
        // second picks alternate setting 1, because setting 0 has no endpoints to stream from.
        EXPECT_EQ(cam.Control({0x00, 9, 1, 0, 0}, nullptr, nullptr, n), Handshake::Ack);
        EXPECT_EQ(cam.Control({0x01, 11, 1, 0, 0}, nullptr, nullptr, n), Handshake::Ack);
    }
    // A vendor read, device to host. The buffer is cut to the bytes that really came, so callers
    // can compare sizes as well as contents.
    std::vector<uint8_t> In(uint8_t request, uint16_t value, uint16_t index, uint16_t length) {
        std::vector<uint8_t> buf(length);
        size_t n = 0;
        EXPECT_EQ(cam.Control({0xC0, request, value, index, length}, nullptr, buf.data(), n), Handshake::Ack);
        buf.resize(n);
        return buf;
    }
    // The length field of the setup packet is taken from the data, so the two agree; it is 16 bits
    // wide and limits data to 65535 bytes.
    void Out(uint8_t request, uint16_t value, uint16_t index, std::vector<uint8_t> data) {
        size_t n = 0;
        EXPECT_EQ(cam.Control({0x40, request, value, index, uint16_t(data.size())}, data.data(), nullptr, n),
                  Handshake::Ack);
    }
    uint32_t Read(uint16_t reg) {
        auto b = In(0x12, 0, reg, 4);
        // Needs a full four-byte reply. The top byte is widened before the shift, since a value of
        // 0x80 or more shifted by 24 would not fit a signed int.
        return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
    }
    void Write(uint16_t reg, uint32_t v) { Out(0x12, 0, reg, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
    // Packets of one endpoint until a frame (half) ends with a short packet
    // or `limit` bytes came.
    std::vector<size_t> Packets(uint8_t ep, size_t mps, size_t limit, std::vector<uint8_t>* data = nullptr) {
        // The limit matters when a frame is a whole number of packets, as no short packet ends it
        // then. It is tested before each packet, so the total may pass it by less than one packet.
        std::vector<size_t> sizes;
        size_t total = 0;
        std::vector<uint8_t> p(mps);
        while (total < limit) {
            size_t n = 0;
            // A refusal ends the run without failing the test, so callers must check the number of
            // packets or bytes they got.
            if (cam.PacketIn(ep, p.data(), mps, n) != Handshake::Ack) break;
            sizes.push_back(n);
            if (data) data->insert(data->end(), p.begin(), p.begin() + n);
            total += n;
            if (n < mps) break;
        }
        return sizes;
    }
};

TEST(UsbCamDescriptionTest, ParsesEveryKeyAndNamesTheBadLine) {
    // The text mixes spacing, hexadecimal and decimal numbers, a trailing comment and a
    // per-register key, so the forms a description may take are parsed together.
    UsbCamDescription d = Parse(
        "product = 0x9A\nbcd=0x0210 # revision\nserial = 00012345\nsensor = 640 x 480\nbitdepth = 10\n"
        "code = 0x01000005\ncodes = 5, 6, 8\nrates = 1,2,3\npins = 2\nhighspeed = 0\nbeam = 10, 20, 5, 0.5\n"
        "eeprom = 0xA0\nlogic = missing\nframe_interval_ms = 40\nreg.0x1234 = 7\n");
    EXPECT_EQ(d.productId, 0x9A);
    EXPECT_EQ(d.bcdDevice, 0x210);
    EXPECT_EQ(d.sensorWidth, 640u);
    EXPECT_EQ(d.formatWord, 0x01000005u);
    EXPECT_EQ(d.codes, (std::vector<uint32_t>{5, 6, 8}));
    EXPECT_EQ(d.pins, 2);
    EXPECT_FALSE(d.highSpeed);
    EXPECT_DOUBLE_EQ(d.beamSigma, 5);
    EXPECT_FALSE(d.logicPresent);
    EXPECT_EQ(d.registers.at(0x1234), 7u);
    // One fault per entry: a refused value, half a size, an unknown key, a key without a value, an
    // odd chip address, and a product id that needs more than 16 bits.
    for (const char* bad : {"pins = 3", "sensor = 640", "nonsense = 1", "code", "eeprom = 0xA1", "product = 0x10000"}) {
        std::string error;
        UsbCamDescription x;
        EXPECT_FALSE(ParseDescription(std::string("serial = 1\n") + bad + "\n", x, &error)) << bad;
        EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    }
}

TEST(UsbCamTest, DescriptorsShowTheModelAndTheTwoAlternateSettings) {
    Camera c("product = 0x9A\nbcd = 0x0210\npins = 2\nserial = 00012345\n");
    size_t n;
    uint8_t buf[256];
    // A standard GET_DESCRIPTOR request: the high byte of the value is the type (1 device, 2
    // configuration, 3 string), the low byte the index.
    ASSERT_EQ(c.cam.Control({0x80, 6, 0x0100, 0, 18}, nullptr, buf, n), Handshake::Ack);
    ASSERT_EQ(n, 18u);
    EXPECT_EQ(buf[10] | buf[11] << 8, 0x9A);
    EXPECT_EQ(buf[12] | buf[13] << 8, 0x210);
    ASSERT_EQ(c.cam.Control({0x80, 6, 0x0200, 0, 255}, nullptr, buf, n), Handshake::Ack);
    // Bytes 2 and 3 of a configuration descriptor hold its total length with interfaces and
    // endpoints, so the reply must be exactly that long.
    ASSERT_EQ(n, size_t(buf[2] | buf[3] << 8));
    // Alternate setting 0 has no endpoints, 1 has video, still, OUT, interrupt.
    EXPECT_EQ(buf[9 + 3], 0);
    EXPECT_EQ(buf[9 + 4], 0);
    EXPECT_EQ(buf[18 + 3], 1);
    EXPECT_EQ(buf[18 + 4], 4);
    std::vector<uint8_t> addresses;
    // Nine bytes of configuration and two interface descriptors of nine put the first endpoint at
    // 27; each endpoint takes seven bytes with its address in the third. The top bit of an address
    // marks IN, which makes 0x03 the one OUT endpoint.
    for (size_t i = 27; i + 7 <= n; i += 7) addresses.push_back(buf[i + 2]);
    EXPECT_EQ(addresses, (std::vector<uint8_t>{0x81, 0x82, 0x03, 0x84}));
    ASSERT_EQ(c.cam.Control({0x80, 6, 0x0303, 0x0409, 32}, nullptr, buf, n), Handshake::Ack);
    // Two header bytes and eight UTF-16 characters make 18. Character i sits at 2 + 2 * i, so the
    // last digit of the serial is at 16.
    EXPECT_EQ(n, 18u);
    EXPECT_EQ(buf[2], '0');
    EXPECT_EQ(buf[16], '5');
    // Only the first 9 bytes when asked for 9.
    ASSERT_EQ(c.cam.Control({0x80, 6, 0x0200, 0, 9}, nullptr, buf, n), Handshake::Ack);
    EXPECT_EQ(n, 9u);
}

TEST(UsbCamTest, RateRegisterAnswersTheNextEntryPerRead) {
    Camera c("rates = 100, 200, 300\n");
    EXPECT_EQ(c.Read(0x104C), 3u);
    // Reading this register has a side effect: it moves on to the next entry. The reads must stay
    // in this order, and an extra one would shift all that follow.
    EXPECT_EQ(c.Read(0x1050), 100u);
    EXPECT_EQ(c.Read(0x1050), 200u);
    EXPECT_EQ(c.Read(0x1050), 300u);
    EXPECT_EQ(c.Read(0x104C), 3u);  // reading the count starts the list again
    EXPECT_EQ(c.Read(0x1050), 100u);
}

TEST(UsbCamTest, RegistersAreLittleEndianWordsAndThePageBlockIs260Bytes) {
    Camera c("sensor = 1280 x 1024\nbitdepth = 12\n");
    // Width sits in the low half of the word and height in the high half.
    EXPECT_EQ(c.Read(0x1000), 1280u | 1024u << 16);
    EXPECT_EQ(c.Read(416), 12u);
    // Register numbers are byte addresses, so eight bytes written at 2000 fill the words 2000 and
    // 2004.
    c.Out(0x12, 0, 2000, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(c.cam.Register(2000), 0x04030201u);
    EXPECT_EQ(c.cam.Register(2004), 0x08070605u);
    EXPECT_EQ(c.In(0x12, 0, 2000, 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    auto page = c.In(0x12, 3, 764, 260);
    ASSERT_EQ(page.size(), 260u);
    // The page number travels in the value field and shapes the contents: page 3 starts with 3 *
    // 31 = 93, and page 4 must differ.
    EXPECT_EQ(page[0], uint8_t(3 * 31));
    EXPECT_NE(page, c.In(0x12, 4, 764, 260));
}

TEST(UsbCamTest, LogicUploadIsAcceptedWhenTheWholeImageCame) {
    Camera c("logic = missing\nlogic_bytes = 100\n");
    // In this status register bit 0x20 says the logic is present and bit 0x40 that an upload is
    // under way.
    EXPECT_EQ(c.Read(8) & 0x20, 0u);
    // Writing 0xFF opens an upload and writing 0 closes it; the image goes in between through OUT
    // endpoint 0x03.
    c.Write(8, 0xFF);
    EXPECT_EQ(c.Read(8), 0x40u);  // busy until the image is in
    std::vector<uint8_t> image(100, 7);
    EXPECT_EQ(c.cam.PacketOut(0x03, image.data(), 64), Handshake::Ack);
    EXPECT_EQ(c.Read(8), 0x40u);
    // 64 + 36 bytes reach the 100 of logic_bytes, which clears busy. Present stays clear until the
    // closing write of 0.
    EXPECT_EQ(c.cam.PacketOut(0x03, image.data(), 36), Handshake::Ack);
    EXPECT_EQ(c.Read(8), 0u);
    c.Write(8, 0);
    EXPECT_EQ(c.Read(8), 0x20u);
    // A short image is not accepted.
    c.Write(8, 0xFF);
    // With 64 of 100 bytes in, the closing write ends busy but leaves the logic absent.
    EXPECT_EQ(c.cam.PacketOut(0x03, image.data(), 64), Handshake::Ack);
    c.Write(8, 0);
    EXPECT_EQ(c.Read(8), 0u);
    // Stuck busy: never ready, never present.
    c.cam.SetLogicBusyStuck(true);
    c.Write(8, 0xFF);
    c.cam.PacketOut(0x03, image.data(), 64);
    // The full 100 bytes arrive as before, so the busy bit that remains comes from the fault and
    // not from a missing part of the image.
    c.cam.PacketOut(0x03, image.data(), 36);
    EXPECT_EQ(c.Read(8), 0x40u);
}

TEST(UsbCamTest, EepromWriteWrapsWithinItsPage) {
    Camera c("eeprom = 0xA0, 0xA2\n");
    // Chip 0xA2 (7-bit 0x51): 8 bytes from address 0x013C: 4 fit the page,
    // 4 wrap to its start 0x0100.
    std::vector<uint8_t> w{0x01, 0x3C, 1, 2, 3, 4, 5, 6, 7, 8};
    // The value field carries the byte count in its high half and the 7-bit chip address in its
    // low half: 10 bytes to 0x51 give 0x0A51. The count includes the two address bytes that lead
    // the data, high byte first.
    c.Out(0x13, uint16_t(w.size() << 8 | 0x51), 0, w);
    auto mem = c.cam.Eeprom(0xA2);
    // The page runs from 0x100 to 0x13F, 64 bytes, so an address of 0x13C leaves room for four
    // bytes before the wrap.
    EXPECT_EQ(std::vector<uint8_t>(mem.begin() + 0x13C, mem.begin() + 0x140), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(std::vector<uint8_t>(mem.begin() + 0x100, mem.begin() + 0x104), (std::vector<uint8_t>{5, 6, 7, 8}));
    // The byte just past the page still holds the erased value 0xFF, so nothing spilled over.
    EXPECT_EQ(mem[0x140], 0xFF);
    EXPECT_EQ(c.cam.Eeprom(0xA0)[0x13C], 0xFF);  // the other chip untouched
    // A read runs on from the address written, across pages.
    c.Out(0x13, 2 << 8 | 0x51, 0, {0x01, 0x3E});
    // The address was set by a write of two bytes with no data. Bytes 0x13E and 0x13F hold 3 and
    // 4; the read then goes on to 0x140 and 0x141 instead of wrapping as a write does.
    EXPECT_EQ(c.In(0x13, 4 << 8 | 0x51, 0, 4), (std::vector<uint8_t>{3, 4, 0xFF, 0xFF}));
    // No chip at 0xA4; a count that disagrees with the length stalls.
    size_t n;
    uint8_t buf[4];
    // Chip address 0x52 is 0xA4 shifted right by one, and the description lists no such chip.
    EXPECT_EQ(c.cam.Control({0xC0, 0x13, 4 << 8 | 0x52, 0, 4}, nullptr, buf, n), Handshake::Stall);
    // Chip 0x50 exists here, so the stall comes from the count of 3 against a length of 4.
    EXPECT_EQ(c.cam.Control({0xC0, 0x13, 3 << 8 | 0x50, 0, 4}, nullptr, buf, n), Handshake::Stall);
}

TEST(UsbCamTest, SensorAndRecordMapBuses) {
    Camera c("");
    c.Out(0x13, 17, 6, {0xFF, 1, 2, 3});
    // The read returns the low six bits of the first byte, 0xFF becoming 0x3F, and zeros for the
    // other three.
    EXPECT_EQ(c.In(0x13, 17, 6, 4), (std::vector<uint8_t>{0x3F, 0, 0, 0}));
    EXPECT_EQ(c.In(0x13, 0, 12, 4), (std::vector<uint8_t>{1, 0, 0, 0}));
}

// Pixel (x, y) of frame f in the pattern, before the sensor's bits are cut.
uint16_t Pattern(uint64_t f, uint32_t x, uint32_t y, uint32_t w) { return uint16_t(f * 0x1000 + y * w + x); }

TEST(UsbCamTest, FrameBytesFollowThePixelFormat) {
    struct Case {
        uint32_t word;
        size_t bytes;
        const char* order;  // "be", "le", "8", "raw"
    };
    // Sizes are for 16 x 4 pixels. Two bytes per pixel give 128, three give 192 and six give 384,
    // while code 128 yields one byte for 16 pixels, 4 in all.
    const Case cases[] = {
        {5, 16 * 4 * 2, "be"}, {12, 16 * 4 * 2, "be"}, {23, 16 * 4 * 2, "be"}, {6, 16 * 4 * 2, "le"},
        {31, 16 * 4 * 2, "le"}, {8, 16 * 4, "8"},      {128, 4, "raw"},        {130, 16 * 4 * 3, "raw"},
        {131, 16 * 4 * 6, "raw"},
    };
    for (const Case& k : cases) {
        Camera c("beam = pattern\nsensor = 16 x 4\nbitdepth = 16\ncode = " + std::to_string(k.word) + "\n");
        EXPECT_EQ(c.cam.FrameBytes(false), k.bytes) << k.word;
        // A write of 1 to register 532 starts the video stream on endpoint 0x81, and a write of 0
        // stops it.
        c.Write(532, 1);
        std::vector<uint8_t> data;
        c.Packets(0x81, 512, 100000, &data);
        ASSERT_EQ(data.size(), k.bytes) << k.word;
        std::string order = k.order;
        if (order == "be") {
            // Bytes 2 and 3 are the second pixel of row 0, whose pattern value is 1: 00 01 in this
            // order, 01 00 in the little-endian formats.
            EXPECT_EQ(data[2] << 8 | data[3], Pattern(0, 1, 0, 16)) << k.word;
        } else if (order == "le") {
            EXPECT_EQ(data[2] | data[3] << 8, Pattern(0, 1, 0, 16)) << k.word;
        } else if (order == "8") {
            // With one byte per pixel, index 17 is column 1 of row 1, and the sample keeps the
            // upper eight of its 16 bits.
            EXPECT_EQ(data[17], Pattern(0, 1, 1, 16) >> 8) << k.word;
        }
    }
}

TEST(UsbCamTest, SensorBitsSitAtTheTopOfEachSample) {
    Camera c("beam = pattern\nsensor = 16 x 4\nbitdepth = 10\ncode = 6\n");
    c.Write(532, 1);
    std::vector<uint8_t> data;
    c.Packets(0x81, 512, 100000, &data);
    // Ten sensor bits at the top of a 16-bit sample leave the lowest six zero, which is the mask
    // 0x3F.
    for (size_t i = 0; i < data.size(); i += 2) EXPECT_EQ((data[i] | data[i + 1] << 8) & 0x3F, 0) << i;
    // Sample 37 is column 5 of row 2, 2 * 16 + 5. Its pattern value is also 37, which lies wholly
    // in the six cut bits, so 0 is expected.
    EXPECT_EQ(data[2 * 37] | data[2 * 37 + 1] << 8, Pattern(0, 5, 2, 16) & 0xFFC0);
}

TEST(UsbCamTest, CodeCapsAndSizes) {
    Camera big("sensor = 1024 x 1024\ncode = 129\n");
    // At 256 x 256 code 129 takes one byte per pixel, 65536. At that rate 1024 x 1024 would take
    // 1048576, but the size stops at 262144.
    EXPECT_EQ(big.cam.FrameBytes(false), 262144u);
    Camera small("sensor = 256 x 256\ncode = 129\n");
    EXPECT_EQ(small.cam.FrameBytes(false), 65536u);
    Camera binned("sensor = 64 x 32\ncode = 5\nreg.0x1018 = 0x00020002\n");
    // The register holds a factor of 2 in each half, so 64 x 32 shrinks to 32 x 16 pixels of two
    // bytes, 1024 bytes.
    EXPECT_EQ(binned.cam.FrameBytes(false), 32u * 16 * 2);
}

TEST(UsbCamTest, FramesEndWithAShortPacketAndSplitFramesSendEvenRowsFirst) {
    // 20 x 10 x 2 = 400 bytes: packets of 64 end 6 x 64 + 16.
    Camera whole("beam = pattern\nsensor = 20 x 10\nbitdepth = 16\ncode = 6\nhighspeed = 0\n");
    whole.Write(532, 1);
    EXPECT_EQ(whole.Packets(0x81, 64, 100000), (std::vector<size_t>{64, 64, 64, 64, 64, 64, 16}));
    EXPECT_EQ(whole.cam.FramesSent(0x81), 1u);
    // Split: each half of 200 bytes ends with its own short packet.
    Camera split("beam = pattern\nsensor = 20 x 10\nbitdepth = 16\ncode = 0x01000006\nhighspeed = 0\n");
    // Bit 24 of the format word is what asks for split frames; the low part is still code 6.
    split.Write(532, 1);
    std::vector<uint8_t> first, second;
    EXPECT_EQ(split.Packets(0x81, 64, 100000, &first), (std::vector<size_t>{64, 64, 64, 8}));
    EXPECT_EQ(split.Packets(0x81, 64, 100000, &second), (std::vector<size_t>{64, 64, 64, 8}));
    // Row 1 of the half is frame row 2 (even rows first), then the odd rows.
    EXPECT_EQ(first[40] | first[41] << 8, Pattern(0, 0, 2, 20));
    EXPECT_EQ(second[0] | second[1] << 8, Pattern(0, 0, 1, 20));
    // 400 bytes is no multiple of 64, but a frame of exactly 512 bytes ends
    // with a full packet and nothing after it.
    Camera exact("beam = pattern\nsensor = 16 x 16\nbitdepth = 16\ncode = 6\nhighspeed = 0\n");
    exact.Write(532, 1);
    // 512 bytes are eight full packets, so here the limit ends the loop. The frame count below
    // shows that the eighth packet completed the frame.
    EXPECT_EQ(exact.Packets(0x81, 64, 512).size(), 8u);
    EXPECT_EQ(exact.cam.FramesSent(0x81), 1u);
}

TEST(UsbCamTest, StreamResumesAtAFrameBoundaryAfterStopOrReset) {
    Camera c("beam = pattern\nsensor = 20 x 10\nbitdepth = 16\ncode = 6\nhighspeed = 0\n");
    c.Write(532, 1);
    c.Packets(0x81, 64, 128);  // two packets into frame 0
    c.Write(532, 0);
    size_t n;
    uint8_t p[64];
    EXPECT_EQ(c.cam.PacketIn(0x81, p, 64, n), Handshake::Nak);
    c.Write(532, 1);
    std::vector<uint8_t> data;
    EXPECT_EQ(c.Packets(0x81, 64, 100000, &data).size(), 7u);
    // The frame cut off by the stop did not use up its number: the pattern restarts with frame 0
    // and not 1.
    EXPECT_EQ(data[0] | data[1] << 8, Pattern(0, 0, 0, 20));  // a new frame from its start
    // One packet of frame 1 is taken, so that the reset below falls in the middle of a frame.
    c.Packets(0x81, 64, 64);
    // The standard CLEAR_FEATURE request for the halt condition of endpoint 0x81. The stream then
    // repeats frame 1 from its first byte.
    EXPECT_EQ(c.cam.Control({0x02, 1, 0, 0x81, 0}, nullptr, nullptr, n), Handshake::Ack);
    data.clear();
    EXPECT_EQ(c.Packets(0x81, 64, 100000, &data).size(), 7u);
    EXPECT_EQ(data[0] | data[1] << 8, Pattern(1, 0, 0, 20));
}

TEST(UsbCamTest, FrameIntervalRunsOnTheInjectedClock) {
    Camera c("beam = pattern\nsensor = 4 x 4\ncode = 6\nframe_interval_ms = 40\n");
    c.Write(532, 1);
    // A frame is 4 x 4 x 2 = 32 bytes, a single short packet, and the first one is due at once.
    EXPECT_EQ(c.Packets(0x81, 512, 100000).size(), 1u);
    size_t n;
    uint8_t p[512];
    EXPECT_EQ(c.cam.PacketIn(0x81, p, 512, n), Handshake::Nak);
    // After the refusal the camera names the moment the next frame falls due, so a bus can sleep
    // until then.
    EXPECT_EQ(c.cam.NextChange(), std::optional<int64_t>(40 * 10000));
    c.now = 40 * 10000;
    EXPECT_EQ(c.cam.PacketIn(0x81, p, 512, n), Handshake::Ack);
}

// The bus polls, is refused because the next frame is not due, and asks
// for the next change only after that moment passed (a busy machine): the
// camera still names it, once, so that the bus polls again instead of
// sleeping until some other transfer comes.
TEST(UsbCamTest, ARefusedEarlyPollIsOwedAWakeAfterItsMomentPassed) {
    Camera c("beam = pattern\nsensor = 4 x 4\ncode = 6\nframe_interval_ms = 40\n");
    c.Write(532, 1);
    EXPECT_EQ(c.Packets(0x81, 512, 100000).size(), 1u);
    size_t n;
    uint8_t p[512];
    c.now = 39 * 10000;
    EXPECT_EQ(c.cam.PacketIn(0x81, p, 512, n), Handshake::Nak);
    c.now = 41 * 10000;
    EXPECT_EQ(c.cam.NextChange(), std::optional<int64_t>(40 * 10000));
    EXPECT_EQ(c.cam.NextChange(), std::nullopt) << "owed once: no spin while nobody polls";
    EXPECT_EQ(c.cam.PacketIn(0x81, p, 512, n), Handshake::Ack);
    // The next frame falls due with no poll refused meanwhile: nothing owed.
    c.now = 90 * 10000;
    // By 90 ms another interval has run out, whether counted from 40 or 41 ms. The last poll was
    // answered, so no wake is due.
    EXPECT_EQ(c.cam.NextChange(), std::nullopt);
}

TEST(UsbCamTest, BeamContentPeaksAtItsCentre) {
    Camera c("sensor = 64 x 64\nbitdepth = 12\ncode = 6\nbeam = 20, 40, 6, 0.5\n");
    c.Write(532, 1);
    std::vector<uint8_t> data;
    // The limit is exactly one frame: 8192 bytes are 16 full packets, and no short packet would
    // stop the loop before the next frame.
    c.Packets(0x81, 512, 64 * 64 * 2, &data);
    ASSERT_EQ(data.size(), 64u * 64 * 2);
    auto at = [&](int x, int y) { return data[2 * (y * 64 + x)] | data[2 * (y * 64 + x) + 1] << 8; };
    EXPECT_NEAR(at(20, 40), 0.5 * 65535, 0.03 * 65535);
    EXPECT_GT(at(20, 40), at(26, 40));
    // The corner is more than seven sigma from the centre. One step of a 12-bit sample is 16 here,
    // so a level below 16 means zero.
    EXPECT_LT(at(0, 0), 16);
    EXPECT_EQ(at(20, 40) & 0xF, 0);  // 12 bits at the top
}

TEST(UsbCamTest, ControlFaults) {
    Camera c("");
    size_t n;
    uint8_t buf[16];
    c.cam.SetSilent(true);
    EXPECT_EQ(c.cam.Control({0xC0, 0x12, 0, 12, 4}, nullptr, buf, n), Handshake::Nak);
    c.cam.SetSilent(false);
    // The late answer is refused until the clock has moved on by 1000, and NextChange names that
    // moment. The repeated request then succeeds.
    c.cam.AnswerNextControlLate(1000);
    EXPECT_EQ(c.cam.Control({0xC0, 0x12, 0, 12, 4}, nullptr, buf, n), Handshake::Nak);
    EXPECT_EQ(c.cam.NextChange(), std::optional<int64_t>(1000));
    c.now = 1000;
    EXPECT_EQ(c.cam.Control({0xC0, 0x12, 0, 12, 4}, nullptr, buf, n), Handshake::Ack);
    c.cam.ShortenNextReply(12);
    // Sixteen bytes are asked for and twelve come, yet the handshake is still Ack: a short reply
    // shows in the length alone.
    EXPECT_EQ(c.cam.Control({0xC0, 0x12, 0, 1024, 16}, nullptr, buf, n), Handshake::Ack);
    EXPECT_EQ(n, 12u);
    c.cam.StallNextControl();
    // The stall lasts for a single request; the same request is answered the next time.
    EXPECT_EQ(c.cam.Control({0xC0, 0x12, 0, 12, 4}, nullptr, buf, n), Handshake::Stall);
    EXPECT_EQ(c.cam.Control({0xC0, 0x12, 0, 12, 4}, nullptr, buf, n), Handshake::Ack);
    // One more request is served before the camera is gone, and then the interrupt endpoint is
    // gone as well as the control endpoint.
    c.cam.UnplugAfter(1);
    EXPECT_EQ(c.cam.Control({0xC0, 0x12, 0, 12, 4}, nullptr, buf, n), Handshake::Ack);
    EXPECT_EQ(c.cam.Control({0xC0, 0x12, 0, 12, 4}, nullptr, buf, n), Handshake::Gone);
    EXPECT_EQ(c.cam.PacketIn(0x84, buf, 4, n), Handshake::Gone);
}

TEST(UsbCamTest, EventWordsComeOnTheInterruptEndpoint) {
    Camera c("");
    size_t n;
    uint8_t buf[4];
    EXPECT_EQ(c.cam.PacketIn(0x84, buf, 4, n), Handshake::Nak);
    c.cam.RaiseEvents(0x05);
    // The second argument sets the packet length: with one byte, 0x0102 arrives as its low byte,
    // 2. The two events stay separate packets and come in the order they were raised.
    c.cam.RaiseEvents(0x0102, 1);
    ASSERT_EQ(c.cam.PacketIn(0x84, buf, 4, n), Handshake::Ack);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(buf[0], 5);
    ASSERT_EQ(c.cam.PacketIn(0x84, buf, 4, n), Handshake::Ack);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(buf[0], 2);
}

}  // namespace

namespace {

TEST(UsbCamTest, EllipticalRotatedBeam) {
    // Sigma 8 along the rotated x axis, 3 across it, turned by 90 degrees:
    // the beam is tall, not wide.
    Camera c("sensor = 64 x 64\nbitdepth = 16\ncode = 6\nbeam = 32, 32, 8, 3, 90, 0.5\n");
    c.Write(532, 1);
    std::vector<uint8_t> data;
    c.Packets(0x81, 512, 64 * 64 * 2, &data);
    ASSERT_EQ(data.size(), 64u * 64 * 2);
    auto at = [&](int x, int y) { return data[2 * (y * 64 + x)] | data[2 * (y * 64 + x) + 1] << 8; };
    // Eight rows up or down is one sigma, about 61 % of the peak; eight columns sideways is 2.67
    // sigma, about 3 %. The ratio is near 21, well over 10. The floor of 1 keeps the comparison
    // strict if the side level is zero.
    EXPECT_GT(at(32, 40), 10 * std::max(1, at(40, 32)));
    UsbCamDescription d;
    std::string error;
    // A beam takes four numbers with one sigma or six with two sigmas and an angle; five fit
    // neither form.
    EXPECT_FALSE(ParseDescription("beam = 1, 2, 3, 4, 5\n", d, &error));
}

TEST(UsbCamTest, EepromContentsFromTheDescription) {
    Camera c("eeprom = 0xA0\neeprom_hex.0xAE = 00 aa 01FF\n");
    auto mem = c.cam.Eeprom(0xAE);
    ASSERT_EQ(mem.size(), UsbCamera::kEepromBytes);
    // The chip at 0xAE exists though the eeprom key does not list it. Spaces between the digits
    // are skipped, and bytes after the given ones read as erased, 0xFF.
    EXPECT_EQ(std::vector<uint8_t>(mem.begin(), mem.begin() + 5), (std::vector<uint8_t>{0x00, 0xAA, 0x01, 0xFF, 0xFF}));
    UsbCamDescription d;
    std::string error;
    // Three digits do not make whole bytes. The next line fails on its odd chip address instead.
    EXPECT_FALSE(ParseDescription("eeprom_hex.0xAE = 0a1\n", d, &error));
    EXPECT_FALSE(ParseDescription("eeprom_hex.0xAF = 00\n", d, &error));
}

TEST(UsbCamTest, TheCameraLeavesWhenItsPresenceFileGoes) {
    // The process id in the name keeps test runs at the same time from removing each other's file.
    const std::string file = testing::TempDir() + "usbcam_presence_" + std::to_string(::getpid());
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // camera is built.
    std::ofstream(file) << "here\n";
    Camera c("presence = " + file + "\n");
    EXPECT_EQ(c.Read(416), 12u);
    std::remove(file.c_str());
    size_t n;
    uint8_t buf[4];
    EXPECT_EQ(c.cam.Control({0xC0, 0x12, 0, 416, 4}, nullptr, buf, n), Handshake::Gone);
}

TEST(UsbCamTest, VideoTriggerSendsOneFramePerPulse) {
    Camera c("beam = pattern\nsensor = 4 x 4\ncode = 6\n");
    // Trigger mode is set before the stream starts; a free-running stream would send a frame
    // without a pulse.
    c.Write(0x4E48, 1);
    c.Write(532, 1);
    size_t n;
    uint8_t p[512];
    EXPECT_EQ(c.cam.PacketIn(0x81, p, 512, n), Handshake::Nak);
    c.cam.TriggerPulse();
    EXPECT_EQ(c.Packets(0x81, 512, 100000).size(), 1u);
    EXPECT_EQ(c.cam.PacketIn(0x81, p, 512, n), Handshake::Nak);
    c.cam.TriggerPulse();
    // Pulses are counted and not merged: two in a row bring two frames, three in all with the
    // earlier one.
    c.cam.TriggerPulse();
    EXPECT_EQ(c.Packets(0x81, 512, 100000).size(), 1u);
    EXPECT_EQ(c.Packets(0x81, 512, 100000).size(), 1u);
    EXPECT_EQ(c.cam.FramesSent(0x81), 3u);
    c.Write(0x4E48, 0);
    // With trigger mode off the running stream sends a frame without another pulse or a restart.
    EXPECT_EQ(c.Packets(0x81, 512, 100000).size(), 1u);
}

}  // namespace

namespace {

// The highest resident size the process has had so far.
size_t PeakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in units of 1024 bytes. It is a high-water mark that does not fall
    // when memory is freed.
    return size_t(usage.ru_maxrss) * 1024;
}

}  // namespace

// KS_USB_SIM may name anything: a device that never ends, a pipe nobody
// writes, a folder, a file of hundreds of megabytes. Each is refused with
// its reason, without reading it whole or waiting on it; a description of
// exactly the largest size is read.
TEST(UsbCamDescriptionTest, AFileThatIsNoDescriptionIsRefusedUnread) {
    const std::filesystem::path folder =
        std::filesystem::path(testing::TempDir()) / ("usbcam_hostile_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string pipe = (folder / "pipe").string();
    // Opening a pipe for reading normally blocks until a writer comes, so a loader that opened it
    // that way would hang this test.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Sparse: as large as said, without the disk space.
    auto sized = [&](const char* name, uintmax_t bytes, const std::string& start) {
        const std::string path = (folder / name).string();
        std::ofstream(path) << start;
        std::filesystem::resize_file(path, bytes);
        return path;
    };
    // Blank lines after the last key fill a description to the size.
    const std::string largest = sized("largest.txt", kMostDescriptionBytes, "serial = 4711\n");
    const std::string huge = sized("huge.txt", uintmax_t(512) << 20, "serial = 4711\n");
    // One byte past the limit, beside a file of exactly the limit, pins the boundary.
    const std::string over = sized("over.txt", kMostDescriptionBytes + 1, "serial = 4711\n");
    // Opening for both in and out keeps the contents, where out alone would empty the file. The
    // key line is 14 bytes long, so line breaks replace the zero bytes after it and the size stays
    // the same.
    std::ofstream(largest, std::ios::in | std::ios::out).seekp(14) << std::string(kMostDescriptionBytes - 14, '\n');
    struct Case {
        std::string path;
        std::string error;  // empty: read
    } cases[] = {
        {"/dev/zero", "/dev/zero is not a regular file"},
        {pipe, pipe + " is not a regular file"},
        {folder.string(), folder.string() + " is not a regular file"},
        {huge, huge + " is larger than 1048576 bytes"},
        {over, over + " is larger than 1048576 bytes"},
        {(folder / "missing.txt").string(), "cannot read " + (folder / "missing.txt").string()},
        {largest, ""},
    };
    // Taken just before the loop, so the difference below counts what loading added to the peak.
    // Reading the 512 MB file whole would pass the 64 MB allowed.
    const size_t before = PeakResidentBytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        UsbCamDescription d;
        std::string error;
        // An empty expected message stands for success, so one comparison covers both outcomes;
        // the line below also requires the message to stay empty on success.
        EXPECT_EQ(LoadDescription(c.path, d, &error), c.error.empty());
        EXPECT_EQ(error, c.error);
        if (c.error.empty()) {
            EXPECT_EQ(d.serial, "4711");
        }
    }
    // A few times the largest description at most, not the 512 MB file.
    EXPECT_LT(PeakResidentBytes() - before, size_t(64) << 20);
    std::filesystem::remove_all(folder);
}
