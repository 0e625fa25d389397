// The camera object's settings files and calibration packs. A file is
// applied setting by setting through the camera's own setters, so that a
// file of one family can be applied to another: what the camera does not
// support is passed over, and a setter that fails leaves the rest going.
#include "zcamera/files/ZSettingsFile.h"

#include <algorithm>
#include <array>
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

namespace {

// What the rows of the settings table see while a file is saved.
struct Saving {
    ZCameraImpl& Camera;
    bool Line;  // the line-scan family: pixel selection in place of a window
};

// What the rows see while a file is loaded; the fan and the window are kept
// here and applied after the camera lock is left.
struct Loading {
    ZCameraImpl& Camera;
    const std::string& File;
    uint32_t Product;
    bool Line;
    uint32_t Result = 0;
    std::optional<bool> Fan;
    struct Rect {
        int32_t X, Y;
        uint32_t Width, Height;
    };
    std::optional<Rect> Window;

    int32_t Num(const char* section, const char* key, int32_t def) const {
        return ReadProfileNumber(def, File, section, key);
    }
};

struct Field;
using SaveStep = std::optional<std::string> (*)(Saving&);
using LoadStep = void (*)(Loading&, const Field&);

// One key of a settings file. The table lists the keys in the order a save
// writes them; a load applies them in the order of LoadAt, which differs
// (the cooling regulation before the fan, the window after the sensor).
struct Field {
    const char* Section;
    const char* Key;
    // The value a save writes, none when its condition does not hold;
    // no step for a key never written.
    SaveStep Save;
    // The place of this key's step in a load, counted from 1; 0 for a key
    // not read, or read by the step of another key that sets both at once.
    int LoadAt;
    LoadStep Load;

