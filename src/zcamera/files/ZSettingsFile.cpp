// The camera object's settings files and calibration packs. A file is
// applied setting by setting through the camera's own setters, so that a
// file of one family can be applied to another: what the camera does not
// support is passed over, and a setter that fails leaves the rest going.
#include "zcamera/files/ZSettingsFile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include <zlib.h>

#include <wx/log.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include "durable.h"
#include "zcamera/ZCameraImpl.h"
#include "zcamera_filters.h"
#include "zcamera/ZPaths.h"
#include "zcamera/devices/ZFPAReadOut.h"
#include "profile.h"

namespace zcam {

namespace {

constexpr uint32_t kUnsupported = ZC_ERR_NOT_SUPPORTED;
constexpr int32_t kVdetcomFixedPart = 2549;

std::string Text(const std::string& file, const char* section, const char* key, const std::string& def) {
    char buffer[255] = {};
    profile::GetString(file, section, key, def, buffer, sizeof buffer);
    return buffer;
}

bool SelfRegulatingFan(uint32_t product) {
    switch (product) {
        case 0x8631: case 0x8632: case 0x8636: case 0x140A: case 0x140B: case 0x080C: case 0x8640: return true;
        default: return false;
    }
}

bool Ends(const std::string& s, char c) { return !s.empty() && s.back() == c; }

// The position of `value` in a readout's table of bias or current values.
std::optional<int32_t> TableIndex(const int32_t* table, int32_t count, uint32_t value) {
    for (int32_t k = 0; table && k < count; ++k)
        if (static_cast<uint32_t>(table[k]) == value) return k;
    return std::nullopt;
}

// The readout whose whole command word a settings file carries, if the
// camera has that chip.
ZFPAReadOutOEM* OEMReadout(ZCameraImpl& camera) { return dynamic_cast<ZFPAReadOutOEM*>(camera.Readout()); }

}  // namespace

int32_t ReadProfileNumber(int32_t def, const std::string& file, const char* section, const char* key) {
    return profile::GetInt(file, section, key, def);
}

std::string NumberText(int32_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(value));
    return text;
}

bool WriteProfileNumber(int32_t value, const std::string& file, const char* section, const char* key) {
    return profile::WriteString(file, section, key, NumberText(value));
}

bool SettingsText::Set(std::string_view section, std::string_view key, std::string_view value) {
    // What the profile layer refuses to write, so that the two stay alike.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
    auto same = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               });
    };
    auto s = std::find_if(sections_.begin(), sections_.end(), [&](const Section& e) { return same(e.Name, section); });
    if (s == sections_.end()) s = sections_.insert(sections_.end(), Section{std::string(section), {}});
    auto k = std::find_if(s->Keys.begin(), s->Keys.end(), [&](const auto& e) { return same(e.first, key); });
    if (k == s->Keys.end())
        s->Keys.emplace_back(std::string(key), std::string(value));
    else
        k->second = value;
    return true;
}

std::string SettingsText::Text() const {
    std::string text;
    for (const Section& s : sections_) {
        if (!text.empty()) text += "\r\n";
        text.append("[").append(s.Name).append("]\r\n");
        for (const auto& [key, value] : s.Keys) text.append(key).append("=").append(value).append("\r\n");
    }
    return text;
}

std::string ReadLogicName(const std::string& file, const std::string& def) {
    return Text(file, "STARTUP", "cclogicname", def);
}

const char* NumberToText(uint32_t value, int base, char* buffer, size_t length) {
    static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (!buffer || length == 0) return "";
    char* p = buffer + length - 1;
    *p = '\0';
    if (base < 2 || base > 36) return p;
    while (value != 0) {
        if (p == buffer) {
            buffer[length - 1] = '\0';
            return buffer + length - 1;
        }
        *--p = kDigits[value % static_cast<uint32_t>(base)];
        value /= static_cast<uint32_t>(base);
    }
    return p;
}

uint32_t ReadOEMCommandWordBits(const std::string& file) {
    const std::string bits = Text(file, "SENSOR", "OEMCommandWordBits", "10000000000000000000000000000000");
    // Binary digits up to the first other character; more than 32 of them
    // stay at the largest word rather than wrap.
    uint64_t value = 0;
    for (char c : bits) {
        if (c != '0' && c != '1') break;
        value = std::min<uint64_t>(value << 1 | static_cast<uint64_t>(c - '0'), 0xFFFFFFFFu);
    }
    return static_cast<uint32_t>(value);
}

