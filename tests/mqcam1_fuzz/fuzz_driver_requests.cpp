// Feeds the driver a client whose every request comes from the fuzzer's
// bytes: gets and sets of every published property set with any id, flags,
// property and data size; data intersections and pin opens with any format
// block; stream states, stream properties, reads, device events and extra
// handles, interleaved, over a simulated camera the first bytes describe.
// Every buffer the client hands over is a heap block of exactly its size, so
// the sanitizer sees any access past its end. On top of that the target
// checks what a client relies on: statuses are ones the layer knows; no
// success answers more bytes than the buffer holds; a get refused as too
// small writes nothing; a refused request leaves the camera's identity as it
// was; a cancelled read completes; after the requests the device mutex is
// free and the camera still answers; no pool block or kernel fault is left.
#include <gtest/gtest-spi.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mqcam1/Events.h"
#include "mqcam1/Firmware.h"
#include "VideoFormats.h"
#include "mqcam1/stream/PropertyRig.h"

namespace {
using namespace mqcam1;
using namespace streamclass;
using namespace kernel;

[[noreturn]] void Fail(const char* what, uint32_t a = 0, uint32_t b = 0) {
    std::fprintf(stderr, "driver request check failed: %s (0x%X, 0x%X)\n", what, a, b);
    std::abort();
}
void Check(bool sound, const char* what, uint32_t a = 0, uint32_t b = 0) {
    if (!sound) Fail(what, a, b);
}

// The fuzzer's bytes, taken from the front; past their end every field
// reads 0.
class Input {
   public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t Half() { return uint16_t(Byte() | Byte() << 8); }
    uint32_t Word() { return uint32_t(Half()) | uint32_t(Half()) << 16; }
    uint64_t Long() { return uint64_t(Word()) | uint64_t(Word()) << 32; }
    void Fill(uint8_t* out, size_t n) {
        for (size_t i = 0; i < n; ++i) out[i] = Byte();
    }

   private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// A client's buffer: a heap block of exactly its size (also when that is
// 0), or no buffer at all.
class Buffer {
   public:
    Buffer() = default;
    explicit Buffer(size_t size, bool present = true) : size_(size) {
        if (present) bytes_ = std::make_unique<uint8_t[]>(size);
    }
    uint8_t* Data() const { return bytes_.get(); }
    uint32_t Size() const { return uint32_t(size_); }
    std::vector<uint8_t> Copy() const {
        return bytes_ ? std::vector<uint8_t>(bytes_.get(), bytes_.get() + size_) : std::vector<uint8_t>{};
    }

