// The registry calls: keys, values, the size answers of a query, the
// per-device keys, the file behind it.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "KernelFixture.h"

using namespace kernel;

namespace {

class RegistryTest : public kerneltest::KernelTest {
   protected:
    HANDLE Create(const std::string& path) {
        HANDLE h = nullptr;
        EXPECT_EQ(ZwCreateKey(&h, nullptr, path), STATUS_SUCCESS);
        return h;
    }
};

TEST_F(RegistryTest, KeysAndValueNamesIgnoreCase) {
    uint32_t disposition = 0;
    HANDLE key = nullptr;
    ASSERT_EQ(ZwCreateKey(&key, nullptr, "\\Registry\\Machine\\Software\\Firm\\Cam", &disposition), STATUS_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    uint32_t v = 7;
    ASSERT_EQ(ZwSetValueKey(key, "UseRegistry", REG_DWORD, &v, 4), STATUS_SUCCESS);
    ZwClose(key);

    HANDLE again = nullptr;
    ASSERT_EQ(ZwCreateKey(&again, nullptr, "\\REGISTRY\\machine\\SOFTWARE\\firm\\cam", &disposition), STATUS_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    uint8_t buffer[16];
    uint32_t size = 0;
    ASSERT_EQ(ZwQueryValueKey(again, "useregistry", buffer, sizeof buffer, &size), STATUS_SUCCESS);
    auto* info = reinterpret_cast<KeyValuePartialInformation*>(buffer);
    EXPECT_EQ(info->Type, REG_DWORD);
    EXPECT_EQ(info->DataLength, 4u);
    EXPECT_EQ(info->Data[0], 7);
    EXPECT_EQ(ZwQueryValueKey(again, "Missing", buffer, sizeof buffer, &size), STATUS_OBJECT_NAME_NOT_FOUND);
    ZwClose(again);
    // Every level of the path exists.
    EXPECT_TRUE(registry::KeyExists("\\Registry\\Machine\\Software\\Firm"));
    HANDLE none = nullptr;
    EXPECT_EQ(ZwOpenKey(&none, nullptr, "\\Registry\\Machine\\Software\\Other"), STATUS_OBJECT_NAME_NOT_FOUND);
}

TEST_F(RegistryTest, QueryAnswersTheSizeNeeded) {
    HANDLE key = Create("\\Registry\\Machine\\Software\\Firm");
    const char text[] = "VEXAM9A";
    ASSERT_EQ(ZwSetValueKey(key, "PravenkaKey", REG_SZ, text, sizeof text), STATUS_SUCCESS);
    struct Case {
        uint32_t length;
        NTSTATUS status;
        bool headerFilled;
    };
    const uint32_t needed = kPartialInformationHeader + sizeof text;
    for (Case c : {Case{0, STATUS_BUFFER_TOO_SMALL, false}, Case{11, STATUS_BUFFER_TOO_SMALL, false},
                   Case{12, STATUS_BUFFER_OVERFLOW, true}, Case{needed - 1, STATUS_BUFFER_OVERFLOW, true},
                   Case{needed, STATUS_SUCCESS, true}}) {
        std::vector<uint8_t> buffer(64, 0xEE);
        uint32_t size = 0;
        NTSTATUS s = ZwQueryValueKey(key, "PravenkaKey", buffer.data(), c.length, &size);
        EXPECT_EQ(s, c.status) << "length " << c.length;
        EXPECT_EQ(size, needed);
        auto* info = reinterpret_cast<KeyValuePartialInformation*>(buffer.data());
        if (c.headerFilled) {
            EXPECT_EQ(info->Type, REG_SZ);
            EXPECT_EQ(info->DataLength, sizeof text);
        } else {
            EXPECT_EQ(buffer[0], 0xEE);
        }
    }
    // The overflow warning is not a success.
    EXPECT_FALSE(NT_SUCCESS(STATUS_BUFFER_OVERFLOW));
    ZwClose(key);
}

TEST_F(RegistryTest, RelativeKeysDeletionAndUnclosedHandles) {
    HANDLE root = Create("\\Registry\\Machine\\Software\\Firm");
    HANDLE child = nullptr;
    ASSERT_EQ(ZwCreateKey(&child, root, "Vexam\\009A\\00012345"), STATUS_SUCCESS);
    EXPECT_TRUE(registry::KeyExists("\\Registry\\Machine\\Software\\Firm\\Vexam\\009A\\00012345"));
    uint16_t v = 3;
    ASSERT_EQ(ZwSetValueKey(child, "Width", REG_BINARY, &v, 2), STATUS_SUCCESS);
    EXPECT_EQ(ZwDeleteValueKey(child, "WIDTH"), STATUS_SUCCESS);
    EXPECT_EQ(ZwDeleteValueKey(child, "Width"), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(ZwDeleteKey(root), STATUS_INVALID_PARAMETER);  // it has subkeys
    EXPECT_EQ(ZwDeleteKey(child), STATUS_SUCCESS);
    ZwClose(child);
    // An open key is a pool block: one left open shows in the ledger.
    EXPECT_EQ(pool::Outstanding().size(), 1u);
    ZwClose(root);
}

TEST_F(RegistryTest, DeviceKeysAreTheDevicesOwn) {
    struct Dev : DeviceObject {
        NTSTATUS Dispatch(Irp*) override { return STATUS_SUCCESS; }
    } a, b;
    a.InstanceName = "cam-a";
    b.InstanceName = "cam-b";
    EXPECT_NE(DeviceKeyPath(&a, DeviceKeyKind::Driver), DeviceKeyPath(&b, DeviceKeyKind::Driver));
    EXPECT_NE(DeviceKeyPath(&a, DeviceKeyKind::Driver), DeviceKeyPath(&a, DeviceKeyKind::CaptureInterface));
    HANDLE key = nullptr;
    ASSERT_EQ(IoOpenDeviceRegistryKey(&a, DeviceKeyKind::CaptureInterface, &key), STATUS_SUCCESS);
    uint32_t serial = 12345;
    ZwSetValueKey(key, "SerialNumber", REG_DWORD, &serial, 4);
    ZwClose(key);
    auto copy = registry::Read(DeviceKeyPath(&a, DeviceKeyKind::CaptureInterface), "SerialNumber");
    ASSERT_TRUE(copy.present);
    EXPECT_EQ(copy.data, (std::vector<uint8_t>{0x39, 0x30, 0, 0}));
}

TEST_F(RegistryTest, WdmVersionIsASetting) {
    EXPECT_TRUE(IoIsWdmVersionAvailable(6, 0));
    EXPECT_TRUE(IoIsWdmVersionAvailable(1, 10));
    SetWdmVersion(5, 1);
    EXPECT_FALSE(IoIsWdmVersionAvailable(6, 0));
    EXPECT_TRUE(IoIsWdmVersionAvailable(5, 0));
}

TEST_F(RegistryTest, FileKeepsTheRegistryAcrossStarts) {
    auto dir = std::filesystem::temp_directory_path() / ("ks-registry-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string file = (dir / "registry.dat").string();
    ASSERT_TRUE(registry::UseFile(file));
    HANDLE key = Create("\\Registry\\Machine\\Software\\Firm\\Settings\\Video");
    const uint8_t bytes[] = {0, 1, 2, 0xFF, '\n', ' '};
    ZwSetValueKey(key, "Odd name = x", REG_BINARY, bytes, sizeof bytes);
    ZwClose(key);
    // Replaced whole, the user's own, and nothing else beside it.
    EXPECT_EQ(std::filesystem::status(file).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
    registry::Reset();
    EXPECT_FALSE(registry::KeyExists("\\Registry\\Machine\\Software\\Firm"));
    ASSERT_TRUE(registry::UseFile(file));
    auto copy = registry::Read("\\registry\\machine\\software\\firm\\settings\\video", "odd name = x");
    ASSERT_TRUE(copy.present);
    EXPECT_EQ(copy.type, REG_BINARY);
    EXPECT_EQ(copy.data, std::vector<uint8_t>(bytes, bytes + sizeof bytes));
    registry::Reset();
    std::filesystem::remove_all(dir);
}

// Lines of the file that cannot be read (random bytes, an odd number of
// hexadecimal digits, a digit that is none, a field missing or too many, a
// value before any key, an empty line) are taken for nothing, named, and
// written back as they stand, after the line they followed: a save leaves
// the file byte for byte as it was, and a change adds only its own line. A
// key line that cannot be read takes the value lines below it along: they
// belong to no key that is known.
TEST_F(RegistryTest, LinesThatCannotBeReadAreKeptAsTheyStand) {
    auto hex = [](const std::string& text) {
        static const char* digits = "0123456789abcdef";
        std::string out;
        for (unsigned char c : text) out += {digits[c >> 4], digits[c & 15]};
        return out;
    };
    const std::string firm = "Registry\\Machine\\Software\\Firm", model = firm + "\\009A";
    // As the registry writes them: every key (each level of a path), and
    // the values of each, in order.
    const std::vector<std::string> good = {
        "key " + hex("Registry"),
        "key " + hex("Registry\\Machine"),
        "key " + hex("Registry\\Machine\\Software"),
        "key " + hex(firm),
        "value " + hex("UseRegistry") + " 4 01000000",
        "key " + hex(model),
        "value " + hex("Lut8") + " 3 00017f",
        "value " + hex("Width") + " 4 00050000",
    };
    const std::string gain = hex("Gain");
    struct Case {
        const char* what;
        std::vector<std::string> bad;
        size_t at;  // the index in `good` before which they stand
    } cases[] = {
        {"random bytes", {std::string("\x8f\x00\xff" "key\x01 \x02zz\r", 12)}, 6},
        {"random bytes at the start", {"\xc3\x28\xa0\xa1 value - 4 -"}, 0},
        {"a value of an odd number of digits", {"value " + gain + " 4 0100000"}, 5},
        {"a name of an odd number of digits", {"value 4761696 4 01000000"}, 7},
        {"a digit that is none", {"value " + gain + " 4 01zz0000"}, 8},
        {"a type that is no number", {"value " + gain + " x4 01000000"}, 4},
        {"a type beyond 32 bits", {"value " + gain + " 4294967296 01000000"}, 5},
        {"a field missing", {"value " + gain + " 4"}, 7},
        {"a field too many", {"value " + gain + " 4 01000000 7"}, 7},
        {"a value before any key", {"value " + gain + " 4 01000000"}, 0},
        {"an empty line", {""}, 2},
        {"a key of an odd number of digits and its value",
         {"key " + hex(firm + "\\B").substr(1), "value " + gain + " 4 01000000"}, 5},
        {"a key of no path and its value", {"key -", "value " + gain + " 4 01000000"}, 8},
    };
    const std::string file =
        (std::filesystem::temp_directory_path() / ("ks-registry-kept-" + std::to_string(::getpid()) + ".reg")).string();
    auto read = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines = good;
        lines.insert(lines.begin() + long(c.at), c.bad.begin(), c.bad.end());
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;

        ASSERT_TRUE(registry::UseFile(file));
        const std::vector<registry::UnreadLine> unread = registry::UnreadLines();
        ASSERT_EQ(unread.size(), c.bad.size());
        for (size_t i = 0; i < unread.size(); ++i) {
            EXPECT_EQ(unread[i].number, c.at + i + 1);
            EXPECT_EQ(unread[i].text, c.bad[i]);
        }
        // What could be read is there, and nothing was taken for a value.
        EXPECT_EQ(registry::Read(firm, "UseRegistry").data, (std::vector<uint8_t>{1, 0, 0, 0}));
        EXPECT_EQ(registry::Read(model, "Lut8").data, (std::vector<uint8_t>{0, 1, 0x7f}));
        EXPECT_TRUE(registry::Read(model, "Width").present);
        EXPECT_EQ(registry::Keys().size(), 5u);  // Registry down to the model
        for (const std::string& key : registry::Keys()) EXPECT_FALSE(registry::Read(key, "Gain").present) << key;

        // Saved with nothing changed: byte for byte.
        HANDLE key = Create(firm);
        const uint32_t on = 1;
        ASSERT_EQ(ZwSetValueKey(key, "UseRegistry", REG_DWORD, &on, 4), STATUS_SUCCESS);
        ZwClose(key);
        EXPECT_EQ(read(), text);
        // A new key below the model: its line after all the others.
        ZwClose(Create(model + "\\00012345"));
        EXPECT_EQ(read(), text + "key " + hex(model + "\\00012345") + "\n");
        registry::Reset();
    }
    std::filesystem::remove(file);
}

}  // namespace