std::optional<std::string> AcceptedLogicName(const std::string& name) {
    std::string bare = name;
    for (const char* prefix : {".\\ttb\\", "./ttb/"})
        if (bare.rfind(prefix, 0) == 0) bare = bare.substr(std::strlen(prefix));
    if (bare.empty() || bare == "." || bare == ".." || bare.find_first_of("/\\:") != std::string::npos)
        return std::nullopt;
    return ".\\ttb\\" + bare;
}

std::optional<std::string> AcceptedPackEntry(const std::string& name) {
    auto mapped = MapStoredName(name);
    if (!mapped) return std::nullopt;
    std::string p = *mapped;
    if (p.rfind("settings/", 0) != 0 && p.rfind("data/", 0) != 0) return std::nullopt;
    if (Ends(p, '/')) return std::nullopt;
    return p;
}

uint32_t ZCameraImpl::SaveToFile(const char* file) {
    if (!file) return ZC_ERR_WRITE;
    const std::string f = MapPath(file);
    S.Trace.Trace("--- Saving settings to '%s'", file);
    // The whole file is made first and then replaces the old one in one
    // step: a crash or a kill meanwhile leaves the old file, never a part.
    SettingsText settings;
    bool ok = true;
    auto num = [&](const char* section, const char* key, int64_t value) {
        ok = settings.Set(section, key, NumberText(static_cast<int32_t>(value))) && ok;
    };
    auto text = [&](const char* section, const char* key, const std::string& value) {
        ok = settings.Set(section, key, value) && ok;
    };
    const uint32_t product = S.Row().ProductId & 0xFFFF;
    uint32_t a = 0, b = 0, c = 0;
    num("Z-Camera", "CameraPID", product);
    text("Z-Camera", "CameraName", S.Row().ModelName);
    if (device_->GetFrameRate(&a) == 0) num("Camera", "FrameRate", a);
    num("COOLING", "g_iOffsetTemp", S.TemperatureOffset);
    if (GetFan(&a) != kUnsupported) num("COOLING", "g_bFanEnabled", a != 0);
    a = S.P, b = S.I, c = S.D;
    if (GetPID(&a, &b, &c) != kUnsupported) {
        num("COOLING", "g_dwPPar", a);
        num("COOLING", "g_dwIPar", b);
        num("COOLING", "g_dwDPar", c);
    }
    a = S.CoolingSetPoint;
    if (GetCoolingTemperature(&a) != kUnsupported) num("COOLING", "g_dwCoolTemp", a);
    const bool line = GetSelectedADC(&a) != kUnsupported || GetPixelSelection(&a, &b, &c, &c) != kUnsupported;
    a = 0;
    if (GetVDETCOM(&a) != kUnsupported) {
        const int32_t fixed = line ? 0 : kVdetcomFixedPart;
        num("DAC", "g_wVdetcomB", fixed);
        num("DAC", "g_wVdetcomA", int64_t{a} - fixed);
    }
    auto keyed = [&](const char* section, const char* key, auto get) {
        uint32_t v = 0;
        if (get(&v) != kUnsupported) num(section, key, v);
    };
    keyed("DAC", "g_wADCVrefValue", [&](uint32_t* v) { return GetADCVREF(v); });
    keyed("DAC", "g_wADCVinValue", [&](uint32_t* v) { return GetADCVIN(v); });
    keyed("DAC", "g_wADCVrefValue16BitADC", [&](uint32_t* v) { return GetADCVREF16BitADC(v); });
    keyed("DAC", "g_wADCVinValue16BitADC", [&](uint32_t* v) { return GetADCVIN16BitADC(v); });
    keyed("DAC", "g_wADCVCommon16BitADC", [&](uint32_t* v) { return GetVCommon16BitADC(v); });
    a = 0;
    if (GetSelectedADC(&a) != kUnsupported) num("DAC", "SelectedADC", a == 16 ? 16 : 12);
    uint16_t vin = 0, vref = 0;
    if (GetDualVDETCOM(&vin, &vref) != kUnsupported) {
        num("DAC", "SensorVIN", vin);
        num("DAC", "SensorVREF", vref);
    }
    if (line) {
        uint32_t p[4] = {};
        GetPixelSelection(&p[0], &p[1], &p[2], &p[3]);
        num("WOI", "g_bTopOdd", p[0] != 0);
        num("WOI", "g_bTopEven", p[1] != 0);
        num("WOI", "g_bBottomOdd", p[2] != 0);
        num("WOI", "g_bBottomEven", p[3] != 0);
        int32_t lines = 0;
        GetNumberOfLines(&lines);
        num("WOI", "g_uiNumberOfLines", lines);
    } else {
        int32_t x = 0, y = 0;
        uint32_t w = 0, h = 0;
        if (GetWindowOfInterest(&x, &y, &w, &h) != kUnsupported) {
            if (w == 0 || h == 0) x = S.X, y = S.Y, w = S.Width, h = S.Height;
            num("WOI", "g_dwXStart", x);
            num("WOI", "g_dwYStart", y);
            num("WOI", "g_dwXEnd", int64_t{x} + w - 1);
            num("WOI", "g_dwYEnd", int64_t{y} + h - 1);
        }
    }
    keyed("SENSOR", "g_dwIntegrationTime", [&](uint32_t* v) { return GetIntegrationTime(v); });
    keyed("SENSOR", "g_wSampleTime", [&](uint32_t* v) { return GetSampleTime(v); });
    keyed("SENSOR", "g_wClockTime", [&](uint32_t* v) { return GetClockTime(v); });
    keyed("SENSOR", "g_wResetTime", [&](uint32_t* v) { return GetResetTime(v); });
    keyed("SENSOR", "g_wAutoZeroTime", [&](uint32_t* v) { return GetAutoZeroTime(v); });
    keyed("SENSOR", "g_wShortWaitTime", [&](uint32_t* v) { return GetShortWaitTime(v); });
    auto flag = [&](const char* key, auto get, bool inverse = false) {
        uint32_t v = 0;
        if (get(&v) != kUnsupported) num("SENSOR", key, (v != 0) != inverse);
    };
    flag("g_bSkimEnabled", [&](uint32_t* v) { return GetSkimEnabled(v); });
    flag("g_bResetEnabled", [&](uint32_t* v) { return GetResetEnabled(v); });
    flag("g_bRefOutEnabled", [&](uint32_t* v) { return GetRefOutEnabled(v); });
    flag("g_bLineRepeatEnabled", [&](uint32_t* v) { return GetLineRepeatEnabled(v); });
    flag("g_bXdirReverted", [&](uint32_t* v) { return GetXInvert(v); }, true);
    flag("g_bYdirInverted", [&](uint32_t* v) { return GetYInvert(v); }, true);
    flag("g_bNonDestructiveReadoutEnabled", [&](uint32_t* v) { return GetNonDestructiveReadout(v); });
    flag("g_bMultipleReadoutsEnabled", [&](uint32_t* v) { return GetMultipleReadouts(v); });
    keyed("SENSOR", "g_bGainValue", [&](uint32_t* v) { return GetGain(v); });
    keyed("SENSOR", "g_bBandwidthValue", [&](uint32_t* v) { return GetBandwidth(v); });
    flag("invertimage", [&](uint32_t* v) { return GetImageInvert(v); });
    flag("g_bColumnBuffer", [&](uint32_t* v) { return GetColumnBuffer(v); });
    ZFPAReadOut* readout = Readout();
    // Bias and current as positions in the readout's tables, written only
    // when the camera's value is one of them.
    auto indexed = [&](const char* key, auto get, const int32_t* table, int32_t count) {
        uint32_t v = 0;
        if (get(&v) != 0) return;
        if (auto k = TableIndex(table, count, v)) num("SENSOR", key, *k);
    };
    indexed("g_bBiasValue", [&](uint32_t* v) { return GetBias(v); }, readout ? readout->GetBiasTable() : nullptr,
            readout ? readout->GetBiasCount() : 0);
    indexed("g_bCurrentValue", [&](uint32_t* v) { return GetCurrent(v); },
            readout ? readout->GetCurrentTable() : nullptr, readout ? readout->GetCurrentCount() : 0);
    keyed("SENSOR", "g_bPowerValue", [&](uint32_t* v) { return GetPower(v); });
    flag("g_bGCapEnabled", [&](uint32_t* v) { return GetLowGain(v); });
    flag("g_bITREnabled", [&](uint32_t* v) { return GetITR(v); });
    num("SENSOR", "g_dwCameraMode", S.ImageSource);
    if (ZFPAReadOutOEM* oem = OEMReadout(*this)) {
        uint32_t word = 0;
        if (oem->GetOEMCommandWord(&word) == 0) {
            char digits[40];
            text("SENSOR", "OEMCommandWordBits", NumberToText(word, 2, digits, sizeof digits));
        }
    }
    num("STARTUP", "g_bLoadLogicFlag", 0);
    text("STARTUP", "cclogicname", S.LogicPath);
    if (line) {
        uint32_t top = 0, bottom = 0;
        if (GetVrefTopBottom(&top, &bottom) != kUnsupported) {
            num("HOVRAK", "g_VrefTop", top);
            num("HOVRAK", "g_VrefBottom", bottom);
        }
        double gain = 0;
        if (GetGainCamera(&gain) != kUnsupported) num("HOVRAK", "g_usGain", static_cast<int64_t>(gain));
    }
    if (GetShutter(&a) != kUnsupported) {
        num("QUNO", "Shutter", a != 0);
        double gain = 0;
        if (QUNOGetGain(&gain) != kUnsupported) num("QUNO", "Gain", static_cast<int64_t>(gain * 10));
        keyed("QUNO", "EBAS", [&](uint32_t* v) { return QUNOGetEBAS(v); });
        keyed("QUNO", "FID", [&](uint32_t* v) { return QUNOGetFID(v); });
        keyed("QUNO", "Offset", [&](uint32_t* v) { return GetOffset(v); });
    }
    if (DRUMELGetUnityGain(&a) != kUnsupported) {
        const uint32_t unity = a;
        double gain = 0;
        if (GetGainCamera(&gain) != kUnsupported) num("DRUMEL", "g_usGain", static_cast<int64_t>(gain));
        keyed("DRUMEL", "g_usPrecharge", [&](uint32_t* v) { return DRUMELGetPrecharge(v); });
        keyed("DRUMEL", "g_wOffset", [&](uint32_t* v) { return GetOffset(v); });
        num("DRUMEL", "g_bUnityGain", unity != 0);
        uint32_t flash = 0;
        if (DRUMELGetFlash(&flash) != kUnsupported) num("DRUMEL", "g_bFlash", flash != 0);
    }
    ok = durable::ReplaceFile(f, settings.Text()) == 0 && ok;
    S.Trace.Trace("--- Settings saved");
    return ok ? 0 : ZC_ERR_WRITE;
}

