/*
 * Turns the settings of a readout chip into one 32-bit command word and writes it to the camera. A
 * setter checks its value, stores it in a field and calls SendCommandWord, which asks the chip's
 * CommandWord for the packed fields and its Form for the timing. The word goes out only if it or
 * the pixel correction differs from what was last recorded, and only on an initialised camera with
 * a transport. The OEM chip skips the packing and sends the caller's word as given. SpawnReadout
 * chooses the class for a camera.
 */
#include "zcamera/devices/ZFPAReadOut.h"

#include <cstring>
#include <mutex>
#include <strings.h>

#include "zcamera/ZCameraImpl.h"
#include "zcamera/ZPause.h"

namespace zcam {

namespace {

// Only traces; the handle is cut to 32 bits for the log text.
void Announce(ZCameraImpl* c, uint32_t parameter, uint32_t value, const char* description) {
    c->Trace().Trace("> CC_SetParameter(0x%X, 0x%X, 0x%X) (%s)",
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(c->S.Transport)), parameter, value,
                     description);
}

// Needs an open transport, which both SendCommandWord versions test before they call it.
void Bit(ZCameraImpl* c, uint16_t value, const char* description) {
    Announce(c, 0x1A, value, description);
    ZCC_CmdBit(c->S.Transport, value);
}

// The stepped table of 9702 and 9901 biases: 0, 4, ..., 504.
const std::vector<int32_t>& WideBiasTable() {
    static const std::vector<int32_t> table = [] {
        // 127 entries give indices 0 to 126, which fit the 7-bit bias field of the 9702 and 9901
        // words.
        std::vector<int32_t> t(127);
        for (int i = 0; i < 127; ++i) t[i] = i * 4;
        return t;
    }();
    return table;
}

// The comparison ignores case. BoardLogic must not be null, since strcasecmp needs two valid
// strings.
bool PcclBoard(const ZCameraImpl* c) { return strcasecmp(c->S.Row().BoardLogic, "pcicl.ttb") == 0; }

}  // namespace

ZFPAReadOutChip::ZFPAReadOutChip(ZCameraImpl* camera) : ZFPAReadOut(camera) {}

// Forces the next send to write. The packed words have bit 31 set, so none of them equals 0, and
// the send sees a change whatever the settings are.
void ZFPAReadOutChip::InvalidateCommandWord() {
    lastWord_ = 0;
    lastPixelCorrection_ = -1;
}

const std::vector<int32_t>& ZFPAReadOutChip::CurrentTable() {
    static const std::vector<int32_t> table{73, 79, 86, 93, 100, 114, 129, 147};
    return table;
}

const std::vector<int32_t>& ZFPAReadOutChip::BiasTable() const { return WideBiasTable(); }

uint32_t ZFPAReadOutChip::Get(uint32_t* out, uint32_t value) {
    if (!out) return ZC_ERR_FAILED;
    *out = value;
    return 0;
}

uint32_t ZFPAReadOutChip::SetFlag(uint32_t& field, uint32_t on) {
    // Reduced to 0 or 1, because the word builders shift the field without a mask and a larger
    // value would spill into neighbouring bits.
    field = on != 0;
    return SendCommandWord();
}

uint32_t ZFPAReadOutChip::SetPower(uint32_t value) {
    if (value > 3) return ZC_ERR_RANGE;
    power_ = value;
    return SendCommandWord();
}

// Takes a value from the table, not an index: 100 is stored as index 4. A value between the steps
// is refused and the old index stays.
uint32_t ZFPAReadOutChip::SetCurrent(uint32_t value) {
    const auto& t = CurrentTable();
    for (size_t i = 0; i < t.size(); ++i) {
        if (uint32_t(t[i]) != value) continue;
        current_ = static_cast<int32_t>(i);
        return SendCommandWord();
    }
    return ZC_ERR_RANGE;
}

uint32_t ZFPAReadOutChip::GetCurrent(uint32_t* value) {
    // The index is checked before it is used on the table, so a bad one gives an error instead of
    // a read past the end.
    if (!value || current_ < 0 || size_t(current_) >= CurrentTable().size()) return ZC_ERR_FAILED;
    *value = static_cast<uint32_t>(CurrentTable()[current_]);
    return 0;
}

uint32_t ZFPAReadOutChip::SetOutputFactor(uint32_t value) {
    if (value != 1 && value != 2 && value != 4) return ZC_ERR_RANGE;
    outputFactor_ = value;
    return SendCommandWord();
}

// Needs an exact table value, as SetCurrent does. On the 9808, 167 is stored as index 7.
uint32_t ZFPAReadOutChip::SetBias(uint32_t value) {
    const auto& t = BiasTable();
    for (size_t i = 0; i < t.size(); ++i) {
        if (uint32_t(t[i]) != value) continue;
        bias_ = static_cast<int32_t>(i);
        return SendCommandWord();
    }
    return ZC_ERR_RANGE;
}

