/*
 * Brings a camera from its raw descriptors to a configured device and takes it down again, keeping
 * what it learns in the DeviceContext. InitializeDevice reads the device descriptor, publishes the
 * identity in the registry and hands over to ConfigureDevice, which selects the configuration,
 * loads the logic, reads the capability registers and then builds the format, event and property
 * tables from them. That order matters, because later steps read pipes, stream counts and
 * registers that earlier ones stored. UninitializeDevice undoes a complete or a half-finished
 * start, so the failure paths lead to it. Blocks handed to DeferFree stay allocated until
 * FreeFormatTables has cleared the pointers into them.
 */
#include "mqcam1/Identity.h"

#include <cstring>

#include "mqcam1/CameraMemory.h"
#include "mqcam1/Events.h"
#include "mqcam1/Firmware.h"
#include "mqcam1/stream/FormatRanges.h"
#include "mqcam1/stream/Negotiation.h"
#include "Pool.h"
#include "mqcam1/stream/Properties.h"
#include "Registry.h"
#include "mqcam1/Settings.h"
#include "mqcam1/Timing.h"
#include "mqcam1/UsbTransport.h"
#include "Wire.h"

namespace mqcam1 {
using namespace kernel;
using namespace usb;

namespace {
constexpr uint32_t kConfigFirstRead = 64;
constexpr uint32_t kBulkTransferSize = 0x40000;
constexpr uint32_t kHighSpeedTransferSize = 0x80000;
constexpr uint16_t kRegisterTriggerCaps = 16;
constexpr uint16_t kRegisterRevision = 12;
constexpr uint16_t kRegisterBitDepth = 416;
constexpr uint16_t kRegisterCap760 = 760;

// Put together byte by byte, so the field needs no alignment: bytes 34 12 give 0x1234.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint16_t TotalLength(const uint8_t* config) { return Le16(config + 2); }

// The interface descriptors of interface 0 with alternate settings 0, 1, 2,
// ... in a row, each checked to lie inside the descriptor.
std::vector<const uint8_t*> AlternateSettings(const uint8_t* config) {
    std::vector<const uint8_t*> found;
    uint32_t total = TotalLength(config);
    for (uint8_t alternate = 0;; ++alternate) {
        const uint8_t* hit = nullptr;
        for (uint32_t at = 0; at + 2 <= total;) {
            uint8_t length = config[at];
            // A length below 2 could not hold its own header, and a length of 0 would keep the
            // walk on the spot forever. Either that or a descriptor running past the total ends
            // the search.
            if (length < 2 || at + length > total) break;
            // The length of 9 lets callers read the interface fields up to d[7] without checking
            // again.
            if (config[at + 1] == USB_INTERFACE_DESCRIPTOR_TYPE && length >= 9 && config[at + 2] == 0 &&
                config[at + 3] == alternate) {
                hit = config + at;
                break;
            }
            at += length;
        }
        // The first missing number ends the list: settings 0, 1 and 3 give two entries. An entry's
        // index therefore equals its alternate setting number, which SelectConfiguration relies
        // on. The entries point into the configuration descriptor and are good only as long as it
        // is.
        if (!hit) return found;
        found.push_back(hit);
    }
}

// The interface blocks lie back to back in the request and vary in length, so they are reached by
// byte offset and not by index.
USBD_INTERFACE_INFORMATION* InterfaceAt(Urb* urb, uint32_t offset) {
    return reinterpret_cast<USBD_INTERFACE_INFORMATION*>(reinterpret_cast<uint8_t*>(urb) + offset);
}

// The model ids whose sensors have fewer than 16 bits, by low byte.
uint32_t TableBitDepth(uint32_t modelId) {
    static const uint8_t ten[] = {18,  23,  27,  30,  32,  64,  94,  110, 114, 123, 125, 126, 130, 131, 133, 134,
                                  135, 139, 141, 142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 152, 157, 158,
                                  159, 160, 161, 163, 166, 176, 177, 179, 224, 225, 227};
    static const uint8_t twelve[] = {10,  16,  26,  68,  89,  90,  108, 124, 128, 137, 138, 140, 154, 155, 162, 164,
                                     165, 167, 168, 169, 171, 172, 178, 180, 181, 183, 186, 197, 198, 199, 200, 205,
                                     208, 218, 220, 229};
    // Higher bits play no part: ids 0x17 and 0x117 both look up 23 and give 10 bits. A low byte in
    // neither list gives 16.
    uint8_t low = modelId & 0xFF;
    if (low == 109) return 8;
    for (uint8_t m : ten)
        if (m == low) return 10;
    for (uint8_t m : twelve)
        if (m == low) return 12;
    return 16;
}

// The text of a string descriptor of `bytes` bytes (UTF-16 units, low
// bytes kept: the registry holds single-byte text).
std::string DescriptorText(const uint8_t* descriptor, uint32_t bytes) {
    std::string text;
    // The text starts after the two header bytes. Six bytes give two characters, an odd last byte
    // is dropped, and fewer than four bytes give an empty text.
    for (uint32_t i = 2; i + 1 < bytes; i += 2) text += static_cast<char>(descriptor[i]);
    return text;
}


// The capability registers the format and property code keep (their
// tables are built from them); a register that fails reads as 0, binning
// capabilities then as 1.
void ReadCapabilities(DeviceContext* context) {
    auto read = [&](uint16_t reg) {
        uint32_t v = 0;
        return NT_SUCCESS(ReadRegister(context, reg, &v)) ? v : 0u;
    };
    context->featureFlags = read(640);
    context->featureFlags2 = read(644);
    context->binningCaps = read(0x101C);
    if (context->binningCaps == 0) context->binningCaps = 1;
    context->videoFormatCaps = read(0x1014);
    context->tapConfigMask = read(0x106C);
    context->lutCaps = read(0x4FF8);
}

}  // namespace

// On entry `length` is the room in `buffer`; on return it is the number of bytes that came, held
// to that room, or 0 after a failure. A success may still be short, so callers have to check the
// length before they trust a field.
NTSTATUS GetDescriptor(DeviceContext* context, uint8_t type, uint8_t index, uint16_t languageId, uint32_t* length,
                       void* buffer) {
    Urb* urb = NewUrb(sizeof(URB_CONTROL_DESCRIPTOR_REQUEST), URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE);
    if (!urb) {
        *length = 0;
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    auto& d = urb->UrbControlDescriptorRequest;
    d.DescriptorType = type;
    d.Index = index;
    d.LanguageId = languageId;
    d.TransferBuffer = buffer;
    d.TransferBufferLength = *length;
    NTSTATUS status = SubmitUrb(context, urb);
    *length = NT_SUCCESS(status) ? std::min(d.TransferBufferLength, *length) : 0;
    FreePool(urb);
    return status;
}

// Reads the hexadecimal digits after a five-letter prefix, in either case, up to the first
// character that is no digit. "VEXAM1f" gives 0x1F, or 31. A wrong prefix or no digits gives 0,
// which the callers take as no model named. The text need not end in a zero, since `bytes` bounds
// the walk.
uint32_t ParsePravenkaKey(const uint8_t* text, uint32_t bytes) {
    static const char prefix[] = "vexam";
    auto lower = [](uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c - 'A' + 'a') : c; };
    if (bytes < 5) return 0;
    for (int i = 0; i < 5; ++i)
        if (lower(text[i]) != uint8_t(prefix[i])) return 0;
    uint32_t model = 0;
    for (uint32_t i = 5; i < bytes; ++i) {
        uint8_t c = lower(text[i]);
        uint32_t digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else break;
        // Past eight digits the earliest ones are shifted out, so the last eight remain.
        model = model << 4 | digit;
    }
    return model;
}

namespace {
// The PravenkaKey value of an open key, as the model id it names.
uint32_t ModelFromKey(HANDLE key) {
    uint8_t buffer[48];
    uint32_t result = 0;
    NTSTATUS status = ZwQueryValueKey(key, "PravenkaKey", buffer, sizeof buffer, &result);
    auto* info = reinterpret_cast<KeyValuePartialInformation*>(buffer);
    // The buffer's fields are looked at only after the query has succeeded, since it starts
    // uninitialised.
    if (!NT_SUCCESS(status) || info->Type != REG_SZ || result < 16) return 0;
    // The stored length is held to what the buffer has room for after the header, which keeps the
    // parser inside it.
    uint32_t bytes = std::min<uint32_t>(info->DataLength, sizeof buffer - kPartialInformationHeader);
    return ParsePravenkaKey(info->Data, bytes);
}
}  // namespace

// A model named in the driver's key takes precedence: InitializeDevice calls this before it reads
// the device descriptor and uses the product id only while modelId is still 0. A missing key or
// value leaves modelId as it was.
void ReadModelOverride(DeviceContext* context) {
    DeviceObject* device = context->physicalDevice ? context->physicalDevice : context->lowerDevice;
    if (!device) return;
    HANDLE key = nullptr;
    if (!NT_SUCCESS(ZwOpenKey(&key, nullptr, DeviceKeyPath(device, DeviceKeyKind::Driver)))) return;
    uint32_t model = ModelFromKey(key);
    if (model) context->modelId = model;
    ZwClose(key);
}

uint32_t ReadSerialNumber(DeviceContext* context) {
    // A serial number is fetched once and then kept. Since 0 also means none, a camera that yields
    // 0 is asked again on the next call.
    if (context->serialNumber) return context->serialNumber;
    if (!context->deviceDescriptor) return 0;
    // String index 3 is tried when the descriptor names no serial string.
    uint8_t index = context->deviceDescriptor[16] ? context->deviceDescriptor[16] : 3;
    uint8_t descriptor[32] = {};
    uint32_t length = sizeof descriptor;
    if (!NT_SUCCESS(GetDescriptor(context, USB_STRING_DESCRIPTOR_TYPE, index, 0x0409, &length, descriptor)))
        return 0;
    uint8_t declared = descriptor[0];
    // The declared length counts the two header bytes and two bytes per digit, so it must be even,
    // and 22 allows ten digits, as many as the largest 32-bit number has. It must also lie within
    // the bytes that came.
    if (declared % 2 || declared < 2 || declared > 22 || declared > length) return 0;
    uint64_t serial = 0;
    for (uint32_t i = 2; i < declared; i += 2) {
        uint8_t c = descriptor[i];
        if (c < '0' || c > '9') return 0;
        // The sum is kept in 64 bits so that ten digits cannot overflow it before the range check:
        // 4294967295 passes and 4294967296 is refused.
        serial = serial * 10 + (c - '0');
        if (serial > 0xFFFFFFFFull) return 0;  // too long to be ours
    }
    context->serialNumber = static_cast<uint32_t>(serial);
    return context->serialNumber;
}

void PublishDeviceInfo(DeviceContext* context) {
    DeviceObject* device = context->physicalDevice ? context->physicalDevice : context->lowerDevice;
    if (!device) return;
    HANDLE key = nullptr;
    if (!NT_SUCCESS(IoOpenDeviceRegistryKey(device, DeviceKeyKind::CaptureInterface, &key))) return;
    // InitializeDevice has by now tried the driver's key and the product id, so this key names the
    // model only when both left it at 0.
    if (context->modelId == 0) context->modelId = ModelFromKey(key);
    // A serial number that cannot be read is published as 0.
    SetDwordValue(key, "SerialNumber", ReadSerialNumber(context));
    if (context->deviceDescriptor) {
        auto publish = [&](uint8_t index, const char* name) {
            // With 64 bytes, two of them header, a name is cut off after 31 characters.
            uint8_t descriptor[64] = {};
            uint32_t length = sizeof descriptor;
            if (!NT_SUCCESS(GetDescriptor(context, USB_STRING_DESCRIPTOR_TYPE, index, 0, &length, descriptor)))
                return;
            // By the bytes that came, whatever the descriptor claims.
            uint32_t bytes = std::min<uint32_t>(length, descriptor[0]);
            std::string text = DescriptorText(descriptor, bytes);
            // The size includes the ending zero, which a REG_SZ value is expected to carry.
            ZwSetValueKey(key, name, REG_SZ, text.c_str(), static_cast<uint32_t>(text.size() + 1));
        };
        publish(context->deviceDescriptor[14], "Manufacturer");
        publish(context->deviceDescriptor[15], "Model");
        SetDwordValue(key, "HardwareRevision", Le16(context->deviceDescriptor + 12));
    }
    ZwClose(key);
}

// The camera's own answer wins when it lies between 8 and 16; a failed read or a value outside
// that range falls back to the model table, so modelId must be settled first.
void ReadBitDepth(DeviceContext* context) {
    uint32_t value = 0;
    if (NT_SUCCESS(ReadRegister(context, kRegisterBitDepth, &value)) && value >= 8 && value <= 16)
        context->bitDepth = value;
    else
        context->bitDepth = TableBitDepth(context->modelId);
}

// Lays out a select-configuration request with one block per interface descriptor given, filled
// from the endpoints that follow it. The caller owns the result. A null return stands for a
// malformed descriptor or a size over 16 bits as well as for lack of memory. The request keeps a
// pointer to `config`, which must outlive it.
Urb* BuildConfigurationRequest(const uint8_t* config, const std::vector<const uint8_t*>& interfaces) {
    const uint8_t* end = config + TotalLength(config);
    // The request's fixed part takes 40 bytes and the interface blocks start right after it;
    // SelectConfiguration walks them from the same offset.
    uint32_t bytes = 40;
    for (const uint8_t* i : interfaces) bytes += InterfaceInformationLength(i[4]);
    if (bytes > 0xFFFF) return nullptr;
    Urb* urb = NewUrb(bytes, URB_FUNCTION_SELECT_CONFIGURATION);
    if (!urb) return nullptr;
    urb->UrbSelectConfiguration.ConfigurationDescriptor = config;
    uint32_t offset = 40;
    for (const uint8_t* d : interfaces) {
        USBD_INTERFACE_INFORMATION* info = InterfaceAt(urb, offset);
        uint32_t pipes = d[4];
        info->Length = static_cast<uint16_t>(InterfaceInformationLength(pipes));
        info->InterfaceNumber = d[2];
        info->AlternateSetting = d[3];
        info->Class = d[5];
        info->SubClass = d[6];
        info->Protocol = d[7];
        info->NumberOfPipes = pipes;
        const uint8_t* at = d + d[0];
        // k moves on only at an endpoint descriptor, so other descriptors in between are stepped
        // over and do not use up a pipe slot.
        for (uint32_t k = 0; k < pipes;) {
            // The endpoints follow their interface; running out of the
            // descriptor, a zero length or the next interface first is a
            // malformed descriptor.
            if (at + 2 > end || at[0] == 0 || at + at[0] > end || at[1] == USB_INTERFACE_DESCRIPTOR_TYPE) {
                FreePool(urb);
                return nullptr;
            }
            if (at[1] == USB_ENDPOINT_DESCRIPTOR_TYPE && at[0] >= 7) {
                USBD_PIPE_INFORMATION& p = info->Pipes[k++];
                uint16_t size = Le16(at + 4);
                // The low 11 bits are the packet size and the bits above them count extra
                // transactions per microframe: 0x1400 gives 1024 * (1 + 2) = 3072, and plain
                // 0x0200 gives 512.
                p.MaximumPacketSize = static_cast<uint16_t>((size & 0x7FF) * (1 + (size >> 11)));
                p.EndpointAddress = at[2];
                p.Interval = at[6];
                p.PipeType = static_cast<USBD_PIPE_TYPE>(at[3] & 3);
                // A starting value; SelectConfiguration lowers it for the pipes it gives a role.
                p.MaximumTransferSize = 0xFFFFFFFF;
            }
            at += at[0];
        }
        offset += info->Length;
    }
    return urb;
}

// Gives the pipes their roles, keeps a copy of the interface blocks in the context and selects the
// configuration. The first request covers all the alternate settings found and serves as the
// parsed form of the descriptor; with more than one setting, a second request for setting 0 is
// what gets submitted.
NTSTATUS SelectConfiguration(DeviceContext* context, const uint8_t* config) {
    std::vector<const uint8_t*> alternates = AlternateSettings(config);
    if (alternates.empty()) return STATUS_UNSUCCESSFUL;
    context->alternateSettingCount = static_cast<int32_t>(alternates.size());
    Urb* urb = BuildConfigurationRequest(config, alternates);
    if (!urb) return STATUS_INSUFFICIENT_RESOURCES;
    // -1 marks a role not yet taken. The tests below rely on it to give a role to the first pipe
    // that fits, and other code to tell that a pipe is missing.
    context->videoPipe = context->stillPipe = context->outPipe = context->eventPipe = -1;
    uint32_t offset = 40;
    bool wdm6 = IoIsWdmVersionAvailable(6, 0);
    for (size_t j = 0; j < alternates.size(); ++j) {
        USBD_INTERFACE_INFORMATION* info = InterfaceAt(urb, offset);
        for (uint32_t k = 0; k < info->NumberOfPipes; ++k) {
            USBD_PIPE_INFORMATION& p = info->Pipes[k];
            bool in = (p.EndpointAddress & 0x80) != 0;
            if (p.PipeType == UsbdPipeTypeBulk && in) {
                uint32_t size = kBulkTransferSize;
                // Full-speed bulk packets hold at most 64 bytes and high-speed ones 512, so the
                // packet size tells the speed. The larger transfer size also needs version 6.0 of
                // the driver model.
                if (p.MaximumPacketSize < 512) {
                    context->highSpeed = false;
                } else {
                    context->highSpeed = true;
                    size = wdm6 ? kHighSpeedTransferSize : kBulkTransferSize;
                }
                bool role = false;
                // The first bulk in pipe becomes the video pipe, and the next one in the same
                // alternate setting the still pipe. A bulk in pipe that turns up only in a later
                // setting gets no role.
                if (context->videoPipe < 0) {
                    context->videoPipe = static_cast<int32_t>(k);
                    context->videoAltSetting = static_cast<int32_t>(j);
                    // The maximum keeps a stream count that is already higher.
                    context->streamCount = std::max<uint32_t>(context->streamCount, 1);
                    role = true;
                } else if (context->videoAltSetting == static_cast<int32_t>(j) && context->stillPipe < 0) {
                    context->stillPipe = static_cast<int32_t>(k);
                    context->streamCount = std::max<uint32_t>(context->streamCount, 2);
                    role = true;
                }
                if (role) {
                    p.PipeFlags |= USBD_PF_CHANGE_MAX_PACKET;
                    p.MaximumTransferSize = size;
                }
            } else if (p.PipeType == UsbdPipeTypeBulk && context->outPipe < 0) {
                context->outPipe = static_cast<int32_t>(k);
                context->outAltSetting = static_cast<int32_t>(j);
                p.PipeFlags |= USBD_PF_CHANGE_MAX_PACKET;
                p.MaximumTransferSize = kBulkTransferSize;
            } else if (p.PipeType == UsbdPipeTypeInterrupt && in && context->eventPipe < 0) {
                context->eventPipe = static_cast<int32_t>(k);
                // One interrupt transfer carries a single packet.
                p.MaximumTransferSize = p.MaximumPacketSize;
            }
        }
        offset += info->Length;
    }
    // The copies: an array of pointers, then the blocks, in one block.
    uint32_t blocks = offset - 40;
    // With two settings and 8-byte pointers the array takes 16 bytes, so the first block starts at
    // offset 16. Being one allocation, a single FreePool of interfaceInfos releases the array and
    // the blocks together.
    uint32_t pointers = static_cast<uint32_t>(sizeof(void*) * alternates.size());
    auto* copy = static_cast<uint8_t*>(AllocatePool(PoolType::NonPaged, pointers + blocks, kPoolTag));
    if (!copy) {
        FreePool(urb);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    std::memcpy(copy + pointers, reinterpret_cast<uint8_t*>(urb) + 40, blocks);
    auto** infos = reinterpret_cast<USBD_INTERFACE_INFORMATION**>(copy);
    for (uint32_t j = 0, at = pointers; j < alternates.size(); ++j) {
        infos[j] = reinterpret_cast<USBD_INTERFACE_INFORMATION*>(copy + at);
        at += infos[j]->Length;
    }
    // The copy of an earlier selection goes only once its replacement exists, so a failed
    // allocation leaves the old one in place.
    if (context->interfaceInfos) FreePool(context->interfaceInfos);
    context->interfaceInfos = infos;
    if (alternates.size() > 1) {
        FreePool(urb);
        // An interface starts out in setting 0 when its configuration is selected, so the request
        // names that setting alone.
        urb = BuildConfigurationRequest(config, {alternates[0]});
        if (!urb) return STATUS_INSUFFICIENT_RESOURCES;
        // The rebuilt block has default pipe flags and sizes; the copy brings in the ones chosen
        // above.
        std::memcpy(InterfaceAt(urb, 40), infos[0], infos[0]->Length);
    }
    NTSTATUS status = SubmitUrb(context, urb);
    if (NT_SUCCESS(status)) {
        context->configurationHandle = urb->UrbSelectConfiguration.ConfigurationHandle;
        // The submitted block now holds the pipe handles. They are copied back because later
        // transfers look them up in interfaceInfos, and this fills setting 0 alone.
        std::memcpy(infos[0], InterfaceAt(urb, 40), infos[0]->Length);
        context->currentAltSetting = 0;
    }
    FreePool(urb);
    return status;
}

// Reads the configuration descriptor, selects it and builds what the streams need. Up to the point
// where the context owns the descriptor, a failure frees it here; after that, UninitializeDevice
// does.
NTSTATUS ConfigureDevice(DeviceContext* context) {
    // At most two reads: the first tells the length, the second must hold it.
    uint32_t size = kConfigFirstRead;
    uint8_t* config = nullptr;
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    for (int read = 0; read < 2; ++read) {
        config = static_cast<uint8_t*>(AllocatePool(PoolType::NonPaged, size, kPoolTag));
        if (!config) return STATUS_INSUFFICIENT_RESOURCES;
        uint32_t length = size;
        status = GetDescriptor(context, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, &length, config);
        // The nine bytes of the fixed part must have come before the total length in them can be
        // used.
        bool sound = NT_SUCCESS(status) && length >= 9 && config[0] >= 9 &&
                     config[1] == USB_CONFIGURATION_DESCRIPTOR_TYPE && TotalLength(config) >= 9;
        if (!sound) {
            FreePool(config);
            return NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status;
        }
        // For a total of 200 the first read brings 64 bytes and asks for 200, and the second must
        // bring the whole 200.
        if (TotalLength(config) <= length) break;
        uint32_t wanted = TotalLength(config);
        FreePool(config);
        config = nullptr;
        // A total no larger than the buffer means that the device sent less than it announced, and
        // a bigger buffer would not help.
        if (read == 1 || wanted <= size) return STATUS_UNSUCCESSFUL;  // the length changed again
        size = wanted;
    }
    context->configDescriptor = config;
    status = SelectConfiguration(context, config);
    if (!NT_SUCCESS(status)) {
        UninitializeDevice(context);
        return status;
    }
    status = ReadRegister(context, kRegisterTriggerCaps, &context->triggerCaps);
    if (!NT_SUCCESS(status)) {
        UninitializeDevice(context);
        return status;
    }
    context->triggerCaps = std::min<uint32_t>(context->triggerCaps, 2);
    // A camera whose logic cannot be loaded is still configured.
    if (NT_SUCCESS(UploadFirmware(context))) {
        // A revision of 0 means not yet known. The sensor table is loaded only with a revision at
        // hand, and the old model properties are reset only after that table has loaded.
        if (context->cameraRevision == 0) ReadRegister(context, kRegisterRevision, &context->cameraRevision);
        if (context->cameraRevision != 0 && NT_SUCCESS(LoadSensorTable(context))) ResetOldModelProperties(context);
    }
    if (!NT_SUCCESS(ReadRegister(context, kRegisterCap760, &context->cap760))) context->cap760 = 0;
    // The capabilities and the bit depth come before the tables, because the format ranges and
    // properties are built from them.
    ReadCapabilities(context);
    ReadBitDepth(context);
    status = BuildFormatRanges(context);
    if (!NT_SUCCESS(status)) {
        UninitializeDevice(context);
        return status;
    }
    // Two streams with a single bulk in pipe share that pipe.
    if (context->stillPipe == -1 && context->streamCount > 1) context->stillPipe = context->videoPipe;
    // Has to follow SelectConfiguration, as it looks at eventPipe and streamCount.
    status = BuildEventTables(context);
    if (NT_SUCCESS(status)) status = BuildPropertyTables(context);
    if (!NT_SUCCESS(status)) {
        UninitializeDevice(context);
        return status;
    }
    LoadCameraRecords(context);  // a camera without records still works
    return STATUS_SUCCESS;
}

// Starts from a fresh context, so it must not run on one that still owns blocks. A failure in
// reading the descriptor or in ConfigureDevice ends in UninitializeDevice; `initialised` is still
// false then, so no settings are saved and no event pipe is stopped.
NTSTATUS InitializeDevice(DeviceContext* context, streamclass::HW_STREAM_REQUEST_BLOCK* srb) {
    streamclass::PORT_CONFIGURATION_INFORMATION* config = srb->CommandData.ConfigInfo;
    new (context) DeviceContext();
    context->lowerDevice = config->PhysicalDeviceObject;
    context->classDevice = config->ClassDeviceObject;
    context->physicalDevice = config->RealPhysicalDeviceObject;
    context->modelId = 0;
    // Runs before physicalDevice gets its fallback, and makes the same choice of device itself.
    ReadModelOverride(context);
    if (!context->physicalDevice) context->physicalDevice = context->lowerDevice;
    context->powerState = 1;
    context->correctionFlags = 0xD040;
    NTSTATUS status;
    auto* descriptor = static_cast<uint8_t*>(AllocatePool(PoolType::NonPaged, 18, kPoolTag));
    if (!descriptor) {
        status = STATUS_INSUFFICIENT_RESOURCES;
    } else {
        uint32_t length = 18;
        status = GetDescriptor(context, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, &length, descriptor);
        // A full 18 bytes are required because later code reads fixed offsets up to 16 without
        // checking again.
        if (NT_SUCCESS(status) && length == 18 && descriptor[0] == 18) {
            context->deviceDescriptor = descriptor;
            if (context->modelId == 0) context->modelId = Le16(descriptor + 10);
        } else {
            if (NT_SUCCESS(status)) status = STATUS_UNSUCCESSFUL;  // a short or foreign descriptor
            FreePool(descriptor);
        }
    }
    // Also called when the descriptor could not be read; the names and the hardware revision are
    // then left out.
    PublishDeviceInfo(context);
    if (context->deviceDescriptor) status = ConfigureDevice(context);
    if (status == STATUS_SUCCESS) {
        // The size depends on the number of streams, which is settled only after ConfigureDevice.
        config->StreamDescriptorSize = streamclass::StreamDescriptorSize(context->streamCount);
        context->initialised = true;
        return STATUS_SUCCESS;
    }
    UninitializeDevice(context);
    return status;
}

// Can be called more than once: pointers are cleared after their blocks are freed, and
// `initialised` keeps the first part from running twice. InitializeDevice relies on this, since
// ConfigureDevice may already have cleaned up after its own failure.
NTSTATUS UninitializeDevice(DeviceContext* context) {
    context->uninitialising = true;
    if (context->initialised) {
        // Comes before the interface blocks are freed, because aborting the pipe takes its handle
        // from them. The settings too are saved while the tables still exist.
        StopEventPipe(context);
        SaveSettingsOnce(context);
        while (ClientNode* node = context->clients) {
            context->clients = node->next;
            FreePool(node);
        }
        while (ClientBlob* blob = context->blobList) {
            context->blobList = blob->next;
            FreePool(blob);
        }
        context->initialised = false;
    }
    FreeFormatTables(context);
    if (context->interfaceInfos) FreePool(context->interfaceInfos);
    context->interfaceInfos = nullptr;
    if (context->configurationHandle && !context->removed) {
        // No configuration descriptor is set in this request, which asks the stack to unconfigure
        // the device. Its result is ignored, as the teardown goes on either way, and a removed
        // device is not asked.
        Urb* urb = NewUrb(88, URB_FUNCTION_SELECT_CONFIGURATION);
        if (urb) {
            SubmitUrb(context, urb);
            FreePool(urb);
        }
    }
    context->configurationHandle = nullptr;
    if (context->configDescriptor) FreePool(context->configDescriptor);
    if (context->deviceDescriptor) FreePool(context->deviceDescriptor);
    if (context->lut8) FreePool(context->lut8);
    context->configDescriptor = context->deviceDescriptor = context->lut8 = nullptr;
    context->lut8Length = 0;
    return STATUS_SUCCESS;
}

// Puts a block on the context's list to be freed later, without a lock. The list owns the block
// only on success; after a failure the caller still does.
NTSTATUS DeferFree(DeviceContext* context, void* block) {
    auto* node = static_cast<DeferredBlock*>(AllocatePool(PoolType::NonPaged, sizeof(DeferredBlock), kPoolTag));
    if (!node) return STATUS_INSUFFICIENT_RESOURCES;
    node->block = block;
    // The field is a plain pointer used as an atomic one, so code that changes it while others may
    // be adding has to go through the same cast.
    auto* head = reinterpret_cast<std::atomic<DeferredBlock*>*>(&context->deferredFree);
    node->next = head->load();
    // A failed exchange loads the current head into node->next, so the empty body is enough: if
    // another thread adds B first, the next try links this node in front of B.
    while (!head->compare_exchange_weak(node->next, node)) {
    }
    return STATUS_SUCCESS;
}

void FreeDeferredBlocks(DeviceContext* context) {
    auto* head = reinterpret_cast<std::atomic<DeferredBlock*>*>(&context->deferredFree);
    // Takes the whole list in one step, so a block added meanwhile starts a new list and waits for
    // the next call.
    DeferredBlock* node = head->exchange(nullptr);
    while (node) {
        DeferredBlock* next = node->next;
        if (node->block) FreePool(node->block);
        FreePool(node);
        node = next;
    }
}

// Clears the context's pointers to the tables before the deferred blocks go. eventSets, for one,
// points into such a block, and the zero count makes DeviceEventRoutine turn requests down.
void FreeFormatTables(DeviceContext* context) {
    VideoRates& rates = context->videoRates;
    if (rates.allowed) FreePool(rates.allowed);
    rates = VideoRates{};
    context->pinInformation = nullptr;
    FreeFormatRanges(context);
    context->currentRanges[0] = context->currentRanges[1] = nullptr;
    context->propertySets = context->eventSets = nullptr;
    context->propertySetCount = context->eventSetCount = 0;
    context->propertyTables[0] = context->propertyTables[1] = nullptr;
    FreeCameraRecords(context);
    FreeDeferredBlocks(context);
}



// Puts the camera and the context's copy of its state back to their starting values. A failed
// first write returns with the context untouched; later failures are not reported.
NTSTATUS RestoreCameraState(DeviceContext* context) {
    NTSTATUS status = WriteRegister(context, 0, 0xFFFFFFFF);
    if (!NT_SUCCESS(status)) return status;
    context->currentRanges[0] = context->currentRanges[1] = nullptr;
    context->tapConfiguration[0] = context->tapConfiguration[1] = 0;
    // Binning of 1 by 1 means none, in the saved values as well as the current ones.
    for (PinGeometry& pin : context->pins) pin.binningX = pin.binningY = pin.savedBinningX = pin.savedBinningY = 1;
    if (context->videoRates.allowed) FreePool(context->videoRates.allowed);
    context->videoRates.allowed = nullptr;
    context->videoRates.count = 0;
    LoadSensorTable(context);
    for (auto& exposure : context->pinExposure) exposure = {130000, 0x80000000u};
    ResetOldModelProperties(context);
    uint32_t records[kPropertyCount * 4];
    // Four words are read per property and the first two are used, low word first: 5 and 1 give
    // 0x100000005. This follows the reset above so that the camera's own values win; if the read
    // fails, propertyValues is not changed here.
    if (NT_SUCCESS(ReadRegisterBlock(context, 1024, records, sizeof records)))
        for (uint32_t k = 0; k < kPropertyCount; ++k)
            context->propertyValues[k] = uint64_t(records[4 * k]) | uint64_t(records[4 * k + 1]) << 32;
    // Comes last, after the ranges, binning and rates have been cleared and the property values
    // read back.
    ReinstallVideoFormat(context);
    return STATUS_SUCCESS;
}

}  // namespace mqcam1