uint32_t ZCameraImpl::LoadFromFile(const char* file) {
    // The window goes last, after the camera lock is left: setting it takes
    // the frame lock before the camera lock, as every frame copy does.
    std::unique_lock lock(cameraLock_);
    std::error_code ec;
    if (!file || !std::filesystem::is_regular_file(MapPath(file), ec)) return ZC_ERR_NOT_FOUND;
    const std::string f = MapPath(file);
    S.Trace.Trace("--- Loading settings file '%s' (cwd='%s')", file, std::filesystem::current_path(ec).c_str());
    auto num = [&](const char* section, const char* key, int32_t def) {
        return ReadProfileNumber(def, f, section, key);
    };
    const uint32_t product = S.Row().ProductId & 0xFFFF;
    uint32_t result = 0;
    // STARTUP: a logic only from ttb/ beside the settings file.
    if (num("STARTUP", "g_bLoadLogicFlag", 0) != 0) {
        const std::string name = ReadLogicName(f, S.LogicPath);
        if (auto accepted = AcceptedLogicName(name)) {
            const std::filesystem::path folder = std::filesystem::path(f).parent_path();
            const std::string path = (folder.empty() ? std::string(".") : folder.string()) + "/" + MapPath(*accepted);
            result = zcam::LoadLogic(S, path);
        } else {
            S.Trace.Trace("--- Logic file '%s' refused", name.c_str());
            result = ZC_ERR_NOT_FOUND;
        }
    }
    // COOLING
    uint32_t a = 0, b = 0, c = 0;
    S.TemperatureOffset = num("COOLING", "g_iOffsetTemp", S.TemperatureOffset);
    const uint32_t p = static_cast<uint32_t>(num("COOLING", "g_dwPPar", static_cast<int32_t>(S.P)));
    const uint32_t i = static_cast<uint32_t>(num("COOLING", "g_dwIPar", static_cast<int32_t>(S.I)));
    const uint32_t d = static_cast<uint32_t>(num("COOLING", "g_dwDPar", static_cast<int32_t>(S.D)));
    const uint32_t cool = static_cast<uint32_t>(num("COOLING", "g_dwCoolTemp", S.CoolingSetPoint));
    if (p != 0) SetPWM(0);
    if (product == 0x8500 || product == 0x8501) {
        SetCoolingTemperature(cool);
        SetPID(p, i, d);
    } else {
        SetPID(p, i, d);
        SetCoolingTemperature(cool);
    }
    // The fan is switched after the camera lock is left: it takes the
    // temperature lock, which the regulation holds while it takes the camera's.
    const bool fanSetting = !SelfRegulatingFan(product);
    const bool fanOn = num("COOLING", "g_bFanEnabled", S.Fan) != 0;
    // Camera
    device_->SetFrameRate(static_cast<uint32_t>(num("Camera", "FrameRate", 0)));
    // DAC
    const bool line = GetSelectedADC(&a) != kUnsupported || GetPixelSelection(&a, &b, &c, &c) != kUnsupported;
    if (line) {
        SetVDETCOM(static_cast<uint32_t>(num("DAC", "g_wVdetcomA", 4090)));
        SetVrefTopBottom(static_cast<uint32_t>(num("HOVRAK", "g_VrefTop", 3100)),
                         static_cast<uint32_t>(num("HOVRAK", "g_VrefBottom", 3100)));
    } else {
        const int32_t fixed = num("DAC", "g_wVdetcomB", kVdetcomFixedPart);
        SetVDETCOM(static_cast<uint16_t>(num("DAC", "g_wVdetcomA", 1050) + fixed));
    }
    SetADCVREF(static_cast<uint32_t>(num("DAC", "g_wADCVrefValue", 2250)));
    SetADCVIN(static_cast<uint32_t>(num("DAC", "g_wADCVinValue", 2650)));
    auto optional = [&](const char* section, const char* key, auto get, auto set) {
        uint32_t v = 0;
        if (get(&v) == kUnsupported) return;
        set(static_cast<uint32_t>(num(section, key, static_cast<int32_t>(v))));
    };
    optional("DAC", "g_wADCVrefValue16BitADC", [&](uint32_t* v) { return GetADCVREF16BitADC(v); },
             [&](uint32_t v) { SetADCVREF16BitADC(v); });
    optional("DAC", "g_wADCVinValue16BitADC", [&](uint32_t* v) { return GetADCVIN16BitADC(v); },
             [&](uint32_t v) { SetADCVIN16BitADC(v); });
    optional("DAC", "g_wADCVCommon16BitADC", [&](uint32_t* v) { return GetVCommon16BitADC(v); },
             [&](uint32_t v) { SetVCommon16BitADC(v); });
    optional("DAC", "SelectedADC", [&](uint32_t* v) { return GetSelectedADC(v); },
             [&](uint32_t v) { SetSelectedADC(v == 16 ? 16 : 12); });
    SetDualVDETCOM(static_cast<uint16_t>(num("DAC", "SensorVIN", 1950)),
                   static_cast<uint16_t>(num("DAC", "SensorVREF", 2000)));
    // SENSOR
    SetIntegrationTime(static_cast<uint32_t>(num("SENSOR", "g_dwIntegrationTime", product == 0x8121 ? 5 : 1000)));
    optional("SENSOR", "g_wSampleTime", [&](uint32_t* v) { return GetSampleTime(v); },
             [&](uint32_t v) { SetSampleTime(v); });
    optional("SENSOR", "g_wClockTime", [&](uint32_t* v) { return GetClockTime(v); },
             [&](uint32_t v) { SetClockTime(v); });
    optional("SENSOR", "g_wResetTime", [&](uint32_t* v) { return GetResetTime(v); },
             [&](uint32_t v) { SetResetTime(v); });
    optional("SENSOR", "g_wAutoZeroTime", [&](uint32_t* v) { return GetAutoZeroTime(v); },
             [&](uint32_t v) { SetAutoZeroTime(v); });
    optional("SENSOR", "g_wShortWaitTime", [&](uint32_t* v) { return GetShortWaitTime(v); },
             [&](uint32_t v) { SetShortWaitTime(v); });
    auto value = [&](const char* key, int32_t def) { return static_cast<uint32_t>(num("SENSOR", key, def)); };
    SetSkimEnabled(value("g_bSkimEnabled", 0));
    SetResetEnabled(value("g_bResetEnabled", 0));
    SetRefOutEnabled(value("g_bRefOutEnabled", 0));
    SetLineRepeatEnabled(value("g_bLineRepeatEnabled", 0));
    SetXInvert(value("g_bXdirReverted", 1) == 0);
    SetYInvert(value("g_bYdirInverted", 1) == 0);
    SetNonDestructiveReadout(value("g_bNonDestructiveReadoutEnabled", 0));
    SetMultipleReadouts(value("g_bMultipleReadoutsEnabled", 0));
    SetGain(value("g_bGainValue", 0));
    SetBandwidth(value("g_bBandwidthValue", 0));
    if (GetColumnBuffer(nullptr) == ZC_ERR_FAILED) SetColumnBuffer(value("g_bColumnBuffer", 1));
    // Bias and current come as positions in the readout's tables; a
    // position outside the table sets nothing.
    if (ZFPAReadOut* readout = Readout()) {
        const int32_t bias = num("SENSOR", "g_bBiasValue", 0);
        if (readout->GetBiasTable() && bias >= 0 && bias < readout->GetBiasCount())
            SetBias(static_cast<uint32_t>(readout->GetBiasTable()[bias]));
        const int32_t current = num("SENSOR", "g_bCurrentValue", 0);
        if (readout->GetCurrentTable() && current >= 0 && current < readout->GetCurrentCount())
            SetCurrent(static_cast<uint32_t>(readout->GetCurrentTable()[current]));
    }
    SetPower(value("g_bPowerValue", 0));
    SetLowGain(value("g_bGCapEnabled", 0) != 0);
    SetITR(value("g_bITREnabled", 0) != 0);
    SetImageSource(static_cast<int32_t>(value("g_dwCameraMode", 0)));
    SetImageInvert(value("invertimage", S.Row().HardwareInversion) != 0);
    if (ZFPAReadOutOEM* oem = OEMReadout(*this)) oem->SetOEMCommandWord(ReadOEMCommandWordBits(f));
    // GUI
    S.Shift = num("GUI", "g_bBitShift", S.BitsPerPixel - 8);
    if (GetShutter(&a) != kUnsupported) {
        SetShutter(num("QUNO", "Shutter", 0) != 0);
        double gain = 0;
        if (QUNOGetGain(&gain) != kUnsupported)
            QUNOSetGain(num("QUNO", "Gain", static_cast<int32_t>(gain * 10)) * 0.1);
        optional("QUNO", "EBAS", [&](uint32_t* v) { return QUNOGetEBAS(v); }, [&](uint32_t v) { QUNOSetEBAS(v); });
        optional("QUNO", "FID", [&](uint32_t* v) { return QUNOGetFID(v); }, [&](uint32_t v) { QUNOSetFID(v); });
        optional("QUNO", "Offset", [&](uint32_t* v) { return GetOffset(v); }, [&](uint32_t v) { SetOffset(v); });
    }
    // WOI
    int32_t x = S.X, y = S.Y;
    uint32_t w = S.Width, h = S.Height;
    if (line) {
        SetPixelSelection(num("WOI", "g_bTopOdd", 1) != 0, num("WOI", "g_bTopEven", 0) != 0,
                          num("WOI", "g_bBottomOdd", 0) != 0, num("WOI", "g_bBottomEven", 0) != 0);
        double gain = 0;
        if (GetGainCamera(&gain) != kUnsupported)
            SetGainCamera(num("HOVRAK", "g_usGain", static_cast<int32_t>(gain)));
        SetNumberOfLines(num("WOI", "g_uiNumberOfLines", 0));
    } else {
        const int32_t xs = num("WOI", "g_dwXStart", x), ys = num("WOI", "g_dwYStart", y);
        const int32_t xe = num("WOI", "g_dwXEnd", static_cast<int32_t>(xs + w - 1));
        const int32_t ye = num("WOI", "g_dwYEnd", static_cast<int32_t>(ys + h - 1));
        x = xs, y = ys;
        // (in unsigned words, as the window is passed on: an end far from
        // its start gives a size the device checks, never an overflow)
        w = static_cast<uint32_t>(xe) - static_cast<uint32_t>(xs) + 1;
        h = static_cast<uint32_t>(ye) - static_cast<uint32_t>(ys) + 1;
    }
    if (DRUMELGetUnityGain(&a) != kUnsupported) {
        double gain = 0;
        if (GetGainCamera(&gain) != kUnsupported)
            SetGainCamera(num("DRUMEL", "g_usGain", static_cast<int32_t>(gain)));
        optional("DRUMEL", "g_usPrecharge", [&](uint32_t* v) { return DRUMELGetPrecharge(v); },
                 [&](uint32_t v) { DRUMELSetPrecharge(v); });
        optional("DRUMEL", "g_wOffset", [&](uint32_t* v) { return GetOffset(v); }, [&](uint32_t v) { SetOffset(v); });
        DRUMELSetUnityGain(num("DRUMEL", "g_bUnityGain", 0) != 0);
        uint32_t flash = 0;
        if (DRUMELGetFlash(&flash) != kUnsupported) DRUMELSetFlash(num("DRUMEL", "g_bFlash", 0) != 0);
    }
    const bool window = !S.Row().ImageSourceSwitch && !line;
    lock.unlock();
    if (fanSetting) SetFan(fanOn);
    if (window) SetWindowOfInterest(x, y, w, h);
    S.Trace.Trace("--- Settings loaded");
    return result;
}