   private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t size_ = 0;
};

// Data sizes around the answers the driver has (the record layout, the
// fixed answers, a register page, formats and their palettes).
constexpr uint32_t kSizes[] = {0,   1,   2,   3,   4,   5,   7,   8,   11,  12,  15,   16,   19,   20,  23,  24,
                               25,  28,  31,  32,  40,  47,  48,  56,  64,  72,  151,  152,  153,  255, 256, 257,
                               259, 260, 261, 296, 512, 1040, 1191, 1192, 1193, 1296, 1335, 1336, 4096};
uint32_t Size(Input& in) {
    const uint8_t pick = in.Byte();
    if (pick < 2 * std::size(kSizes)) return kSizes[pick % std::size(kSizes)];
    return in.Half() % 9000;
}

// A width or height as a client may give it.
int32_t Dimension(Input& in) {
    switch (in.Byte() % 5) {
        case 0: return int32_t(in.Half());
        case 1: return -int32_t(in.Half());
        case 2: return int32_t(in.Word());
        case 3: return INT_MIN;
        default: return 16 * int32_t(in.Byte() % 81);
    }
}

bool Documented(NTSTATUS s) {
    static const NTSTATUS known[] = {
        STATUS_SUCCESS, STATUS_TIMEOUT, STATUS_BUFFER_OVERFLOW, STATUS_NO_MORE_ENTRIES, STATUS_DEVICE_BUSY,
        STATUS_NO_DATA_DETECTED, STATUS_UNSUCCESSFUL, STATUS_NOT_IMPLEMENTED, STATUS_INVALID_HANDLE,
        STATUS_INVALID_PARAMETER, STATUS_INVALID_DEVICE_REQUEST, STATUS_BUFFER_TOO_SMALL,
        STATUS_OBJECT_NAME_NOT_FOUND, STATUS_INSUFFICIENT_RESOURCES, STATUS_DEVICE_NOT_CONNECTED, STATUS_IO_TIMEOUT,
        STATUS_NOT_SUPPORTED, STATUS_CANCELLED, STATUS_NOT_FOUND, STATUS_INVALID_DEVICE_STATE, STATUS_DEVICE_REMOVED,
        STATUS_NO_MATCH, Status(0xC0000017) /* no memory, access id 3 */, STATUS_UNKNOWN_REVISION};
    for (NTSTATUS k : known)
        if (s == k) return true;
    return false;
}

// Pieces of the camera's description; an input picks up to seven of them
// after a small sensor (later pieces override earlier ones).
const std::vector<std::string>& DescriptionPieces() {
    using drivertest::RecordLines;
    static const std::vector<std::string> pieces{
        "sensor = 320 x 240\n",
        "bitdepth = 16\nbeam = pattern\n",
        "code = 6\n",
        "code = 5\ncodes = 5\n",
        "code = 12\ncodes = 12\n",
        "code = 129\ncodes = 0x205\n",
        "code = 0x01000005\ncodes = 0x01000005\n",
        "code = 0x02000005\ncodes = 5\n",
        "code = 130\ncodes = 130\n",
        "pins = 2\nreg.0x4010 = 5\n",
        "pins = 2\n",
        "reg.0x1040 = 0x10000010\nreg.0x1048 = 0x400\n",
        "reg.640 = 0x41C\n",
        "reg.640 = 0x20\nrates = 100, 200, 400\n",
        "reg.640 = 0x120\nrates = 100, 200, 400\n",
        "reg.640 = 0x42\n",
        "reg.0x4FF8 = 7\n",
        "reg.0x1014 = 0x08000000\nreg.0x106C = 6\n",
        "reg.0x101C = 0x80000004\nreg.0x1020 = 11\nreg.0x1024 = 12\n",
        "reg.0x101C = 4\n",
        "product = 154\nbcd = 0x0005\nreg.12 = 0x85\n",
        "product = 154\nbcd = 0x0F\neeprom = 0xA0, 0xA2, 0xA8, 0x88\n",
        "product = 0x57\n",
        "eeprom = 0xA0, 0xA2, 0xA8, 0xAE\n",
        "reg.0x104C = 2\n",
        "reg.0x1004 = 0\n",
        "reg.412 = 2\n",
        "highspeed = 0\n",
        RecordLines(13, 0x80000005, 3, 1, 9) + RecordLines(16, 0x80000000, 1, 0, 9),
        RecordLines(21, 0x80000000, 1, 0, 9) + RecordLines(42, 0x80000000, 1, 0, 9),
        RecordLines(10, 0xC0000000, 9000, 0, 50000) + RecordLines(11, 0x80002488, 5, 1, 9),
        RecordLines(0, 0xC0000000, 0x20000, -65536, 65536) + RecordLines(1, 0x80000000, 4096, 0, 8192) +
            RecordLines(15, 0x80000000, 4096, 0, 8192),
        RecordLines(6, 0x80000000, 0, -10, 10) + RecordLines(12, 0x80000000, 100, 0, 1000),
        RecordLines(41, 0x80000000, 1, 0, 9) + RecordLines(57, 0x80000000, 1, 0, 9) +
            RecordLines(53, 0x80080000, 1, 0, 9),
    };
    return pieces;
}

struct PendingRead {
    uint32_t pin;
    Buffer buffer;
    std::unique_ptr<drivertest::Read> read;
};

// One camera and one client session over the property rig.
class Session : public drivertest::PropertyTest {
   public:
    void TestBody() override {}