    int32_t Num(const Loading& c, int32_t def) const { return c.Num(Section, Key, def); }
};

std::optional<std::string> Number(int64_t value) { return NumberText(static_cast<int32_t>(value)); }

template <class T>
bool Supported(T answer) {
    return answer != kUnsupported;
}

// A number the camera answers, written when the camera supports it.
template <auto Get>
std::optional<std::string> SaveValue(Saving& c) {
    uint32_t v = 0;
    if (!Supported((c.Camera.*Get)(&v))) return std::nullopt;
    return Number(v);
}

// A switch the camera answers, written as 0/1 (or its inverse).
template <auto Get, bool Inverse = false>
std::optional<std::string> SaveFlag(Saving& c) {
    uint32_t v = 0;
    if (!Supported((c.Camera.*Get)(&v))) return std::nullopt;
    return Number((v != 0) != Inverse);
}

// A number set as the file has it, or the default.
template <auto Set, int32_t Def>
void LoadValue(Loading& c, const Field& f) {
    (c.Camera.*Set)(static_cast<uint32_t>(f.Num(c, Def)));
}

// A switch set on when the file's value is not 0.
template <auto Set, int32_t Def>
void LoadFlag(Loading& c, const Field& f) {
    (c.Camera.*Set)(f.Num(c, Def) != 0);
}

// A setting only some cameras have: set only when supported, defaulting to
// what the camera has now.
template <auto Get, auto Set>
void LoadSupported(Loading& c, const Field& f) {
    uint32_t v = 0;
    if (!Supported((c.Camera.*Get)(&v))) return;
    (c.Camera.*Set)(static_cast<uint32_t>(f.Num(c, static_cast<int32_t>(v))));
}

bool HasShutter(ZCameraImpl& camera) {
    uint32_t v = 0;
    return Supported(camera.GetShutter(&v));
}

bool HasUnityGain(ZCameraImpl& camera) {
    uint32_t v = 0;
    return Supported(camera.DRUMELGetUnityGain(&v));
}

std::optional<std::string> SavePID(Saving& c, int part) {
    uint32_t pid[3] = {c.Camera.S.P, c.Camera.S.I, c.Camera.S.D};
    if (!Supported(c.Camera.GetPID(&pid[0], &pid[1], &pid[2]))) return std::nullopt;
    return Number(pid[part]);
}

std::optional<std::string> SaveVdetcom(Saving& c, bool fixedPart) {
    uint32_t v = 0;
    if (!Supported(c.Camera.GetVDETCOM(&v))) return std::nullopt;
    const int32_t fixed = c.Line ? 0 : kVdetcomFixedPart;
    return Number(fixedPart ? int64_t{fixed} : int64_t{v} - fixed);
}

std::optional<std::string> SaveDualVdetcom(Saving& c, bool second) {
    uint16_t vin = 0, vref = 0;
    if (!Supported(c.Camera.GetDualVDETCOM(&vin, &vref))) return std::nullopt;
    return Number(second ? vref : vin);
}

std::optional<std::string> SavePixel(Saving& c, int which) {
    if (!c.Line) return std::nullopt;
    uint32_t p[4] = {};
    c.Camera.GetPixelSelection(&p[0], &p[1], &p[2], &p[3]);
    return Number(p[which] != 0);
}

// The window as first and last column and row; a window not yet set is
// written as the one the camera keeps.
std::optional<std::string> SaveWindow(Saving& c, int which) {
    if (c.Line) return std::nullopt;
    int32_t x = 0, y = 0;
    uint32_t w = 0, h = 0;
    if (!Supported(c.Camera.GetWindowOfInterest(&x, &y, &w, &h))) return std::nullopt;
    const ZCameraState& s = c.Camera.S;
    if (w == 0 || h == 0) x = s.X, y = s.Y, w = s.Width, h = s.Height;
    const int64_t edges[4] = {x, y, int64_t{x} + w - 1, int64_t{y} + h - 1};
    return Number(edges[which]);
}

// Bias and current as positions in the readout's tables, written only when
// the camera's value is one of them.
template <auto Get, auto Table, auto Count>
std::optional<std::string> SaveIndexed(Saving& c) {
    ZFPAReadOut* readout = c.Camera.Readout();
    uint32_t v = 0;
    if ((c.Camera.*Get)(&v) != 0) return std::nullopt;
    const auto k = readout ? TableIndex((readout->*Table)(), (readout->*Count)(), v) : std::nullopt;
    return k ? Number(*k) : std::nullopt;
}

// A position outside the table sets nothing.
template <auto Set, auto Table, auto Count>
void LoadIndexed(Loading& c, const Field& f) {
    ZFPAReadOut* readout = c.Camera.Readout();
    if (!readout) return;
    const int32_t k = f.Num(c, 0);
    const int32_t* table = (readout->*Table)();
    if (table && k >= 0 && k < (readout->*Count)()) (c.Camera.*Set)(static_cast<uint32_t>(table[k]));
}

std::optional<std::string> SaveCameraGain(Saving& c) {
    double gain = 0;
    if (!Supported(c.Camera.GetGainCamera(&gain))) return std::nullopt;
    return Number(static_cast<int64_t>(gain));
}

void LoadCameraGain(Loading& c, const Field& f) {
    double gain = 0;
    if (Supported(c.Camera.GetGainCamera(&gain))) c.Camera.SetGainCamera(f.Num(c, static_cast<int32_t>(gain)));
}

// STARTUP: a logic only from ttb/ beside the settings file.
void LoadLogicFile(Loading& c, const Field& f) {
    if (f.Num(c, 0) == 0) return;
    ZCameraState& s = c.Camera.S;
    const std::string name = ReadLogicName(c.File, s.LogicPath);
    if (auto accepted = AcceptedLogicName(name)) {
        const std::filesystem::path folder = std::filesystem::path(c.File).parent_path();
        const std::string path = (folder.empty() ? std::string(".") : folder.string()) + "/" + MapPath(*accepted);
        c.Result = zcam::LoadLogic(s, path);
    } else {
        s.Trace.Trace("--- Logic file '%s' refused", name.c_str());
        c.Result = ZC_ERR_NOT_FOUND;
    }
}

// The regulation: P, I and D together, with the set point before them on
// the two models that need it so.
void LoadCooling(Loading& c, const Field&) {
    ZCameraState& s = c.Camera.S;
    const uint32_t p = static_cast<uint32_t>(c.Num("COOLING", "g_dwPPar", static_cast<int32_t>(s.P)));
    const uint32_t i = static_cast<uint32_t>(c.Num("COOLING", "g_dwIPar", static_cast<int32_t>(s.I)));
    const uint32_t d = static_cast<uint32_t>(c.Num("COOLING", "g_dwDPar", static_cast<int32_t>(s.D)));
    const uint32_t cool = static_cast<uint32_t>(c.Num("COOLING", "g_dwCoolTemp", s.CoolingSetPoint));
    if (p != 0) c.Camera.SetPWM(0);
    if (c.Product == 0x8500 || c.Product == 0x8501) {
        c.Camera.SetCoolingTemperature(cool);
        c.Camera.SetPID(p, i, d);
    } else {
        c.Camera.SetPID(p, i, d);
        c.Camera.SetCoolingTemperature(cool);
    }
}

// Area sensors keep a fixed part of VDETCOM; the line-scan family has the
// whole value and its two references beside it.
void LoadVdetcom(Loading& c, const Field&) {
    if (c.Line) {
        c.Camera.SetVDETCOM(static_cast<uint32_t>(c.Num("DAC", "g_wVdetcomA", 4090)));
        c.Camera.SetVrefTopBottom(static_cast<uint32_t>(c.Num("HOVRAK", "g_VrefTop", 3100)),
                                  static_cast<uint32_t>(c.Num("HOVRAK", "g_VrefBottom", 3100)));
    } else {
        const int32_t fixed = c.Num("DAC", "g_wVdetcomB", kVdetcomFixedPart);
        c.Camera.SetVDETCOM(static_cast<uint16_t>(c.Num("DAC", "g_wVdetcomA", 1050) + fixed));
    }
}

void LoadWindow(Loading& c, const Field&) {
    if (c.Line) return;
    const ZCameraState& s = c.Camera.S;
    const int32_t xs = c.Num("WOI", "g_dwXStart", s.X), ys = c.Num("WOI", "g_dwYStart", s.Y);
    const int32_t xe = c.Num("WOI", "g_dwXEnd", static_cast<int32_t>(xs + s.Width - 1));
    const int32_t ye = c.Num("WOI", "g_dwYEnd", static_cast<int32_t>(ys + s.Height - 1));
    // (in unsigned words, as the window is passed on: an end far from its
    // start gives a size the device checks, never an overflow)
    c.Window = Loading::Rect{xs, ys, static_cast<uint32_t>(xe) - static_cast<uint32_t>(xs) + 1,
                               static_cast<uint32_t>(ye) - static_cast<uint32_t>(ys) + 1};
}

using Cam = ZCameraImpl;
using Out = ZFPAReadOut;

constexpr Field kFields[] = {
    {"Z-Camera", "CameraPID",
     [](Saving& c) { return Number(c.Camera.S.Row().ProductId & 0xFFFF); }, 0, nullptr},
    {"Z-Camera", "CameraName",
     [](Saving& c) { return std::optional<std::string>(c.Camera.S.Row().ModelName); }, 0, nullptr},
    {"Camera", "FrameRate",
     [](Saving& c) {
         uint32_t v = 0;
         return c.Camera.Device()->GetFrameRate(&v) == 0 ? Number(v) : std::nullopt;
     },
     5, [](Loading& c, const Field& f) { c.Camera.Device()->SetFrameRate(static_cast<uint32_t>(f.Num(c, 0))); }},
    {"COOLING", "g_iOffsetTemp",
     [](Saving& c) { return Number(c.Camera.S.TemperatureOffset); },
     2, [](Loading& c, const Field& f) { c.Camera.S.TemperatureOffset = f.Num(c, c.Camera.S.TemperatureOffset); }},
    // Switched after the camera lock is left: the fan takes the temperature
    // lock, which the regulation holds while it takes the camera's.
    {"COOLING", "g_bFanEnabled", SaveFlag<&Cam::GetFan>,
     4, [](Loading& c, const Field& f) {
         const bool on = f.Num(c, c.Camera.S.Fan) != 0;
         if (!SelfRegulatingFan(c.Product)) c.Fan = on;
     }},
    {"COOLING", "g_dwPPar", [](Saving& c) { return SavePID(c, 0); }, 3, LoadCooling},
    {"COOLING", "g_dwIPar", [](Saving& c) { return SavePID(c, 1); }, 0, nullptr},
    {"COOLING", "g_dwDPar", [](Saving& c) { return SavePID(c, 2); }, 0, nullptr},
    {"COOLING", "g_dwCoolTemp",
     [](Saving& c) {
         uint32_t v = c.Camera.S.CoolingSetPoint;
         return Supported(c.Camera.GetCoolingTemperature(&v)) ? Number(v) : std::nullopt;
     }, 0, nullptr},
    {"DAC", "g_wVdetcomB", [](Saving& c) { return SaveVdetcom(c, true); }, 0, nullptr},
    {"DAC", "g_wVdetcomA", [](Saving& c) { return SaveVdetcom(c, false); }, 6, LoadVdetcom},
    {"DAC", "g_wADCVrefValue", SaveValue<&Cam::GetADCVREF>, 7, LoadValue<&Cam::SetADCVREF, 2250>},
    {"DAC", "g_wADCVinValue", SaveValue<&Cam::GetADCVIN>, 8, LoadValue<&Cam::SetADCVIN, 2650>},
    {"DAC", "g_wADCVrefValue16BitADC", SaveValue<&Cam::GetADCVREF16BitADC>,
     9, LoadSupported<&Cam::GetADCVREF16BitADC, &Cam::SetADCVREF16BitADC>},
    {"DAC", "g_wADCVinValue16BitADC", SaveValue<&Cam::GetADCVIN16BitADC>,
     10, LoadSupported<&Cam::GetADCVIN16BitADC, &Cam::SetADCVIN16BitADC>},
    {"DAC", "g_wADCVCommon16BitADC", SaveValue<&Cam::GetVCommon16BitADC>,
     11, LoadSupported<&Cam::GetVCommon16BitADC, &Cam::SetVCommon16BitADC>},
    {"DAC", "SelectedADC",
     [](Saving& c) {
         uint32_t v = 0;
         return Supported(c.Camera.GetSelectedADC(&v)) ? Number(v == 16 ? 16 : 12) : std::nullopt;
     },
     12, [](Loading& c, const Field& f) {
         uint32_t v = 0;
         if (!Supported(c.Camera.GetSelectedADC(&v))) return;
         c.Camera.SetSelectedADC(f.Num(c, static_cast<int32_t>(v)) == 16 ? 16 : 12);
     }},
    {"DAC", "SensorVIN", [](Saving& c) { return SaveDualVdetcom(c, false); },
     13, [](Loading& c, const Field&) {
         c.Camera.SetDualVDETCOM(static_cast<uint16_t>(c.Num("DAC", "SensorVIN", 1950)),
                                 static_cast<uint16_t>(c.Num("DAC", "SensorVREF", 2000)));
     }},
    {"DAC", "SensorVREF", [](Saving& c) { return SaveDualVdetcom(c, true); }, 0, nullptr},
    {"WOI", "g_bTopOdd", [](Saving& c) { return SavePixel(c, 0); },
     45, [](Loading& c, const Field&) {
         if (!c.Line) return;
         c.Camera.SetPixelSelection(c.Num("WOI", "g_bTopOdd", 1) != 0, c.Num("WOI", "g_bTopEven", 0) != 0,
                                    c.Num("WOI", "g_bBottomOdd", 0) != 0, c.Num("WOI", "g_bBottomEven", 0) != 0);
     }},
    {"WOI", "g_bTopEven", [](Saving& c) { return SavePixel(c, 1); }, 0, nullptr},
    {"WOI", "g_bBottomOdd", [](Saving& c) { return SavePixel(c, 2); }, 0, nullptr},
    {"WOI", "g_bBottomEven", [](Saving& c) { return SavePixel(c, 3); }, 0, nullptr},
    {"WOI", "g_uiNumberOfLines",
     [](Saving& c) {
         int32_t lines = 0;
         if (!c.Line) return std::optional<std::string>();
         c.Camera.GetNumberOfLines(&lines);
         return Number(lines);
     },
     47, [](Loading& c, const Field& f) { if (c.Line) c.Camera.SetNumberOfLines(f.Num(c, 0)); }},
    {"WOI", "g_dwXStart", [](Saving& c) { return SaveWindow(c, 0); }, 48, LoadWindow},
    {"WOI", "g_dwYStart", [](Saving& c) { return SaveWindow(c, 1); }, 0, nullptr},
    {"WOI", "g_dwXEnd", [](Saving& c) { return SaveWindow(c, 2); }, 0, nullptr},
    {"WOI", "g_dwYEnd", [](Saving& c) { return SaveWindow(c, 3); }, 0, nullptr},
    {"SENSOR", "g_dwIntegrationTime", SaveValue<&Cam::GetIntegrationTime>,
     14, [](Loading& c, const Field& f) {
         c.Camera.SetIntegrationTime(static_cast<uint32_t>(f.Num(c, c.Product == 0x8121 ? 5 : 1000)));
     }},
    {"SENSOR", "g_wSampleTime", SaveValue<&Cam::GetSampleTime>,
     15, LoadSupported<&Cam::GetSampleTime, &Cam::SetSampleTime>},
    {"SENSOR", "g_wClockTime", SaveValue<&Cam::GetClockTime>,
     16, LoadSupported<&Cam::GetClockTime, &Cam::SetClockTime>},
    {"SENSOR", "g_wResetTime", SaveValue<&Cam::GetResetTime>,
     17, LoadSupported<&Cam::GetResetTime, &Cam::SetResetTime>},
    {"SENSOR", "g_wAutoZeroTime", SaveValue<&Cam::GetAutoZeroTime>,
     18, LoadSupported<&Cam::GetAutoZeroTime, &Cam::SetAutoZeroTime>},
    {"SENSOR", "g_wShortWaitTime", SaveValue<&Cam::GetShortWaitTime>,
     19, LoadSupported<&Cam::GetShortWaitTime, &Cam::SetShortWaitTime>},
    {"SENSOR", "g_bSkimEnabled", SaveFlag<&Cam::GetSkimEnabled>, 20, LoadValue<&Cam::SetSkimEnabled, 0>},
    {"SENSOR", "g_bResetEnabled", SaveFlag<&Cam::GetResetEnabled>, 21, LoadValue<&Cam::SetResetEnabled, 0>},
    {"SENSOR", "g_bRefOutEnabled", SaveFlag<&Cam::GetRefOutEnabled>, 22, LoadValue<&Cam::SetRefOutEnabled, 0>},
    {"SENSOR", "g_bLineRepeatEnabled", SaveFlag<&Cam::GetLineRepeatEnabled>,
     23, LoadValue<&Cam::SetLineRepeatEnabled, 0>},
    // The file keeps the inverse of the invert flags.
    {"SENSOR", "g_bXdirReverted", SaveFlag<&Cam::GetXInvert, true>,
     24, [](Loading& c, const Field& f) { c.Camera.SetXInvert(f.Num(c, 1) == 0); }},
    {"SENSOR", "g_bYdirInverted", SaveFlag<&Cam::GetYInvert, true>,
     25, [](Loading& c, const Field& f) { c.Camera.SetYInvert(f.Num(c, 1) == 0); }},
    {"SENSOR", "g_bNonDestructiveReadoutEnabled", SaveFlag<&Cam::GetNonDestructiveReadout>,
     26, LoadValue<&Cam::SetNonDestructiveReadout, 0>},
    {"SENSOR", "g_bMultipleReadoutsEnabled", SaveFlag<&Cam::GetMultipleReadouts>,
     27, LoadValue<&Cam::SetMultipleReadouts, 0>},
    {"SENSOR", "g_bGainValue", SaveValue<&Cam::GetGain>, 28, LoadValue<&Cam::SetGain, 0>},
    {"SENSOR", "g_bBandwidthValue", SaveValue<&Cam::GetBandwidth>, 29, LoadValue<&Cam::SetBandwidth, 0>},
    {"SENSOR", "invertimage", SaveFlag<&Cam::GetImageInvert>,
     37, [](Loading& c, const Field& f) {
         c.Camera.SetImageInvert(f.Num(c, c.Camera.S.Row().HardwareInversion) != 0);
     }},
    {"SENSOR", "g_bColumnBuffer", SaveFlag<&Cam::GetColumnBuffer>,
     30, [](Loading& c, const Field& f) {
         if (c.Camera.GetColumnBuffer(nullptr) == ZC_ERR_FAILED)
             c.Camera.SetColumnBuffer(static_cast<uint32_t>(f.Num(c, 1)));
     }},
    {"SENSOR", "g_bBiasValue", SaveIndexed<&Cam::GetBias, &Out::GetBiasTable, &Out::GetBiasCount>,
     31, LoadIndexed<&Cam::SetBias, &Out::GetBiasTable, &Out::GetBiasCount>},
    {"SENSOR", "g_bCurrentValue", SaveIndexed<&Cam::GetCurrent, &Out::GetCurrentTable, &Out::GetCurrentCount>,
     32, LoadIndexed<&Cam::SetCurrent, &Out::GetCurrentTable, &Out::GetCurrentCount>},
    {"SENSOR", "g_bPowerValue", SaveValue<&Cam::GetPower>, 33, LoadValue<&Cam::SetPower, 0>},
    {"SENSOR", "g_bGCapEnabled", SaveFlag<&Cam::GetLowGain>, 34, LoadFlag<&Cam::SetLowGain, 0>},
    {"SENSOR", "g_bITREnabled", SaveFlag<&Cam::GetITR>, 35, LoadFlag<&Cam::SetITR, 0>},
    {"SENSOR", "g_dwCameraMode",
     [](Saving& c) { return Number(c.Camera.S.ImageSource); },
     36, [](Loading& c, const Field& f) { c.Camera.SetImageSource(f.Num(c, 0)); }},
    // The readout's whole command word, as binary digits.
    {"SENSOR", "OEMCommandWordBits",
     [](Saving& c) {
         uint32_t word = 0;
         ZFPAReadOutOEM* oem = OEMReadout(c.Camera);
         if (!oem || oem->GetOEMCommandWord(&word) != 0) return std::optional<std::string>();
         char digits[40];
         return std::optional<std::string>(NumberToText(word, 2, digits, sizeof digits));
     },
     38, [](Loading& c, const Field&) {
         if (ZFPAReadOutOEM* oem = OEMReadout(c.Camera)) oem->SetOEMCommandWord(ReadOEMCommandWordBits(c.File));
     }},
    {"STARTUP", "g_bLoadLogicFlag", [](Saving&) { return Number(0); }, 1, LoadLogicFile},
    {"STARTUP", "cclogicname", [](Saving& c) { return std::optional<std::string>(c.Camera.S.LogicPath); }, 0, nullptr},
    {"HOVRAK", "g_VrefTop",
     [](Saving& c) {
         uint32_t top = 0, bottom = 0;
         return c.Line && Supported(c.Camera.GetVrefTopBottom(&top, &bottom)) ? Number(top) : std::nullopt;
     }, 0, nullptr},
    {"HOVRAK", "g_VrefBottom",
     [](Saving& c) {
         uint32_t top = 0, bottom = 0;
         return c.Line && Supported(c.Camera.GetVrefTopBottom(&top, &bottom)) ? Number(bottom) : std::nullopt;
     }, 0, nullptr},
    {"HOVRAK", "g_usGain",
     [](Saving& c) { return c.Line ? SaveCameraGain(c) : std::nullopt; },
     46, [](Loading& c, const Field& f) { if (c.Line) LoadCameraGain(c, f); }},
    {"QUNO", "Shutter",
     [](Saving& c) {
         uint32_t v = 0;
         return Supported(c.Camera.GetShutter(&v)) ? Number(v != 0) : std::nullopt;
     },
     40, [](Loading& c, const Field& f) { if (HasShutter(c.Camera)) c.Camera.SetShutter(f.Num(c, 0) != 0); }},
    // The gain in tenths.
    {"QUNO", "Gain",
     [](Saving& c) {
         double gain = 0;
         if (!HasShutter(c.Camera) || !Supported(c.Camera.QUNOGetGain(&gain))) return std::optional<std::string>();
         return Number(static_cast<int64_t>(gain * 10));
     },
     41, [](Loading& c, const Field& f) {
         double gain = 0;
         if (HasShutter(c.Camera) && Supported(c.Camera.QUNOGetGain(&gain)))
             c.Camera.QUNOSetGain(f.Num(c, static_cast<int32_t>(gain * 10)) * 0.1);
     }},
    {"QUNO", "EBAS",
     [](Saving& c) { return HasShutter(c.Camera) ? SaveValue<&Cam::QUNOGetEBAS>(c) : std::nullopt; },
     42, [](Loading& c, const Field& f) {
         if (HasShutter(c.Camera)) LoadSupported<&Cam::QUNOGetEBAS, &Cam::QUNOSetEBAS>(c, f);
     }},
    {"QUNO", "FID",
     [](Saving& c) { return HasShutter(c.Camera) ? SaveValue<&Cam::QUNOGetFID>(c) : std::nullopt; },
     43, [](Loading& c, const Field& f) {
         if (HasShutter(c.Camera)) LoadSupported<&Cam::QUNOGetFID, &Cam::QUNOSetFID>(c, f);
     }},
    {"QUNO", "Offset",
     [](Saving& c) { return HasShutter(c.Camera) ? SaveValue<&Cam::GetOffset>(c) : std::nullopt; },
     44, [](Loading& c, const Field& f) {
         if (HasShutter(c.Camera)) LoadSupported<&Cam::GetOffset, &Cam::SetOffset>(c, f);
     }},
    {"DRUMEL", "g_usGain",
     [](Saving& c) { return HasUnityGain(c.Camera) ? SaveCameraGain(c) : std::nullopt; },
     49, [](Loading& c, const Field& f) { if (HasUnityGain(c.Camera)) LoadCameraGain(c, f); }},
    {"DRUMEL", "g_usPrecharge",
     [](Saving& c) { return HasUnityGain(c.Camera) ? SaveValue<&Cam::DRUMELGetPrecharge>(c) : std::nullopt; },
     50, [](Loading& c, const Field& f) {
         if (HasUnityGain(c.Camera)) LoadSupported<&Cam::DRUMELGetPrecharge, &Cam::DRUMELSetPrecharge>(c, f);
     }},
    {"DRUMEL", "g_wOffset",
     [](Saving& c) { return HasUnityGain(c.Camera) ? SaveValue<&Cam::GetOffset>(c) : std::nullopt; },
     51, [](Loading& c, const Field& f) {
         if (HasUnityGain(c.Camera)) LoadSupported<&Cam::GetOffset, &Cam::SetOffset>(c, f);
     }},
    {"DRUMEL", "g_bUnityGain", SaveFlag<&Cam::DRUMELGetUnityGain>,
     52, [](Loading& c, const Field& f) {
         if (HasUnityGain(c.Camera)) c.Camera.DRUMELSetUnityGain(f.Num(c, 0) != 0);
     }},
    {"DRUMEL", "g_bFlash",
     [](Saving& c) { return HasUnityGain(c.Camera) ? SaveFlag<&Cam::DRUMELGetFlash>(c) : std::nullopt; },
     53, [](Loading& c, const Field& f) {
         uint32_t flash = 0;
         if (HasUnityGain(c.Camera) && Supported(c.Camera.DRUMELGetFlash(&flash)))
             c.Camera.DRUMELSetFlash(f.Num(c, 0) != 0);
     }},
    // The display's bit shift: read, never written.
    {"GUI", "g_bBitShift", nullptr,
     39, [](Loading& c, const Field& f) { c.Camera.S.Shift = f.Num(c, c.Camera.S.BitsPerPixel - 8); }},
};

constexpr size_t kFieldCount = std::size(kFields);

// The rows with a load step, in the order a load takes them.
constexpr auto kLoadOrder = [] {
    std::array<size_t, kFieldCount> order{};
    size_t n = 0;
    for (int at = 1; at <= static_cast<int>(kFieldCount); ++at)
        for (size_t k = 0; k < kFieldCount; ++k)
            if (kFields[k].LoadAt == at) order[n++] = k;
    return std::pair{order, n};
}();

// Each step has its own place and the places run 1, 2, 3, ... without a
// gap. (Whether a row with a place has a step is not asked here: comparing
// a function's address with null is no constant expression under the
// sanitizers. The load passes over a place without a step.)
constexpr bool LoadPlacesAreSound() {
    int steps = 0;
    for (const Field& f : kFields) {
        if (f.LoadAt < 0) return false;
        if (f.LoadAt != 0) ++steps;
        for (const Field& g : kFields)
            if (&f != &g && f.LoadAt != 0 && f.LoadAt == g.LoadAt) return false;
    }
    for (int at = 1; at <= steps; ++at) {
        bool found = false;
        for (const Field& f : kFields) found = found || f.LoadAt == at;
        if (!found) return false;
    }
    return kLoadOrder.second == static_cast<size_t>(steps);
}
static_assert(LoadPlacesAreSound());

bool IsLineScan(ZCameraImpl& camera) {
    uint32_t a = 0, b = 0, c = 0;
    return Supported(camera.GetSelectedADC(&a)) || Supported(camera.GetPixelSelection(&a, &b, &c, &c));
}

}  // namespace