namespace {

bool IsLinkEntry(const wxZipEntry& entry) {
    return entry.IsMadeByUnix() && (entry.GetExternalAttributes() >> 16 & 0170000) == 0120000;
}

// Where an entry lands, or none when it is passed over: names outside
// settings/ and data/, folders, links, entries declaring more than an entry
// may bring, and targets that are links or lie in one.
std::optional<std::string> PackTarget(const wxZipEntry& entry) {
    auto target = AcceptedPackEntry(entry.GetInternalName().ToStdString());
    if (!target || entry.IsDir() || IsLinkEntry(entry) ||
        entry.GetSize() > static_cast<wxFileOffset>(kPackEntryLimit))
        return std::nullopt;
    std::error_code ec;
    const std::filesystem::path path(*target);
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)) ||
        std::filesystem::is_symlink(std::filesystem::symlink_status(path.parent_path(), ec)))
        return std::nullopt;
    return target;
}

// What the pack's taken entries declare all together, from its directory
// alone (no entry is inflated); none when the archive cannot be read.
std::optional<uint64_t> DeclaredTotal(const std::string& pack) {
    wxFFileInputStream file(wxString::FromUTF8(pack.c_str()));
    if (!file.IsOk()) return std::nullopt;
    wxZipInputStream zip(file);
    if (!zip.IsOk()) return std::nullopt;
    uint64_t total = 0;
    std::unique_ptr<wxZipEntry> entry;
    while (entry.reset(zip.GetNextEntry()), entry) {
        if (!PackTarget(*entry)) continue;
        if (entry->GetSize() < 0) return std::nullopt;
        total += static_cast<uint64_t>(entry->GetSize());
    }
    if (zip.GetLastError() == wxSTREAM_READ_ERROR) return std::nullopt;
    return total;
}

