// A simulated camera on a simulated bus, with the wire log, for the bus,
// simulator and driver suites; plus helpers to send one URB and to read the
// log back as text.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Irp.h"
#include "SimulatedBus.h"
#include "UsbCamera.h"

namespace usbtest {

inline sim::UsbCamDescription Describe(const std::string& text) {
    sim::UsbCamDescription d;
    std::string error;
    EXPECT_TRUE(sim::ParseDescription(text, d, &error)) << error;
    return d;
}

struct UsbRig {
    sim::UsbCamera camera;
    usb::WireLog log;
    usb::SimulatedBus bus;

    explicit UsbRig(const std::string& description = "",
                    usb::SimulatedBus::Mode mode = usb::SimulatedBus::Mode::Thread)
        : camera(Describe(description)), bus(camera, mode) {
        camera.SetClock([] { return kernel::clock::Now(); });
        bus.SetLog(&log);
    }
};

inline std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02x", v);
        s += b;
    }
    return s;
}

// The log as lines: "S c0120000101004 00" for a setup packet, "I <hex>" and
// "O <hex>" for data, "PI 81 <n>" / "PO 03 <n>" for packets (sizes only),
// "H <endpoint> <handshake>" for failed handshakes.
inline std::vector<std::string> Lines(const std::vector<usb::WireRecord>& records) {
    std::vector<std::string> out;
    char b[32];
    for (const auto& r : records) {
        using K = usb::WireRecord::Kind;
        switch (r.kind) {
            case K::Setup: out.push_back("S " + Hex(r.bytes)); break;
            case K::DataOut: out.push_back("O " + Hex(r.bytes)); break;
            case K::DataIn: out.push_back("I " + Hex(r.bytes)); break;
            case K::PacketIn:
            case K::PacketOut:
                std::snprintf(b, sizeof b, "%s %02x %zu", r.kind == K::PacketIn ? "PI" : "PO", r.endpoint,
                              r.bytes.size());
                out.push_back(b);
                break;
            case K::Handshake:
                std::snprintf(b, sizeof b, "H %02x %d", r.endpoint, static_cast<int>(r.handshake));
                out.push_back(b);
                break;
        }
    }
    return out;
}

// Only the setup packets of the log.
inline std::vector<std::string> Setups(const std::vector<usb::WireRecord>& records) {
    std::vector<std::string> out;
    for (const auto& r : records)
        if (r.kind == usb::WireRecord::Kind::Setup) out.push_back(Hex(r.bytes));
    return out;
}

// One URB on its own IRP; the completion routine records the outcome.
struct Submission {
    kernel::Irp* irp = nullptr;
    kernel::Event done;
    kernel::NTSTATUS dispatchStatus = 0;

    static kernel::NTSTATUS Complete(kernel::DeviceObject*, kernel::Irp*, void* context) {
        static_cast<kernel::Event*>(context)->Set();
        return kernel::STATUS_MORE_PROCESSING_REQUIRED;
    }
    Submission(kernel::DeviceObject& device, usb::Urb* urb) {
        irp = kernel::IoAllocateIrp(device.StackSize);
        auto* next = kernel::IoGetNextIrpStackLocation(irp);
        next->MajorFunction = kernel::IRP_MJ_INTERNAL_DEVICE_CONTROL;
        next->IoControlCode = usb::IOCTL_INTERNAL_USB_SUBMIT_URB;
        next->Argument1 = urb;
        kernel::IoSetCompletionRoutine(irp, &Complete, &done, true, true, true);
        dispatchStatus = kernel::IoCallDriver(&device, irp);
    }
    ~Submission() { kernel::IoFreeIrp(irp); }
    bool Done() const { return done.IsSet(); }
    kernel::NTSTATUS Status() const { return irp->IoStatus.Status; }
};

}  // namespace usbtest