uint32_t ZCameraImpl::SaveToFile(const char* file) {
    if (!file) return ZC_ERR_WRITE;
    const std::string f = MapPath(file);
    S.Trace.Trace("--- Saving settings to '%s'", file);
    // The whole file is made first and then replaces the old one in one
    // step: a crash or a kill meanwhile leaves the old file, never a part.
    SettingsText settings;
    bool ok = true;
    Saving saving{*this, IsLineScan(*this)};
    for (const Field& field : kFields)
        if (field.Save)
            if (auto value = field.Save(saving)) ok = settings.Set(field.Section, field.Key, *value) && ok;
    ok = durable::ReplaceFile(f, settings.Text()) == 0 && ok;
    S.Trace.Trace("--- Settings saved");
    return ok ? 0 : ZC_ERR_WRITE;
}

uint32_t ZCameraImpl::LoadFromFile(const char* file) {
    std::unique_lock lock(cameraLock_);
    std::error_code ec;
    if (!file || !std::filesystem::is_regular_file(MapPath(file), ec)) return ZC_ERR_NOT_FOUND;
    const std::string f = MapPath(file);
    S.Trace.Trace("--- Loading settings file '%s' (cwd='%s')", file, std::filesystem::current_path(ec).c_str());
    Loading loading{*this, f, S.Row().ProductId & 0xFFFF, IsLineScan(*this), 0, std::nullopt, std::nullopt};
    for (size_t k = 0; k < kLoadOrder.second; ++k) {
        const Field& field = kFields[kLoadOrder.first[k]];
        if (field.Load) field.Load(loading, field);
    }
    // The window too goes after the camera lock is left: setting it takes the
    // frame lock before the camera lock, as every frame copy does. A model
    // that switches its image source keeps its window.
    const bool window = !S.Row().ImageSourceSwitch && loading.Window;
    lock.unlock();
    if (loading.Fan) SetFan(*loading.Fan);
    if (window) {
        const Loading::Rect& r = *loading.Window;
        SetWindowOfInterest(r.X, r.Y, r.Width, r.Height);
    }
    S.Trace.Trace("--- Settings loaded");
    return loading.Result;
}

namespace {

bool IsLinkEntry(const wxZipEntry& entry) {
    return entry.IsMadeByUnix() && (entry.GetExternalAttributes() >> 16 & 0170000) == 0120000;
}

// True when the relative path, or any folder on the way to it from the
// working folder, is a symbolic link.
bool PassesALink(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path step;
    for (const auto& part : path) {
        step /= part;
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(step, ec))) return true;
    }
    return false;
}

// Where an entry lands, or none when it is passed over: names outside
// settings/ and data/, folders, links, entries declaring more than an entry
// may bring, and targets that are links or lie below one.
std::optional<std::string> PackTarget(const wxZipEntry& entry) {
    auto target = AcceptedPackEntry(entry.GetInternalName().ToStdString());
    if (!target || entry.IsDir() || IsLinkEntry(entry) ||
        entry.GetSize() > static_cast<wxFileOffset>(kPackEntryLimit) || PassesALink(*target))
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