// Folders made for a pack's entries, removed again (when still empty) if the
// pack is refused.
class MadeFolders {
public:
    ~MadeFolders() {
        std::error_code ec;
        if (!keep_)
            for (auto it = made_.rbegin(); it != made_.rend(); ++it) std::filesystem::remove(*it, ec);
    }
    void Make(const std::filesystem::path& folder) {
        std::error_code ec;
        if (folder.empty() || std::filesystem::exists(std::filesystem::symlink_status(folder, ec))) return;
        Make(folder.parent_path());
        if (std::filesystem::create_directory(folder, ec)) made_.push_back(folder);
    }
    void Keep() { keep_ = true; }

private:
    std::vector<std::filesystem::path> made_;
    bool keep_ = false;
};

}  // namespace

bool ExtractCalibrationPack(const std::string& pack, ZTrace& trace) {
    wxLogNull quiet;  // a damaged pack is refused, not reported on the console
    const auto declared = DeclaredTotal(pack);
    if (!declared) {
        trace.Trace("--- Pack '%s' refused: not a readable archive", pack.c_str());
        return false;
    }
    if (*declared > kPackTotalLimit) {
        trace.Trace("--- Pack '%s' refused: its entries hold %llu bytes", pack.c_str(),
                    static_cast<unsigned long long>(*declared));
        return false;
    }
    wxFFileInputStream file(wxString::FromUTF8(pack.c_str()));
    wxZipInputStream zip(file);
    if (!file.IsOk() || !zip.IsOk()) return false;
    MadeFolders folders;
    std::vector<std::unique_ptr<durable::Replacement>> staged;
    uint64_t total = 0;
    auto refuse = [&](const std::string& name, const char* why) {
        trace.Trace("--- Pack entry '%s' refused: %s; nothing extracted", name.c_str(), why);
        return false;
    };
    std::unique_ptr<wxZipEntry> entry;
    while (entry.reset(zip.GetNextEntry()), entry) {
        const std::string name = entry->GetInternalName().ToStdString();
        const auto target = PackTarget(*entry);
        if (!target) {
            trace.Trace("--- Pack entry '%s' skipped", name.c_str());
            continue;
        }
        if (entry->GetSize() < 0) return refuse(name, "no size");
        const auto size = static_cast<uint64_t>(entry->GetSize());
        folders.Make(std::filesystem::path(*target).parent_path());
        auto out = std::make_unique<durable::Replacement>(*target);
        if (out->Error() != 0) return refuse(name, "no temporary file");
        std::ofstream temporary(out->TempPath(), std::ios::binary | std::ios::trunc);
        char buffer[65536];
        uint64_t read = 0;
        uLong crc = crc32(0, nullptr, 0);
        while (zip.CanRead()) {
            zip.Read(buffer, sizeof buffer);
            const size_t n = zip.LastRead();
            if (n == 0) break;
            read += n;
            // More than declared is a lying header; nothing past it is kept.
            if (read > size || total + read > kPackTotalLimit) return refuse(name, "more data than its header says");
            crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer), static_cast<uInt>(n));
            temporary.write(buffer, static_cast<std::streamsize>(n));
        }
        temporary.close();
        if (zip.GetLastError() == wxSTREAM_READ_ERROR) return refuse(name, "damaged data");
        if (read != size) return refuse(name, "less data than its header says");
        if (static_cast<uint32_t>(crc) != entry->GetCrc()) return refuse(name, "wrong CRC");
        if (!temporary) return refuse(name, "cannot be written");
        total += read;
        staged.push_back(std::move(out));
    }
    if (zip.GetLastError() == wxSTREAM_READ_ERROR) {
        trace.Trace("--- Pack '%s' refused: damaged archive", pack.c_str());
        return false;
    }
    folders.Keep();
    bool placed = true;
    for (auto& out : staged) placed = out->Commit() == 0 && placed;
    return placed;
}