    bool Begin(Input& in) {
        SetUp();
        const uint8_t head = in.Byte();
        // Frames a few milliseconds apart: between them every thread waits,
        // so the kernel clock jumps over the time-outs clients ask for.
        std::string description = "sensor = 64 x 32\nframe_interval_ms = 4\n";
        for (uint32_t i = 0; i < (head & 7u); ++i)
            description += DescriptionPieces()[in.Byte() % DescriptionPieces().size()];
        if (head & 0x80) UseRegistryEverywhere();
        if (Arrive(description) != STATUS_SUCCESS) return false;
        rig->bus.SetLog(nullptr);  // a streaming camera would fill it
        if (adapter->Open(&file) != STATUS_SUCCESS) Fail("the first open failed");
        handles_.push_back(file);
        return true;
    }

    void Run(Input& in) {
        for (int op = 0; op < 48 && !in.Empty(); ++op) {
            switch (in.Byte() % 16) {
                case 0:
                case 1:
                case 2:
                case 3:
                case 4: DeviceRequest(in); break;
                case 5: Intersect(in); break;
                case 6:
                case 7: OpenStream(in); break;
                case 8: CloseStream(in.Byte() % 2); break;
                case 9: ChangeState(in); break;
                case 10: StreamRequest(in); break;
                case 11: QueueRead(in); break;
                case 12: EndRead(in); break;
                case 13: DeviceEvent(in); break;
                case 14: Handle(in); break;
                default: identityKnown_ = false; break;
            }
        }
    }

    void End() {
        if (adapter) {
            for (uint32_t n = 0; n < 2; ++n) FinishReads(n);
            DeviceStillAnswers();
            while (handles_.size() > 1) CloseHandle(handles_.size() - 1);
        }
        TearDown();
    }

   private:
    Adapter::FileObject* PickHandle(Input& in) { return handles_[in.Byte() % handles_.size()]; }

    std::vector<uint8_t> Identity() {
        drivertest::PropertyAnswer a = GetRecordId(recordid::kIdentity, 16);
        Check(a.status == STATUS_SUCCESS && a.returned == 16, "the identity get failed", uint32_t(a.status));
        return a.data;
    }

    // A get or set of a device property: the published sets or any GUID,
    // any id and flags, a property of any length with the fields after the
    // KSPROPERTY from the input, data of any size.
    void DeviceRequest(Input& in) {
        static const GUID* const kSets[] = {&PROPSETID_VIDCAP_VIDEOPROCAMP, &PROPSETID_VIDCAP_CAMERACONTROL,
                                            &kRecordPropertySet, &PROPSETID_VIDCAP_VIDEOCONTROL,
                                            &kAccessPropertySet};
        KSPROPERTY head{};
        const uint8_t set = in.Byte() % 6;
        if (set < 5) head.Set = *kSets[set];
        else in.Fill(reinterpret_cast<uint8_t*>(&head.Set), sizeof head.Set);
        const uint8_t id = in.Byte();
        head.Id = id & 0x80 ? in.Word() : id;
        const uint8_t flags = in.Byte() % 3;
        head.Flags = flags == 0 ? KSPROPERTY_TYPE_GET : flags == 1 ? KSPROPERTY_TYPE_SET : in.Word();
        static const uint32_t kPropertySizes[] = {24, 24, 28, 32, 32, 40, 56, 16};
        const uint8_t sizePick = in.Byte();
        const uint32_t propertySize = sizePick < 200 ? kPropertySizes[sizePick % std::size(kPropertySizes)]
                                                     : 24 + in.Byte() % 72;
        Buffer property(propertySize);
        std::memcpy(property.Data(), &head, std::min<size_t>(propertySize, sizeof head));
        if (propertySize > sizeof head) in.Fill(property.Data() + sizeof head, propertySize - sizeof head);

        const uint32_t dataSize = Size(in);
        const uint8_t fill = in.Byte();
        Buffer data(dataSize, dataSize != 0 || (fill & 0x80));
        if (data.Data()) {
            if (fill % 3 == 0) in.Fill(data.Data(), dataSize);
            else std::memset(data.Data(), fill % 3 == 1 ? 0xEE : 0, dataSize);
        }
        const bool isSet = (head.Flags & KSPROPERTY_TYPE_SET) != 0;
        // A wait for queued reads without a limit would wait for a reader
        // this single client never becomes.
        if (isSet && head.Set == kRecordPropertySet &&
            (head.Id == recordid::kStillWaitRead || head.Id == recordid::kVideoWaitReads) && dataSize >= 8) {
            const uint32_t limit = in.Word() % 200000;
            std::memcpy(data.Data() + 4, &limit, 4);
        }

        if (!identityKnown_) {
            identity_ = Identity();
            identityKnown_ = true;
        }
        const std::vector<uint8_t> before = data.Copy();
        uint32_t returned = 0xDEADBEEF;
        const NTSTATUS status =
            adapter->DeviceProperty(PickHandle(in), property.Data(), propertySize, data.Data(), dataSize, &returned);
        Check(Documented(status), "a property request answered a status the layer does not know", uint32_t(status),
              head.Id);
        if (NT_SUCCESS(status))
            Check(returned <= dataSize, "a property request answered more bytes than the buffer holds", returned,
                  dataSize);
        if (status == STATUS_BUFFER_OVERFLOW && dataSize != 0)
            Check(returned <= dataSize, "a partial answer longer than the buffer", returned, dataSize);
        if (status == STATUS_BUFFER_TOO_SMALL && !isSet)
            Check(data.Copy() == before, "a get refused as too small wrote into the buffer", head.Id, dataSize);
        if (NT_SUCCESS(status)) {
            identityKnown_ = false;
        } else if (status != STATUS_BUFFER_OVERFLOW) {
            Check(returned == 0 || status == STATUS_BUFFER_TOO_SMALL, "a refused request answered bytes", returned,
                  head.Id);
            Check(Identity() == identity_, "a refused request changed the camera's identity", uint32_t(status),
                  head.Id);
        }
    }

