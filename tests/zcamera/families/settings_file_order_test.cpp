// A settings file applied to and saved from a camera of each family: the
// setters a load calls, in their order and with their values, and the
// bytes a save writes, against what the library did when the files were
// recorded (golden/). A change to the settings file code that moves a setter
// or a key shows here.
//
// KS_WRITE_GOLDEN=1 records the files again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FamilyRig.h"
#include "zcamera/ZCameraImpl.h"

#ifndef KS_GOLDEN_DIR
#error "KS_GOLDEN_DIR names the folder of the recorded files"
#endif

namespace {

// Loads one settings file into a camera of each family and compares two texts with recorded files:
// the list of setter calls the load made, and the bytes of a save that follows it. RecordingCamera
// overrides the setters, turns their arguments into text with the Arg overloads and passes each
// call on to the real camera, so the device state still changes. Golden either compares a text or,
// in a recording run, writes it. The log has to be cleared between construction, load and save,
// because all three phases share it.
std::string Arg(double v) {
    char text[32];
    // Six significant digits with trailing zeros dropped: 1.4 is written as 1.4 and 2.0 as 2.
    // Doubles that differ only beyond the sixth digit give the same line. The longest such text,
    // with sign and exponent, fits the 32 characters easily.
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}
// Integers need overloads of their own to stay exact: through the double version 1234567 would be
// written as 1.23457e+06.
std::string Arg(uint32_t v) { return std::to_string(v); }
// Keeps the sign, so a -1 is recorded as -1 and not as 4294967295.
std::string Arg(int32_t v) { return std::to_string(v); }
std::string Arg(uint16_t v) { return std::to_string(v); }

// The camera whose setters write down each call before doing it.
class RecordingCamera : public zcam::ZCameraImpl {
public:
    // While the ZCameraImpl constructor runs, its virtual calls reach the base setters and not the
    // overrides below, and Log does not exist yet. Calls are recorded from the moment the base
    // part is complete.
    explicit RecordingCamera(uint32_t index) : ZCameraImpl(index, nullptr, 0) {}
    // One entry per call: the setter's name, then its arguments separated by single spaces. If a
    // base setter calls another overridden setter, that call gets its own entry after the outer
    // one, because the entry is added before forwarding.
    std::vector<std::string> Log;