uint32_t ZCameraImpl::ApplyCalibrationPack(const char* file, bool installCorrection) {
    if (!initialised_) return ZC_ERR_NOT_INITIALISED;
    // the correction the last pack brought goes before the new pack's files land
    if (softwareCorrectionId_ != 0) {
        RemImageFilter(softwareCorrectionId_);
        softwareCorrectionId_ = 0;
    }
    std::error_code ec;
    std::filesystem::create_directories("data", ec);
    std::filesystem::create_directories("settings", ec);
    if (!file || !std::filesystem::is_regular_file(MapPath(file), ec)) return ZC_ERR_NOT_FOUND;
    if (!ExtractCalibrationPack(MapPath(file), S.Trace)) return ZC_ERR_FAILED;
    char settings[64];
    std::snprintf(settings, sizeof settings, ".\\settings\\auto_%x.zcf", S.Row().ProductId & 0xFFFF);
    if (LoadFromFile(settings) != 0) return ZC_ERR_FAILED;
    if (installCorrection) softwareCorrectionId_ = static_cast<int32_t>(QueueSoftwareCorrection(this));
    return 0;
}

uint32_t ZCameraImpl::SetCalibrationPack(const char* file) { return ApplyCalibrationPack(file, false); }

uint32_t ZCameraImpl::LoadCalibrationPack(const char* file) { return ApplyCalibrationPack(file, true); }

}  // namespace zcam