    // The pin's range the input names, as a client copies it, or bytes.
    std::vector<uint8_t> RangeBytes(Input& in, uint32_t pin) {
        RangeList* list = PinRanges(Context(), pin);
        if (in.Byte() % 4 != 0 && list && list->count) {
            FormatRange* range = RangeOf(list->formats[in.Byte() % list->count]);
            const auto* bytes = reinterpret_cast<const uint8_t*>(&range->video);
            return std::vector<uint8_t>(bytes, bytes + range->video.DataRange.FormatSize);
        }
        std::vector<uint8_t> raw(sizeof(KSDATAFORMAT) + in.Half() % 1400);
        in.Fill(raw.data(), raw.size());
        return raw;
    }

    // A field of a range or format: its offset and width.
    struct Field {
        size_t at;
        size_t bytes;
    };

    // Changes fields of a range or format (bytes past the end are left
    // out), or four bytes anywhere.
    static void Poke(Input& in, std::vector<uint8_t>& bytes, const std::vector<Field>& fields) {
        for (uint32_t n = in.Byte() % 5; n > 0; --n) {
            const uint8_t pick = in.Byte();
            const Field field = pick < 224 ? fields[pick % fields.size()] : Field{in.Half() % bytes.size(), 4};
            int64_t value;
            switch (in.Byte() % 4) {
                case 0: value = Dimension(in); break;
                case 1: value = int64_t(in.Long()); break;
                case 2: value = 0; break;
                default: value = int8_t(in.Byte()); break;
            }
            for (size_t i = 0; i < field.bytes && field.at + i < bytes.size(); ++i)
                bytes[field.at + i] = uint8_t(uint64_t(value) >> 8 * i);
        }
    }

    // A block in an exactly sized buffer, its FormatSize at most that size.
    static Buffer FormatBlock(Input& in, std::vector<uint8_t> bytes) {
        if (bytes.size() < sizeof(KSDATAFORMAT)) bytes.resize(sizeof(KSDATAFORMAT));
        uint32_t declared = uint32_t(bytes.size());
        if (in.Byte() % 8 == 0) declared -= in.Half() % declared;
        std::memcpy(bytes.data(), &declared, 4);
        Buffer block(bytes.size());
        std::memcpy(block.Data(), bytes.data(), bytes.size());
        return block;
    }