uint32_t ZFPAReadOutChip::GetBias(uint32_t* value) {
    const auto& t = BiasTable();
    if (!value || bias_ < 0 || size_t(bias_) >= t.size()) return ZC_ERR_FAILED;
    *value = static_cast<uint32_t>(t[bias_]);
    return 0;
}

uint32_t ZFPAReadOutChip::LowBits(bool flipped) const {
    // A row of polarity 0 sets the direction bits for "not inverted" (the 9702 the other way round).
    const bool polarity = Camera->S.Row().ReadoutPolarity != 0;
    // Tells whether a direction bit is set for "inverted" or for "not inverted". With polarity 0
    // and flipped false it is false, so two inverts that are off set bits 7 and 6, giving 0xC0;
    // with flipped true the same settings give 0.
    const bool setWhenOn = polarity != flipped;
    uint32_t w = 0;
    if (xInvert_ == (setWhenOn ? 1u : 0u)) w |= 1u << 7;
    if (yInvert_ == (setWhenOn ? 1u : 0u)) w |= 1u << 6;
    w |= lineRepeat_ << 5;
    // Factors 1, 2 and 4 are coded 0, 2 and 3 in bits 4 and 3; code 1 is not used.
    w |= (outputFactor_ == 2 ? 2u : outputFactor_ == 4 ? 3u : 0u) << 3;
    w |= refOut_ << 2 | reset_ << 1 | skim_;
    return w;
}

uint32_t ZFPAReadOutChip::SendCommandWord() {
    // Before initialisation the setting is kept in its field and reported as a success; a later
    // send picks it up, since lastWord_ has not changed.
    if (!Camera->IsInitialised()) return 0;
    const SendForm form = Form();
    const bool restart = form.RestartsCapture && Camera->IsCapturing();
    // Capture is stopped before the lock is taken, and this happens even if the word then proves
    // unchanged.
    if (restart) Camera->StopCapture();
    std::lock_guard lock(Camera->CameraLock());
    const uint32_t word = CommandWord();
    // The pixel correction is not part of the word, so it needs its own comparison. After
    // InvalidateCommandWord the stored -1 counts as on here.
    if ((word != lastWord_ || int32_t(pixelCorrection_ != 0) != (lastPixelCorrection_ != 0)) && Camera->S.Transport) {
        Bit(Camera, 0x600, (std::string(form.Name) + " - Selecting").c_str());
        Bit(Camera, 0x300, (std::string(form.Name) + " - Selecting").c_str());
        if (form.PauseAfterSelect) PauseMs(20);
        for (int i = 0; i < form.Writes; ++i) {
            Announce(Camera, 30, word, form.Name);
            ZCC_WriteRegister32(Camera->S.Transport, 0xF600, word);
        }
        PauseMs(form.PauseAfterWrite);
        // The two words carry opposite low bits: correction on sends 0x600 and 0x301, off sends
        // 0x601 and 0x300. They follow the register write because the selecting step has just sent
        // 0x600 and 0x300.
        Bit(Camera, static_cast<uint16_t>(0x600 | (pixelCorrection_ ? 0 : 1)), "Pixel correction");
        Bit(Camera, static_cast<uint16_t>(0x300 | (pixelCorrection_ ? 1 : 0)), "Pixel correction");
        if (form.PauseAtEnd) PauseMs(form.PauseAtEnd);
    }
    lastWord_ = word;
    lastPixelCorrection_ = static_cast<int32_t>(pixelCorrection_);
    if (restart) Camera->StartCapture();
    return 0;
}

// ---- 9808 ----

ZFPAReadOut9808::ZFPAReadOut9808(ZCameraImpl* camera) : ZFPAReadOutChip(camera) { SetDefaults(); }

// Changes fields only and sends nothing; a SendCommandWord must follow. Flags not named here, such
// as the inverts, keep their values. Index 7 stands for bias 167 and current 147.
void ZFPAReadOut9808::SetDefaults() {
    lowGain_ = 1, bandwidth_ = 3, bias_ = 7, current_ = 7, power_ = 3;
}

const std::vector<int32_t>& ZFPAReadOut9808::BiasTable() const {
    static const std::vector<int32_t> table{11, 33, 56, 78, 100, 122, 144, 167};
    return table;
}

// With the defaults and a row of polarity 0 this gives 0x9FFC00C0.
uint32_t ZFPAReadOut9808::CommandWord() const {
    return 1u << 31 | itr_ << 29 | lowGain_ << 28 | (power_ & 3) << 26 | (uint32_t(current_) & 7) << 23 |
           (uint32_t(bias_) & 7) << 20 | (bandwidth_ & 3) << 18 | multiple_ << 17 | nonDestructive_ << 16 |
           LowBits(false);
}

uint32_t ZFPAReadOut9808::SetBandwidth(uint32_t value) {
    if (value > 3) return ZC_ERR_RANGE;
    bandwidth_ = value;
    return SendCommandWord();
}

uint32_t ZFPAReadOut9808::GetPixelCorrection(uint32_t* on) {
    if (PcclBoard(Camera)) return ZC_ERR_NOT_SUPPORTED;
    return Get(on, pixelCorrection_);
}

