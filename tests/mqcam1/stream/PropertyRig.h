// Device property requests as the camera API makes them through the stream
// class: a property (with the fields that follow its KSPROPERTY) and a data
// buffer, checked against the sets the driver published.
#pragma once

#include <cstring>
#include <vector>

#include "mqcam1/stream/PrivateProperties.h"
#include "mqcam1/stream/Properties.h"
#include "mqcam1/stream/StreamRig.h"

namespace drivertest {

struct PropertyAnswer {
    kernel::NTSTATUS status;
    uint32_t returned;
    std::vector<uint8_t> data;
    uint32_t Word(size_t i) const {
        uint32_t v = 0;
        if (4 * i + 4 <= data.size()) std::memcpy(&v, data.data() + 4 * i, 4);
        return v;
    }
};

class PropertyTest : public StreamTest {
   protected:
    // A request with the property bytes given (their first 24 bytes are
    // replaced by the set, id and direction) and `data` in and out.
    PropertyAnswer Request(const streamclass::GUID& set, uint32_t id, bool write, std::vector<uint8_t> property,
                           std::vector<uint8_t> data) {
        if (property.size() < sizeof(streamclass::KSPROPERTY)) property.resize(sizeof(streamclass::KSPROPERTY));
        streamclass::KSPROPERTY head{set, id, write ? streamclass::KSPROPERTY_TYPE_SET : streamclass::KSPROPERTY_TYPE_GET};
        std::memcpy(property.data(), &head, sizeof head);
        PropertyAnswer a{};
        a.status = adapter->DeviceProperty(file, property.data(), uint32_t(property.size()),
                                           data.empty() ? nullptr : data.data(), uint32_t(data.size()), &a.returned);
        a.data = std::move(data);
        return a;
    }
    PropertyAnswer Get(const streamclass::GUID& set, uint32_t id, uint32_t size, std::vector<uint8_t> property = {}) {
        return Request(set, id, false, std::move(property), std::vector<uint8_t>(size, 0xEE));
    }
    PropertyAnswer Set(const streamclass::GUID& set, uint32_t id, std::vector<uint8_t> data,
                       std::vector<uint8_t> property = {}) {
        return Request(set, id, true, std::move(property), std::move(data));
    }
    PropertyAnswer GetRecordId(uint32_t id, uint32_t size) { return Get(mqcam1::kRecordPropertySet, id, size); }
    PropertyAnswer SetRecordId(uint32_t id, std::vector<uint32_t> words) {
        return Set(mqcam1::kRecordPropertySet, id, Bytes(words));
    }

    static std::vector<uint8_t> Bytes(const std::vector<uint32_t>& words) {
        std::vector<uint8_t> b(4 * words.size());
        if (!words.empty()) std::memcpy(b.data(), words.data(), b.size());
        return b;
    }
    template <class T>
    static std::vector<uint8_t> BytesOf(const T& value) {
        std::vector<uint8_t> b(sizeof value);
        std::memcpy(b.data(), &value, sizeof value);
        return b;
    }

    // The standard sets' 40-byte record.
    PropertyAnswer GetStandard(const streamclass::GUID& set, uint32_t id) {
        streamclass::KSPROPERTY_VIDEOPROCAMP_S s{};
        return Request(set, id, false, BytesOf(s), BytesOf(s));
    }
    PropertyAnswer SetStandard(const streamclass::GUID& set, uint32_t id, int32_t value, uint32_t flags) {
        streamclass::KSPROPERTY_VIDEOPROCAMP_S s{};
        s.Value = value;
        s.Flags = flags;
        return Request(set, id, true, BytesOf(s), BytesOf(s));
    }

    // Register writes of the wire log, word by word (block writes too).
    std::vector<std::pair<uint32_t, uint32_t>> Writes() {
        std::vector<std::pair<uint32_t, uint32_t>> writes;
        auto records = rig->log.Take();
        for (size_t i = 0; i + 1 < records.size(); ++i) {
            const auto& r = records[i];
            if (r.kind != usb::WireRecord::Kind::Setup || r.bytes.size() < 8 || r.bytes[0] != 0x40 ||
                r.bytes[1] != 0x12)
                continue;
            const auto& data = records[i + 1];
            if (data.kind != usb::WireRecord::Kind::DataOut) continue;
            const uint32_t reg = uint32_t(r.bytes[4] | r.bytes[5] << 8);
            for (size_t w = 0; w + 4 <= data.bytes.size(); w += 4) {
                uint32_t v;
                std::memcpy(&v, data.bytes.data() + w, 4);
                writes.emplace_back(reg + uint32_t(w), v);
            }
        }
        return writes;
    }
};

// A capability record as description lines (record r at 0x400 + 16 r).
inline std::string RecordLines(uint32_t r, uint32_t control, int32_t value, int32_t minimum, int32_t maximum) {
    const uint32_t reg = 0x400 + 16 * r;
    std::string s;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t v = i == 0 ? control : uint32_t(i == 1 ? value : i == 2 ? minimum : maximum);
        s += "reg." + std::to_string(reg + 4 * i) + " = " + std::to_string(v) + "\n";
    }
    return s;
}

}  // namespace drivertest