    void Intersect(Input& in) {
        const uint8_t pick = in.Byte();
        const uint32_t pin = pick < 240 ? pick % 3 : in.Word();
        std::vector<uint8_t> bytes = RangeBytes(in, pin);
        using R = KS_DATARANGE_VIDEO;
        constexpr size_t kHeader = offsetof(R, VideoInfoHeader) + offsetof(KS_VIDEOINFOHEADER, bmiHeader);
        constexpr size_t kCaps = offsetof(R, ConfigCaps);
        Poke(in, bytes,
             {{kHeader + offsetof(KS_BITMAPINFOHEADER, biWidth), 4},
              {kHeader + offsetof(KS_BITMAPINFOHEADER, biHeight), 4},
              {kHeader + offsetof(KS_BITMAPINFOHEADER, biBitCount), 2},
              {offsetof(R, VideoInfoHeader) + offsetof(KS_VIDEOINFOHEADER, AvgTimePerFrame), 8},
              {kCaps + offsetof(KS_VIDEO_STREAM_CONFIG_CAPS, MinOutputSize), 4},
              {kCaps + offsetof(KS_VIDEO_STREAM_CONFIG_CAPS, MaxOutputSize), 4}});
        const Buffer request = FormatBlock(in, std::move(bytes));
        const uint32_t size = Size(in);
        Buffer answer(size, size != 0 || in.Byte() % 2);
        STREAM_DATA_INTERSECT_INFO info{pin, in.Byte() % 16 ? request.Data() : nullptr, answer.Data(), size};
        HW_STREAM_REQUEST_BLOCK srb{};
        srb.Command = SRB_GET_DATA_INTERSECTION;
        srb.CommandData.IntersectInfo = &info;
        const NTSTATUS status = adapter->SendDeviceSrb(srb);
        Check(Documented(status), "an intersection answered a status the layer does not know", uint32_t(status));
        identityKnown_ = false;
        if (!NT_SUCCESS(status)) return;
        Check(srb.ActualBytesTransferred <= size, "an intersection answered more than its buffer holds",
              srb.ActualBytesTransferred, size);
        const auto* format = reinterpret_cast<const KSDATAFORMAT*>(answer.Data());
        Check(format->FormatSize == srb.ActualBytesTransferred, "an intersection's format has another size",
              format->FormatSize, srb.ActualBytesTransferred);
        agreed_ = answer.Copy();
        agreed_.resize(srb.ActualBytesTransferred);
    }

    void OpenStream(Input& in) {
        const uint32_t n = in.Byte() % 3;
        std::vector<uint8_t> bytes;
        switch (in.Byte() % 4) {
            case 0: bytes = agreed_; break;
            case 1:
                if (n < Context()->streamCount && FirstRange(n)) {
                    const int32_t w = Dimension(in), h = Dimension(in);
                    // The rig's helper negates a negative height: INT_MIN has no negation.
                    bytes = FormatFor(n, uint32_t(w), h == INT_MIN ? 0 : h, int64_t(in.Long()));
                }
                break;
            default: break;
        }
        if (bytes.empty()) {
            bytes.resize(sizeof(KSDATAFORMAT) + in.Half() % 1300);
            in.Fill(bytes.data(), bytes.size());
        }
        using F = KS_DATAFORMAT_VIDEOINFOHEADER;
        constexpr size_t kHeader = offsetof(F, VideoInfoHeader) + offsetof(KS_VIDEOINFOHEADER, bmiHeader);
        Poke(in, bytes,
             {{kHeader + offsetof(KS_BITMAPINFOHEADER, biWidth), 4},
              {kHeader + offsetof(KS_BITMAPINFOHEADER, biHeight), 4},
              {kHeader + offsetof(KS_BITMAPINFOHEADER, biBitCount), 2},
              {kHeader + offsetof(KS_BITMAPINFOHEADER, biCompression), 4},
              {kHeader + offsetof(KS_BITMAPINFOHEADER, biSizeImage), 4},
              {offsetof(F, VideoInfoHeader) + offsetof(KS_VIDEOINFOHEADER, AvgTimePerFrame), 8}});
        const Buffer format = FormatBlock(in, std::move(bytes));
        Adapter::FileObject* handle = PickHandle(in);
        Adapter::Pin* pin = nullptr;
        const NTSTATUS status =
            adapter->OpenPin(handle, n, reinterpret_cast<const KSDATAFORMAT*>(format.Data()), &pin);
        Check(Documented(status), "a pin open answered a status the layer does not know", uint32_t(status));
        identityKnown_ = false;
        if (!NT_SUCCESS(status)) return;
        Check(n < 2 && !pins[n], "a second open of a pin succeeded", n);
        pins[n] = pin;
        pinHandle_[n] = handle;
        const auto* f = reinterpret_cast<const F*>(format.Data());
        // The client sizes its reads by the format it was given.
        Check(Stream(n)->frameSize == f->VideoInfoHeader.bmiHeader.biSizeImage,
              "the stream's frame size is not the format's", Stream(n)->frameSize,
              f->VideoInfoHeader.bmiHeader.biSizeImage);
    }