    // The pattern for all the overrides here. The entry is written first, so a call the camera
    // refuses is recorded too, and the result goes back unchanged. The base call must stay
    // qualified: a plain SetPWM(a) would call this override again without end. A setter that has
    // no override here leaves no trace in the log, so one newly used by the load needs its own.
    uint32_t SetPWM(uint32_t a) override {
        Log.push_back(std::string("SetPWM ") + Arg(a));
        return ZCameraImpl::SetPWM(a);
    }
    uint32_t SetCoolingTemperature(uint32_t a) override {
        Log.push_back(std::string("SetCoolingTemperature ") + Arg(a));
        return ZCameraImpl::SetCoolingTemperature(a);
    }
    uint32_t SetPID(uint32_t a, uint32_t b, uint32_t c) override {
        // Arguments are written in parameter order, so two swapped constants change the recorded
        // line even though the set of values is the same.
        Log.push_back(std::string("SetPID ") + Arg(a) + " " + Arg(b) + " " + Arg(c));
        return ZCameraImpl::SetPID(a, b, c);
    }
    uint32_t SetVDETCOM(uint32_t a) override {
        Log.push_back(std::string("SetVDETCOM ") + Arg(a));
        return ZCameraImpl::SetVDETCOM(a);
    }
    uint32_t SetVrefTopBottom(uint32_t a, uint32_t b) override {
        Log.push_back(std::string("SetVrefTopBottom ") + Arg(a) + " " + Arg(b));
        return ZCameraImpl::SetVrefTopBottom(a, b);
    }
    uint32_t SetADCVREF(uint32_t a) override {
        Log.push_back(std::string("SetADCVREF ") + Arg(a));
        return ZCameraImpl::SetADCVREF(a);
    }
    uint32_t SetADCVIN(uint32_t a) override {
        Log.push_back(std::string("SetADCVIN ") + Arg(a));
        return ZCameraImpl::SetADCVIN(a);
    }
    uint32_t SetADCVREF16BitADC(uint32_t a) override {
        Log.push_back(std::string("SetADCVREF16BitADC ") + Arg(a));
        return ZCameraImpl::SetADCVREF16BitADC(a);
    }
    uint32_t SetADCVIN16BitADC(uint32_t a) override {
        Log.push_back(std::string("SetADCVIN16BitADC ") + Arg(a));
        return ZCameraImpl::SetADCVIN16BitADC(a);
    }
    uint32_t SetVCommon16BitADC(uint32_t a) override {
        Log.push_back(std::string("SetVCommon16BitADC ") + Arg(a));
        return ZCameraImpl::SetVCommon16BitADC(a);
    }
    uint32_t SetSelectedADC(uint32_t a) override {
        Log.push_back(std::string("SetSelectedADC ") + Arg(a));
        return ZCameraImpl::SetSelectedADC(a);
    }
    uint32_t SetDualVDETCOM(uint16_t a, uint16_t b) override {
        Log.push_back(std::string("SetDualVDETCOM ") + Arg(a) + " " + Arg(b));
        return ZCameraImpl::SetDualVDETCOM(a, b);
    }
    uint32_t SetIntegrationTime(uint32_t a) override {
        Log.push_back(std::string("SetIntegrationTime ") + Arg(a));
        return ZCameraImpl::SetIntegrationTime(a);
    }
    uint32_t SetSampleTime(uint32_t a) override {
        Log.push_back(std::string("SetSampleTime ") + Arg(a));
        return ZCameraImpl::SetSampleTime(a);
    }
    uint32_t SetClockTime(uint32_t a) override {
        Log.push_back(std::string("SetClockTime ") + Arg(a));
        return ZCameraImpl::SetClockTime(a);
    }
    uint32_t SetResetTime(uint32_t a) override {
        Log.push_back(std::string("SetResetTime ") + Arg(a));
        return ZCameraImpl::SetResetTime(a);
    }
    uint32_t SetAutoZeroTime(uint32_t a) override {
        Log.push_back(std::string("SetAutoZeroTime ") + Arg(a));
        return ZCameraImpl::SetAutoZeroTime(a);
    }
    uint32_t SetShortWaitTime(uint32_t a) override {
        Log.push_back(std::string("SetShortWaitTime ") + Arg(a));
        return ZCameraImpl::SetShortWaitTime(a);
    }
    uint32_t SetSkimEnabled(uint32_t a) override {
        Log.push_back(std::string("SetSkimEnabled ") + Arg(a));
        return ZCameraImpl::SetSkimEnabled(a);
    }
    uint32_t SetResetEnabled(uint32_t a) override {
        Log.push_back(std::string("SetResetEnabled ") + Arg(a));
        return ZCameraImpl::SetResetEnabled(a);
    }
    uint32_t SetRefOutEnabled(uint32_t a) override {
        Log.push_back(std::string("SetRefOutEnabled ") + Arg(a));
        return ZCameraImpl::SetRefOutEnabled(a);
    }
    uint32_t SetLineRepeatEnabled(uint32_t a) override {
        Log.push_back(std::string("SetLineRepeatEnabled ") + Arg(a));
        return ZCameraImpl::SetLineRepeatEnabled(a);
    }
    uint32_t SetXInvert(uint32_t a) override {
        Log.push_back(std::string("SetXInvert ") + Arg(a));
        return ZCameraImpl::SetXInvert(a);
    }
    uint32_t SetYInvert(uint32_t a) override {
        Log.push_back(std::string("SetYInvert ") + Arg(a));
        return ZCameraImpl::SetYInvert(a);
    }
    uint32_t SetNonDestructiveReadout(uint32_t a) override {
        Log.push_back(std::string("SetNonDestructiveReadout ") + Arg(a));
        return ZCameraImpl::SetNonDestructiveReadout(a);
    }
    uint32_t SetMultipleReadouts(uint32_t a) override {
        Log.push_back(std::string("SetMultipleReadouts ") + Arg(a));
        return ZCameraImpl::SetMultipleReadouts(a);
    }
    uint32_t SetGain(uint32_t a) override {
        Log.push_back(std::string("SetGain ") + Arg(a));
        return ZCameraImpl::SetGain(a);
    }
    uint32_t SetBandwidth(uint32_t a) override {
        Log.push_back(std::string("SetBandwidth ") + Arg(a));
        return ZCameraImpl::SetBandwidth(a);
    }
    uint32_t SetColumnBuffer(uint32_t a) override {
        Log.push_back(std::string("SetColumnBuffer ") + Arg(a));
        return ZCameraImpl::SetColumnBuffer(a);
    }
    uint32_t SetBias(uint32_t a) override {
        Log.push_back(std::string("SetBias ") + Arg(a));
        return ZCameraImpl::SetBias(a);
    }
    uint32_t SetCurrent(uint32_t a) override {
        Log.push_back(std::string("SetCurrent ") + Arg(a));
        return ZCameraImpl::SetCurrent(a);
    }
    uint32_t SetPower(uint32_t a) override {
        Log.push_back(std::string("SetPower ") + Arg(a));
        return ZCameraImpl::SetPower(a);
    }
    uint32_t SetLowGain(uint32_t a) override {
        Log.push_back(std::string("SetLowGain ") + Arg(a));
        return ZCameraImpl::SetLowGain(a);
    }
    uint32_t SetITR(uint32_t a) override {
        Log.push_back(std::string("SetITR ") + Arg(a));
        return ZCameraImpl::SetITR(a);
    }
    uint32_t SetImageSource(int32_t a) override {
        // The parameter is signed and picks the int32_t overload, so a negative source stays
        // readable in the log.
        Log.push_back(std::string("SetImageSource ") + Arg(a));
        return ZCameraImpl::SetImageSource(a);
    }
    uint32_t SetImageInvert(uint32_t a) override {
        Log.push_back(std::string("SetImageInvert ") + Arg(a));
        return ZCameraImpl::SetImageInvert(a);
    }
    uint32_t SetShutter(uint32_t a) override {
        Log.push_back(std::string("SetShutter ") + Arg(a));
        return ZCameraImpl::SetShutter(a);
    }
    uint32_t QUNOSetGain(double a) override {
        // Goes through the double overload, so a whole gain such as 2.0 appears without a decimal
        // point.
        Log.push_back(std::string("QUNOSetGain ") + Arg(a));
        return ZCameraImpl::QUNOSetGain(a);
    }
    uint32_t QUNOSetEBAS(uint32_t a) override {
        Log.push_back(std::string("QUNOSetEBAS ") + Arg(a));
        return ZCameraImpl::QUNOSetEBAS(a);
    }
    uint32_t QUNOSetFID(uint32_t a) override {
        Log.push_back(std::string("QUNOSetFID ") + Arg(a));
        return ZCameraImpl::QUNOSetFID(a);
    }
    uint32_t SetOffset(uint32_t a) override {
        Log.push_back(std::string("SetOffset ") + Arg(a));
        return ZCameraImpl::SetOffset(a);
    }
    uint32_t SetPixelSelection(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override {
        Log.push_back(std::string("SetPixelSelection ") + Arg(a) + " " + Arg(b) + " " + Arg(c) + " " + Arg(d));
        return ZCameraImpl::SetPixelSelection(a, b, c, d);
    }
    uint32_t SetGainCamera(double a) override {
        Log.push_back(std::string("SetGainCamera ") + Arg(a));
        return ZCameraImpl::SetGainCamera(a);
    }
    uint32_t SetNumberOfLines(int32_t a) override {
        Log.push_back(std::string("SetNumberOfLines ") + Arg(a));
        return ZCameraImpl::SetNumberOfLines(a);
    }
    uint32_t DRUMELSetPrecharge(uint32_t a) override {
        Log.push_back(std::string("DRUMELSetPrecharge ") + Arg(a));
        return ZCameraImpl::DRUMELSetPrecharge(a);
    }
    uint32_t DRUMELSetUnityGain(uint32_t a) override {
        Log.push_back(std::string("DRUMELSetUnityGain ") + Arg(a));
        return ZCameraImpl::DRUMELSetUnityGain(a);
    }
    uint32_t DRUMELSetFlash(uint32_t a) override {
        Log.push_back(std::string("DRUMELSetFlash ") + Arg(a));
        return ZCameraImpl::DRUMELSetFlash(a);
    }
    uint32_t SetFan(uint32_t a) override {
        Log.push_back(std::string("SetFan ") + Arg(a));
        return ZCameraImpl::SetFan(a);
    }
    uint32_t SetWindowOfInterest(int32_t a, int32_t b, uint32_t c, uint32_t d) override {
        // The first two arguments are signed and the last two unsigned, and each is written by its
        // own overload. A negative origin therefore keeps its sign in the recorded line.
        Log.push_back(std::string("SetWindowOfInterest ") + Arg(a) + " " + Arg(b) + " " + Arg(c) + " " + Arg(d));
        return ZCameraImpl::SetWindowOfInterest(a, b, c, d);
    }
};

std::string ReadFile(const std::string& path) {
    // Binary mode keeps the carriage returns: with line-end translation on some platforms, \r\n
    // would arrive as \n and the comparison would no longer be byte for byte.
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string rather than an error, which Golden relies
    // on to detect a missing recording.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every key the loader reads, with values that differ from the defaults.
const char kFullFile[] =
    "[STARTUP]\r\ng_bLoadLogicFlag=0\r\n"
    "[COOLING]\r\ng_iOffsetTemp=3\r\ng_dwPPar=11\r\ng_dwIPar=12\r\ng_dwDPar=13\r\ng_dwCoolTemp=250\r\n"
    "g_bFanEnabled=1\r\n"
    "[Camera]\r\nFrameRate=25\r\n"
    "[DAC]\r\ng_wVdetcomA=1111\r\ng_wVdetcomB=2222\r\ng_wADCVrefValue=2100\r\ng_wADCVinValue=2600\r\n"
    "g_wADCVrefValue16BitADC=3001\r\ng_wADCVinValue16BitADC=3002\r\ng_wADCVCommon16BitADC=3003\r\n"
    "SelectedADC=16\r\nSensorVIN=1900\r\nSensorVREF=1990\r\n"
    "[HOVRAK]\r\ng_VrefTop=3000\r\ng_VrefBottom=2900\r\ng_usGain=2\r\n"
    "[SENSOR]\r\ng_dwIntegrationTime=777\r\ng_wSampleTime=5\r\ng_wClockTime=6\r\ng_wResetTime=7\r\n"
    "g_wAutoZeroTime=8\r\ng_wShortWaitTime=9\r\ng_bSkimEnabled=1\r\ng_bResetEnabled=1\r\ng_bRefOutEnabled=1\r\n"
    "g_bLineRepeatEnabled=1\r\ng_bXdirReverted=0\r\ng_bYdirInverted=0\r\ng_bNonDestructiveReadoutEnabled=1\r\n"
    "g_bMultipleReadoutsEnabled=1\r\ng_bGainValue=2\r\ng_bBandwidthValue=1\r\ng_bColumnBuffer=0\r\n"
    "g_bBiasValue=1\r\ng_bCurrentValue=1\r\ng_bPowerValue=1\r\ng_bGCapEnabled=1\r\ng_bITREnabled=1\r\n"
    "g_dwCameraMode=0\r\ninvertimage=1\r\n"
    "[GUI]\r\ng_bBitShift=2\r\n"
    "[QUNO]\r\nShutter=1\r\nGain=15\r\nEBAS=3\r\nFID=4\r\nOffset=5\r\n"
    "[WOI]\r\ng_bTopOdd=1\r\ng_bTopEven=1\r\ng_bBottomOdd=0\r\ng_bBottomEven=1\r\ng_uiNumberOfLines=4\r\n"
    "g_dwXStart=8\r\ng_dwYStart=4\r\ng_dwXEnd=107\r\ng_dwYEnd=53\r\n"
    "[DRUMEL]\r\ng_usGain=2\r\ng_usPrecharge=6\r\ng_wOffset=7\r\ng_bUnityGain=1\r\ng_bFlash=1\r\n";

// Compares with the recorded file, or records it.
void Golden(const std::string& name, const std::string& actual) {
    const std::string path = std::string(KS_GOLDEN_DIR) + "/" + name;
    const char* write = std::getenv("KS_WRITE_GOLDEN");
    // Only the exact value 1 records. Unset, empty or any other text, 0 included, compares.
    if (write && std::string(write) == "1") {
        // Replaces the whole file, and the temporary stream closes it at the end of the statement.
        // The return below skips the comparison, so a recording run says nothing about whether the
        // texts had changed.
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    const std::string expected = ReadFile(path);
    // Stops before the comparison, so a missing recording is reported by its path and not as one
    // large difference. An empty recording fails in the same way, so an empty text can never pass.
    // Being fatal inside a helper, the check leaves only Golden, and the test goes on with its
    // next step.
    ASSERT_FALSE(expected.empty()) << "no recorded file " << path;
    EXPECT_EQ(actual, expected) << name;
}

std::string Lines(const std::vector<std::string>& log) {
    std::string text;
    // Every entry ends with a line feed, the last one too. An empty log gives an empty text.
    for (const std::string& line : log) text += line + "\n";
    return text;
}

TEST(ZcamSettingsFile, EachFamilyLoadsInTheRecordedOrderAndSavesTheRecordedBytes) {
    struct Family {
        // Also the stem of the recorded files: "quno" is compared with quno.load.txt and quno.zcf,
        // so a new name needs new recordings.
        const char* Name;
        uint16_t Product;
    };
    // The system's camera, an area camera with a fan, the line-scan
    // camera, a QUNO camera and the two DRUMEL cameras (cooling set first).
    const Family families[] = {{"system", 0x8640}, {"area", 0x8108}, {"line", 0x8200},
                               {"quno", 0x8117},   {"drumel", 0x8500}, {"cemvo", 0x8501}};
    for (const Family& f : families) {
        SCOPED_TRACE(f.Name);
        // The order of these objects matters: the simulated device has to exist before the camera
        // opens index 0, and as the camera is declared later it is destroyed first, while the rig
        // is still there. Both are made anew for each family, so no state carries over from one to
        // the next.
        ztest::SystemRig rig(("zcam-zcf-golden-" + std::string(f.Name)).c_str(),
                             ztest::FamilyRig::Specs({f.Product}));
        ztest::WriteFamilyLogic();
        RecordingCamera camera(0);
        // Fatal in the test body itself: a family that does not start ends the whole test, and
        // those after it in the table are not run.
        ASSERT_TRUE(camera.IsInitialised());
        // What the camera's own start-up set is not the load's.
        camera.Log.clear();
        // The temporary stream is flushed and closed by the end of this statement, before the load
        // opens the file. Binary mode keeps the \r\n of the text from being expanded again. Each
        // family gets the same text, so differences between the recorded loads come from the
        // cameras.
        std::ofstream("full.zcf", std::ios::binary) << kFullFile;
        camera.LoadFromFile("full.zcf");
        Golden(std::string(f.Name) + ".load.txt", Lines(camera.Log));
        // Drops the load's entries, so that the check for an empty log at the end covers the save
        // alone.
        camera.Log.clear();
        ASSERT_EQ(camera.SaveToFile("saved.zcf"), 0u);
        // The save follows the load on the same camera, so these bytes depend on what the setters
        // made of the loaded values as well as on the writer's key order and format. If a setter
        // changes how it limits or refuses a value, this file can differ while the list of calls
        // stays the same.
        Golden(std::string(f.Name) + ".zcf", ReadFile("saved.zcf"));
        EXPECT_TRUE(camera.Log.empty()) << "a save sets nothing";
    }
}

}  // namespace
