// The driver as the system runs it: entered, registered with the stream
// class stand-in, and a simulated camera arriving on its bus.
#pragma once

#include <memory>

#include "mqcam1/DeviceContext.h"
#include "mqcam1/Driver.h"
#include "mqcam1/Settings.h"
#include "StreamClass.h"
#include "platform/kernel/KernelFixture.h"
#include "platform/usbbus/UsbRig.h"

namespace drivertest {

class DeviceTest : public kerneltest::KernelTest {
   protected:
    void SetUp() override {
        KernelTest::SetUp();
        driver = std::make_unique<streamclass::DriverObject>();
        ASSERT_EQ(mqcam1::DriverEntry(driver.get(), "\\Registry\\Machine\\System\\Services\\mqcam1"),
                  kernel::STATUS_SUCCESS);
    }
    void TearDown() override {
        adapter.reset();
        rig.reset();
        if (driver) driver->DriverUnload(driver.get());
        KernelTest::TearDown();
    }

    // A camera of the description arrives; the adapter (null when the
    // driver refused it) and the status.
    // `realBus`: the bus stands in for a real one, which the driver must
    // never send made-up data.
    kernel::NTSTATUS Arrive(const std::string& description, bool realBus = false) {
        adapter.reset();
        rig = std::make_unique<usbtest::UsbRig>(description);
        rig->bus.InstanceName = "camera0";
        if (realBus) rig->bus.Simulated = false;
        kernel::NTSTATUS status;
        adapter = streamclass::Adapter::Arrive(driver.get(), &rig->bus, &rig->bus, &status);
        return status;
    }
    // UseRegistry on in the firm key, as the driver's entry reads it.
    void UseRegistryEverywhere() {
        kernel::HANDLE firm;
        ASSERT_EQ(mqcam1::OpenFirmKey(&firm), kernel::STATUS_SUCCESS);
        mqcam1::SetDwordValue(firm, "UseRegistry", 1);
        kernel::ZwClose(firm);
        mqcam1::gDriverUseRegistry = mqcam1::ReadDriverUseRegistry();
    }
    mqcam1::DeviceContext* Context() { return static_cast<mqcam1::DeviceContext*>(adapter->Extension()); }

    kernel::NTSTATUS DeviceSrb(uint32_t command, uint32_t stream = 0) {
        streamclass::HW_STREAM_REQUEST_BLOCK srb{};
        streamclass::HW_STREAM_OBJECT object{};
        object.StreamNumber = stream;
        srb.Command = command;
        srb.StreamObject = &object;
        return adapter->SendDeviceSrb(srb);
    }

    std::unique_ptr<streamclass::DriverObject> driver;
    std::unique_ptr<usbtest::UsbRig> rig;
    std::unique_ptr<streamclass::Adapter> adapter;
};

// A camera of the usual kind: one pin, logic kept, a serial number.
constexpr const char* kCamera = "product = 0x9A\nserial = 00012345\nsensor = 64 x 32\ncode = 6\n";

}  // namespace drivertest