    // Cancels the pin's reads and waits for each (a client's handle does
    // this before a pin closes).
    void FinishReads(uint32_t n) {
        for (auto it = reads_.begin(); it != reads_.end();) {
            if (it->pin != n) {
                ++it;
                continue;
            }
            pins[n]->Cancel(*it->read);
            const NTSTATUS status = pins[n]->Await(*it->read, Seconds(60));
            Check(status != STATUS_TIMEOUT, "a cancelled read never completed");
            it = reads_.erase(it);
        }
    }

    void CloseStream(uint32_t n) {
        if (!pins[n]) return;
        FinishReads(n);
        const NTSTATUS status = adapter->ClosePin(pins[n]);
        Check(status == STATUS_SUCCESS, "a pin close failed", uint32_t(status));
        pins[n] = nullptr;
        identityKnown_ = false;
    }

    void ChangeState(Input& in) {
        const uint32_t n = in.Byte() % 2;
        if (!pins[n]) return;
        static const int32_t kStates[] = {KSSTATE_STOP, KSSTATE_ACQUIRE, KSSTATE_PAUSE, KSSTATE_RUN, 4, -1};
        const NTSTATUS status = pins[n]->SetState(KSSTATE(kStates[in.Byte() % std::size(kStates)]));
        Check(Documented(status), "a state change answered a status the layer does not know", uint32_t(status));
        KSSTATE state;
        pins[n]->GetState(&state);
        Check(state >= KSSTATE_STOP && state <= KSSTATE_RUN, "a stream in no state", uint32_t(state));
        identityKnown_ = false;
    }

    void StreamRequest(Input& in) {
        const uint32_t n = in.Byte() % 2;
        if (!pins[n]) return;
        KSPROPERTY property{};
        switch (in.Byte() % 3) {
            case 0: property.Set = KSPROPSETID_Connection; break;
            case 1: property.Set = PROPSETID_VIDCAP_DROPPEDFRAMES; break;
            default: in.Fill(reinterpret_cast<uint8_t*>(&property.Set), sizeof property.Set); break;
        }
        property.Id = in.Byte() % 6;
        const uint32_t size = Size(in);
        Buffer data(size, size != 0 || in.Byte() % 2);
        uint32_t returned = 0;
        const NTSTATUS status = pins[n]->GetProperty(property, data.Data(), size, &returned);
        Check(Documented(status), "a stream property answered a status the layer does not know", uint32_t(status));
        if (NT_SUCCESS(status))
            Check(returned <= size, "a stream property answered more than its buffer holds", returned, size);
    }

    void QueueRead(Input& in) {
        const uint32_t n = in.Byte() % 2;
        if (!pins[n] || reads_.size() >= 20) return;
        const uint32_t frame = Stream(n)->frameSize;
        uint32_t size;
        switch (in.Byte() % 5) {
            case 0: size = frame - 1; break;
            case 1: size = frame + 1 + in.Byte(); break;
            case 2: size = in.Half(); break;
            default: size = frame; break;
        }
        PendingRead r{n, Buffer(size, size != 0 || in.Byte() % 2), nullptr};
        r.read = pins[n]->QueueRead(r.buffer.Data(), size);
        reads_.push_back(std::move(r));
    }

