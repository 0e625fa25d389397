// The QUNO family (0x8116 to 0x8120): raw command words for the shutter,
// the seven gain steps, the FID and EBAS bias settings, the offset and the
// integration register, and the sensor temperature of the status word.
#pragma once

#include "zcamera/devices/ZCameraDev.h"

namespace zcam {

class ZCameraDevQUNO : public ZCameraDev {
public:
    explicit ZCameraDevQUNO(ZCameraImpl* camera);

    bool Connect() override;
    uint32_t InitCamera() override;
    uint32_t CloseCamera() override;
    void StopCapture() override;
    uint32_t PreGrabFrame() override;
    uint32_t GetTemperature(double* kelvin) override;
    uint32_t SetIntegrationTime(uint32_t us) override;
    uint32_t GetIntegrationTime(uint32_t* us) override;
    uint32_t SetCaptureMode(int32_t mode) override;
    uint32_t SetShutter(uint32_t open) override;
    uint32_t GetShutter(uint32_t* open) override;
    uint32_t QUNOSetGain(double gain) override;
    uint32_t QUNOGetGain(double* gain) override;
    uint32_t QUNOSetEBAS(uint32_t value) override;
    uint32_t QUNOGetEBAS(uint32_t* value) override;
    uint32_t QUNOSetFID(uint32_t value) override;
    uint32_t QUNOGetFID(uint32_t* value) override;
    uint32_t SetOffset(uint32_t value) override;
    uint32_t GetOffset(uint32_t* value) override;

    // The sensor temperature of a raw status word (no offset).
    static double ConvertTemperature(uint32_t product, uint16_t raw);

private:
    uint32_t Product() const;
    bool VideoModel() const;
    // The getters the models of 0x8118 and above do not have.
    bool LacksReadBack() const;
    void Cmd(uint16_t word);
    void StartSequence();

    // Until the start-up sets them: shutter open, the defaults' values.
    uint8_t shutter_ = 1;
    double gain_ = 2.3;
    uint16_t ebas_ = 3416, fid_ = 2120, offset_ = 114;
};

}  // namespace zcam