// ---- 9702 ----

ZFPAReadOut9702::ZFPAReadOut9702(ZCameraImpl* camera) : ZFPAReadOutChip(camera) { bias_ = 63; }

// Bias takes seven bits here, from 22 down to 16, where the 9808 has bias, bandwidth and two
// flags. A new object on a row of polarity 0 gives 0xAA3F0000.
uint32_t ZFPAReadOut9702::CommandWord() const {
    return 1u << 31 | (gain_ & 3) << 28 | (power_ & 3) << 26 | (uint32_t(current_) & 7) << 23 |
           (uint32_t(bias_) & 0x7F) << 16 | LowBits(true);
}

// Any value up to 507 picks the step below it.
uint32_t ZFPAReadOut9702::SetBias(uint32_t value) {
    // 507 / 4 is 126, the last table index; 508 would give 127, past the end. A value of 255 is
    // stored as 63 and read back as 252.
    if (value > 507) return ZC_ERR_RANGE;
    bias_ = static_cast<int32_t>(value / 4);
    return SendCommandWord();
}

uint32_t ZFPAReadOut9702::SetGain(uint32_t value) {
    if (value > 3) return ZC_ERR_RANGE;
    gain_ = value;
    return SendCommandWord();
}

uint32_t ZFPAReadOut9702::GetPixelCorrection(uint32_t* on) {
    if (PcclBoard(Camera)) return ZC_ERR_NOT_SUPPORTED;
    return Get(on, pixelCorrection_);
}

// ---- 9901 ----

ZFPAReadOut9901::ZFPAReadOut9901(ZCameraImpl* camera) : ZFPAReadOut9702(camera) { SetDefaults(); }

// Runs after the 9702 constructor and so replaces its bias index 63 with 64, which is 256.
void ZFPAReadOut9901::SetDefaults() {
    lowGain_ = 0, bandwidth_ = 0, columnBuffer_ = 1, bias_ = 64, current_ = 1, power_ = 3;
}

// Current has two bits, 25 and 24, because bit 23 holds the column buffer. The defaults on a row
// of polarity 0 give 0xADC000C0.
uint32_t ZFPAReadOut9901::CommandWord() const {
    return 1u << 31 | (gain_ & 3) << 28 | (power_ & 3) << 26 | (uint32_t(current_) & 3) << 24 |
           columnBuffer_ << 23 | (uint32_t(bias_) & 0x7F) << 16 | LowBits(false);
}

// Takes the 2-bit code itself, 0 to 3, and not a value of CurrentTable.
uint32_t ZFPAReadOut9901::SetCurrent(uint32_t value) {
    if (value > 3) return ZC_ERR_RANGE;
    current_ = static_cast<int32_t>(value);
    return SendCommandWord();
}

uint32_t ZFPAReadOut9901::GetCurrent(uint32_t* value) {
    if (!value || current_ < 0 || current_ > 3) return ZC_ERR_FAILED;
    *value = static_cast<uint32_t>(current_);
    return 0;
}

// ---- OEM ----

uint32_t ZFPAReadOutOEM::SendCommandWord() {
    if (!Camera->IsInitialised()) return 0;
    // Capture is restarted around each send on an initialised camera, without the choice that Form
    // gives the other chips.
    const bool restart = Camera->IsCapturing();
    if (restart) Camera->StopCapture();
    std::lock_guard lock(Camera->CameraLock());
    if (word_ != lastWord_ && Camera->S.Transport) {
        Bit(Camera, 0x600, "Command word OEM - Selecting");
        Bit(Camera, 0x300, "Command word OEM - Selecting");
        Announce(Camera, 30, word_, "Command word OEM");
        ZCC_WriteRegister32(Camera->S.Transport, 0xF600, word_);
        PauseMs(50);
        // The same pair the other chips send for pixel correction off; this chip has no setting
        // for it.
        Bit(Camera, 0x601, "Pixel correction");
        Bit(Camera, 0x300, "Pixel correction");
    }
    lastWord_ = word_;
    if (restart) Camera->StartCapture();
    return 0;
}

uint32_t ZFPAReadOutOEM::SetOEMCommandWord(uint32_t word) {
    word_ = word;
    return SendCommandWord();
}

uint32_t ZFPAReadOutOEM::GetOEMCommandWord(uint32_t* word) {
    if (!word) return ZC_ERR_FAILED;
    *word = word_;
    return 0;
}

// The caller owns the result, which is never null. The chip works through the camera pointer
// later, so the camera must outlive it.
std::unique_ptr<ZFPAReadOut> SpawnReadout(int32_t selector, ZCameraImpl* camera) {
    if (selector >= 0 && selector <= 2) return std::make_unique<ZFPAReadOut9808>(camera);
    if (selector == 3) return std::make_unique<ZFPAReadOut9702>(camera);
    if (selector == 4) return std::make_unique<ZFPAReadOut9901>(camera);
    if (selector == 5) return std::make_unique<ZFPAReadOutOEM>(camera);
    return std::make_unique<ZFPANoReadout>(camera);
}

}  // namespace zcam