    void EndRead(Input& in) {
        if (reads_.empty()) return;
        auto it = reads_.begin() + in.Byte() % reads_.size();
        Adapter::Pin* pin = pins[it->pin];
        const bool cancel = in.Byte() % 2;
        if (cancel) pin->Cancel(*it->read);
        const NTSTATUS status = pin->Await(*it->read, cancel ? Seconds(60) : Milliseconds(in.Byte()));
        if (status == STATUS_TIMEOUT) {
            Check(!cancel, "a cancelled read never completed");
            return;
        }
        Check(it->read->headers.header.DataUsed <= it->buffer.Size(), "a read answered more than its buffer holds",
              it->read->headers.header.DataUsed, it->buffer.Size());
        reads_.erase(it);
    }

    void DeviceEvent(Input& in) {
        GUID set;
        switch (in.Byte() % 3) {
            case 0: set = kCameraEventSet; break;
            case 1: set = kStillTriggerEventSet; break;
            default: in.Fill(reinterpret_cast<uint8_t*>(&set), sizeof set); break;
        }
        const uint8_t id = in.Byte();
        const uint32_t eventId = id < 128 ? 32 + id % 8 : id % 32;
        const NTSTATUS status = in.Byte() % 2 ? adapter->EnableDeviceEvent(set, eventId, &events_[id % 4])
                                              : adapter->DisableDeviceEvent(set, eventId);
        Check(Documented(status), "an event request answered a status the layer does not know", uint32_t(status));
    }

    void Handle(Input& in) {
        if (in.Byte() % 2) {
            if (handles_.size() >= 4) return;
            Adapter::FileObject* handle = nullptr;
            Check(adapter->Open(&handle) == STATUS_SUCCESS, "a further open failed");
            handles_.push_back(handle);
            return;
        }
        if (handles_.size() >= 2) CloseHandle(1 + in.Byte() % (handles_.size() - 1));
    }

    // Closes a further handle (not the first); pins opened on it close
    // with it.
    void CloseHandle(size_t k) {
        for (uint32_t n = 0; n < 2; ++n)
            if (pins[n] && pinHandle_[n] == handles_[k]) {
                FinishReads(n);
                pins[n] = nullptr;
            }
        Check(adapter->Close(handles_[k]) == STATUS_SUCCESS, "a close failed");
        handles_.erase(handles_.begin() + long(k));
        identityKnown_ = false;
    }

    // After the requests the device mutex is free (another thread takes
    // it) and the camera still answers a plain identity get.
    void DeviceStillAnswers() {
        Event done;
        NTSTATUS taken = STATUS_PENDING;
        ExpectKernelThread();
        std::thread other([&] {
            KernelThreadScope scope(true);
            taken = Wait(Context()->deviceMutex, Seconds(10));
            if (taken == STATUS_SUCCESS) Context()->deviceMutex.Release();
            done.Set();
        });
        Wait(done, kInfinite);
        other.join();
        Check(taken == STATUS_SUCCESS, "the device mutex is still held after the requests", uint32_t(taken));
        Identity();
    }

    std::vector<Adapter::FileObject*> handles_;
    Adapter::FileObject* pinHandle_[2] = {};
    std::vector<PendingRead> reads_;
    std::vector<uint8_t> agreed_;
    std::vector<uint8_t> identity_;
    bool identityKnown_ = false;
    Event events_[4];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The rigs report leaks, kernel faults and their own checks as test
    // failures; here each of them ends the run.
    testing::TestPartResultArray failures;
    {
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures);
        Input in(data, size);
        Session session;
        if (session.Begin(in)) session.Run(in);
        session.End();
    }
    for (int i = 0; i < failures.size(); ++i)
        if (failures.GetTestPartResult(i).failed()) {
            std::fprintf(stderr, "%s\n", failures.GetTestPartResult(i).message());
            std::abort();
        }
    return 0;
}
