// The readout chips of the area cameras: their settings, packed into one
// 32-bit command word written to the camera's register 0xF600.
#pragma once

#include <cstdint>
#include <vector>

#include "zcamera/devices/ZCameraDev.h"

namespace zcam {

// What every chip keeps and the settings they share. A chip builds its own
// word and sends it its own way.
class ZFPAReadOutChip : public ZFPAReadOut {
public:
    explicit ZFPAReadOutChip(ZCameraImpl* camera);
    void InvalidateCommandWord() override;
    // Sends the whole word, not a single setting, so a change to one field also carries out fields
    // changed earlier without a send.
    uint32_t SendCommandWord() override;

    // The flag setters share SetFlag: any nonzero argument counts as 1, and the word is sent at
    // once if it changed.
    uint32_t SetXInvert(uint32_t on) override { return SetFlag(xInvert_, on); }
    uint32_t SetYInvert(uint32_t on) override { return SetFlag(yInvert_, on); }
    uint32_t SetLineRepeatEnabled(uint32_t on) override { return SetFlag(lineRepeat_, on); }
    uint32_t SetRefOutEnabled(uint32_t on) override { return SetFlag(refOut_, on); }
    uint32_t SetResetEnabled(uint32_t on) override { return SetFlag(reset_, on); }
    uint32_t SetSkimEnabled(uint32_t on) override { return SetFlag(skim_, on); }
    uint32_t SetPower(uint32_t value) override;
    uint32_t SetCurrent(uint32_t value) override;
    uint32_t SetOutputFactor(uint32_t value) override;
    uint32_t SetBias(uint32_t value) override;
    // Getters answer from the stored fields. They show what was asked for, which may not have
    // reached the camera yet.
    uint32_t GetXInvert(uint32_t* on) override { return Get(on, xInvert_); }
    uint32_t GetYInvert(uint32_t* on) override { return Get(on, yInvert_); }
    uint32_t GetLineRepeatEnabled(uint32_t* on) override { return Get(on, lineRepeat_); }
    uint32_t GetRefOutEnabled(uint32_t* on) override { return Get(on, refOut_); }
    uint32_t GetResetEnabled(uint32_t* on) override { return Get(on, reset_); }
    uint32_t GetSkimEnabled(uint32_t* on) override { return Get(on, skim_); }
    uint32_t GetPower(uint32_t* value) override { return Get(value, power_); }
    uint32_t GetCurrent(uint32_t* value) override;
    uint32_t GetOutputFactor(uint32_t* value) override { return Get(value, outputFactor_); }
    uint32_t GetBias(uint32_t* value) override;

    // bias_ is an index into this table, so a chip that overrides it must keep its default index
    // and its word's bit field in step with the table's length.
    virtual const std::vector<int32_t>& BiasTable() const;
    static const std::vector<int32_t>& CurrentTable();
    // Points into a static table that lives as long as the program; the caller must not free it
    // and takes its length from GetBiasCount.
    const int32_t* GetBiasTable() override { return BiasTable().data(); }
    int32_t GetBiasCount() override { return static_cast<int32_t>(BiasTable().size()); }
    const int32_t* GetCurrentTable() override { return CurrentTable().data(); }
    int32_t GetCurrentCount() override { return static_cast<int32_t>(CurrentTable().size()); }
    uint32_t LastCommandWord() const { return lastWord_; }
    // Must build the word from the fields without changing them. Keep bit 31 set in a new chip:
    // InvalidateCommandWord uses 0 as the word that matches nothing.
    virtual uint32_t CommandWord() const = 0;

protected:
    // How the chip's word reaches the camera: pauses and how often the register is written.
    struct SendForm {
        // Used as the trace text and, with a suffix, for the selecting step.
        const char* Name;
        bool PauseAfterSelect;
        // How many times the same word is written in a row; 0 would leave the register untouched.
        int Writes;
        // Both are in milliseconds and block the caller while the camera lock is held; a
        // PauseAtEnd of 0 is skipped.
        uint32_t PauseAfterWrite, PauseAtEnd;
        // Stops a running capture before the send and starts it again afterwards; an idle camera
        // stays idle.
        bool RestartsCapture;
    };
    virtual SendForm Form() const = 0;
    uint32_t SetFlag(uint32_t& field, uint32_t on);
    // Gives ZC_ERR_FAILED for a null pointer, and otherwise copies the value and returns 0.
    static uint32_t Get(uint32_t* out, uint32_t value);
    // Bits 7 to 0 shared by the chips; `flipped` reverses the scan-direction polarity.
    uint32_t LowBits(bool flipped) const;

    // The word last recorded by SendCommandWord; an equal word is not written again.
    uint32_t lastWord_ = 0;
    // Starts at -1, which the comparison in SendCommandWord treats as on.
    int32_t lastPixelCorrection_ = -1;
    // Only the 9808 packs these four into its word.
    uint32_t itr_ = 0, lowGain_ = 0, multiple_ = 0, nonDestructive_ = 0;
    uint32_t xInvert_ = 0, yInvert_ = 0, lineRepeat_ = 0, refOut_ = 0, reset_ = 0, skim_ = 0;
    uint32_t power_ = 2;
    // An index into CurrentTable, so the initial 4 means 100; the 9901 stores its own code from 0
    // to 3 here instead.
    int32_t current_ = 4;
    // outputFactor_ holds the factor itself, 1, 2 or 4, and LowBits turns it into its code.
    uint32_t bandwidth_ = 1, outputFactor_ = 1, gain_ = 2, pixelCorrection_ = 0;
    // An index into BiasTable, whose meaning depends on the chip: 3 is 78 on the 9808 and 12 in
    // the wide table.
    int32_t bias_ = 3;
    uint32_t columnBuffer_ = 0;
};

class ZFPAReadOut9808 : public ZFPAReadOutChip {
public:
    explicit ZFPAReadOut9808(ZCameraImpl* camera);
    void SetDefaults() override;
    uint32_t CommandWord() const override;
    const std::vector<int32_t>& BiasTable() const override;
    uint32_t SetITR(uint32_t on) override { return SetFlag(itr_, on); }
    uint32_t SetLowGain(uint32_t on) override { return SetFlag(lowGain_, on); }
    uint32_t SetMultipleReadouts(uint32_t on) override { return SetFlag(multiple_, on); }
    uint32_t SetNonDestructiveReadout(uint32_t on) override { return SetFlag(nonDestructive_, on); }
    uint32_t SetBandwidth(uint32_t value) override;
    uint32_t SetPixelCorrection(uint32_t on) override { return SetFlag(pixelCorrection_, on); }
    uint32_t GetITR(uint32_t* on) override { return Get(on, itr_); }
    uint32_t GetLowGain(uint32_t* on) override { return Get(on, lowGain_); }
    uint32_t GetMultipleReadouts(uint32_t* on) override { return Get(on, multiple_); }
    uint32_t GetNonDestructiveReadout(uint32_t* on) override { return Get(on, nonDestructive_); }
    uint32_t GetBandwidth(uint32_t* value) override { return Get(value, bandwidth_); }
    uint32_t GetPixelCorrection(uint32_t* on) override;

protected:
    // Writes the register twice and pauses 20 ms after the selecting, after the writes and at the
    // end, so a changed setting blocks for at least 60 ms.
    SendForm Form() const override { return {"Command word 9808", true, 2, 20, 20, false}; }
};

class ZFPAReadOut9702 : public ZFPAReadOutChip {
public:
    explicit ZFPAReadOut9702(ZCameraImpl* camera);
    uint32_t CommandWord() const override;
    uint32_t SetBias(uint32_t value) override;
    uint32_t SetPixelCorrection(uint32_t on) override { return SetFlag(pixelCorrection_, on); }
    uint32_t SetGain(uint32_t value) override;
    uint32_t GetPixelCorrection(uint32_t* on) override;
    uint32_t GetGain(uint32_t* value) override { return Get(value, gain_); }

protected:
    // One write and a single 50 ms pause, with capture left running.
    SendForm Form() const override { return {"Command word 9702", false, 1, 50, 0, false}; }
};

// Inherits the bias and gain handling of the 9702, but packs its own word and does not reverse the
// scan direction bits.
class ZFPAReadOut9901 : public ZFPAReadOut9702 {
public:
    explicit ZFPAReadOut9901(ZCameraImpl* camera);
    void SetDefaults() override;
    uint32_t CommandWord() const override;
    uint32_t SetCurrent(uint32_t value) override;
    uint32_t GetCurrent(uint32_t* value) override;
    uint32_t SetColumnBuffer(uint32_t on) override { return SetFlag(columnBuffer_, on); }
    uint32_t GetColumnBuffer(uint32_t* on) override { return Get(on, columnBuffer_); }

protected:
    // Pauses for 100 ms in all and is the one packed chip that interrupts a running capture, so
    // each setter call does so too.
    SendForm Form() const override { return {"Command word 9901", false, 1, 50, 50, true}; }
};

// A chip whose whole word the caller gives.
class ZFPAReadOutOEM : public ZFPAReadOut {
public:
    explicit ZFPAReadOutOEM(ZCameraImpl* camera) : ZFPAReadOut(camera) {}
    // Leaves lastWord_ alone and sends nothing; the word goes out with the next SendCommandWord.
    void SetDefaults() override { word_ = 0x80000000u; }
    void InvalidateCommandWord() override { lastWord_ = 0; }
    uint32_t SendCommandWord() override;
    // The word is taken as it is, with no check of its bits. This is not part of the base
    // interface's overrides, so the caller needs the OEM type.
    uint32_t SetOEMCommandWord(uint32_t word);
    uint32_t GetOEMCommandWord(uint32_t* word);

private:
    // The two start out different, so the first send on an initialised camera writes the default
    // word.
    uint32_t word_ = 0x80000000u, lastWord_ = 0;
};

// A camera without a readout chip.
class ZFPANoReadout : public ZFPAReadOut {
public:
    using ZFPAReadOut::ZFPAReadOut;
};

// The readout of the model row's selector: 0 to 2 the 9808, 3 the 9702,
// 4 the 9901, 5 the OEM chip, any other none.
std::unique_ptr<ZFPAReadOut> SpawnReadout(int32_t selector, ZCameraImpl* camera);

}  // namespace zcam
