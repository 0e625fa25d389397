/*
 * Turns a scenario text into a Scenario, one line at a time. ReadScenario trims and splits a line
 * and hands key and value to SetDevice, which stores them in the section opened last and passes a
 * camera's own keys on to SetCamera. The setters answer true once both key and value are
 * understood; a false ends the reading with an error, so the caller gets a whole scenario or none.
 */
#include "Scenario.h"

#include <charconv>
#include <sstream>

#include "SmallFile.h"

namespace sim::zcam {

namespace {

std::string Trim(const std::string& s) {
    const char* blanks = " \t\r\n";
    size_t a = s.find_first_not_of(blanks);
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(blanks) - a + 1);
}

// The number must fill the whole text and fit a long: "0x1F" gives 31, while "12a", an empty text
// or an overflow is refused.
bool ParseInt(const std::string& text, long& out) {
    std::string t = Trim(text);
    int base = 10;
    size_t skip = 0;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        skip = 2;
    }
    const char* first = t.data() + skip;
    const char* last = t.data() + t.size();
    auto r = std::from_chars(first, last, out, base);
    return r.ec == std::errc() && r.ptr == last && first != last;
}

bool ParseDouble(const std::string& text, double& out) {
    std::istringstream in(Trim(text));
    // The classic locale keeps the decimal point a dot, whatever the program's global locale is.
    in.imbue(std::locale::classic());
    in >> out;
    // Reaching the end proves that nothing follows the number; "1.5x" stops before the x and
    // fails. Trimming first keeps trailing blanks from failing it too.
    return in && in.eof();
}

bool ParsePair(const std::string& text, char sep, double& a, double& b) {
    size_t p = text.find(sep);
    return p != std::string::npos && ParseDouble(text.substr(0, p), a) && ParseDouble(text.substr(p + 1), b);
}

// `why` gets the reason a flash image is refused.
bool SetCamera(CameraSpec& c, const std::string& key, const std::string& value, std::string& why) {
    long n = 0;
    double a = 0, b = 0;
    // The comma operator assigns and then returns true. A value that does not parse fails its
    // condition and falls through to the false at the end.
    if (key == "vendor" && ParseInt(value, n)) return c.Vendor = static_cast<uint16_t>(n), true;
    if (key == "product" && ParseInt(value, n)) return c.Product = static_cast<uint16_t>(n), true;
    if (key == "serial" && ParseInt(value, n)) return c.Serial = static_cast<uint32_t>(n), true;
    if (key == "temperature" && ParseInt(value, n)) return c.RawTemperature = static_cast<uint16_t>(n), true;
    // A sensor read through a converter kind: "kind, ambient kelvin[, cooling at full drive]".
    if (key == "temperature_kind") {
        const size_t p = value.find(',');
        if (p == std::string::npos || !ParseInt(value.substr(0, p), n) || n < 0 || n > kLastSensorKind) return false;
        const std::string rest = value.substr(p + 1);
        // "2, 300, 40" sets kind 2, 300 K and a cooling of 40; "2, 300" has no second comma, so
        // the rest is read as one number and the cooling is 0.
        if (!ParsePair(rest, ',', a, b)) {
            if (!ParseDouble(rest, a)) return false;
            b = 0;
        }
        c.TemperatureKind = int(n);
        // Copies the product known at this point, so a product line counts here when it stands
        // above this one.
        c.TemperatureProduct = c.Product;
        c.AmbientKelvin = a;
        c.CoolingAtFullDrive = b;
        return true;
    }
// This key and mute_after_frames share one counter; the later line decides both the count and the
// way of leaving.
if (key == "vanish_after_frames" && ParseInt(value, n) && n >= 0)
        return c.LeaveAfterFrames = int(n), c.LeavesSilently = false, true;
    if (key == "mute_after_frames" && ParseInt(value, n) && n >= 0)
        return c.LeaveAfterFrames = int(n), c.LeavesSilently = true, true;
    if (key == "fifo_frames" && ParseInt(value, n) && n > 0 && n < 64) return c.FifoFrames = int(n), true;
    if (key == "dark" && ParseDouble(value, a)) return c.DarkLevel = a, true;
    if (key == "noise" && ParseDouble(value, a)) return c.Noise = a, true;
    if (key == "beam_peak" && ParseDouble(value, a)) return c.Beam.Peak = a, true;
    if (key == "beam_center" && ParsePair(value, ',', a, b)) return c.Beam.CenterX = a, c.Beam.CenterY = b, true;
    if (key == "beam_sigma" && ParsePair(value, ',', a, b)) return c.Beam.SigmaX = a, c.Beam.SigmaY = b, true;
    if (key == "beam_angle" && ParseDouble(value, a)) return c.Beam.Angle = a, true;
    // The sizes are read as doubles and cut to whole numbers; the limits are checked before the
    // cut.
    if (key == "sensor" && ParsePair(value, 'x', a, b) && a >= 1 && b >= 1 && a <= 4095 && b <= 4095) {
        c.SensorWidth = int(a);
        c.SensorHeight = int(b);
        return true;
    }
    if (key == "boot") {
        if (value == "programmed") return c.Boot = BootRecord::Programmed, true;
        if (value == "unprogrammed") return c.Boot = BootRecord::Unprogrammed, true;
        if (value == "none") return c.Boot = BootRecord::None, true;
        return false;
    }
    if (key == "serial_block") {
        if (value == "quorix") return c.SerialInQuorixBlock = true, true;
        if (value == "plain") return c.SerialInQuorixBlock = false, true;
        return false;
    }
    if (key == "endpoints") {
        if (value == "in_out") return c.Ends = Endpoints::BulkInOut, true;
        if (value == "in") return c.Ends = Endpoints::BulkIn, true;
        if (value == "lone_out6") return c.Ends = Endpoints::LoneOut6, true;
        return false;
    }
    if (key == "flash") {
        if (value == "blank") return c.Flash = FlashContent::Blank, true;
        if (value == "formatted") return c.Flash = FlashContent::Formatted, true;
        if (value == "formatted_with_logic") return c.Flash = FlashContent::FormattedWithLogic, true;
        if (value == "factory") return c.Flash = FlashContent::Factory, true;
        // Anything but the words above is taken as a path, so a file named "blank" has to be given
        // as "./blank".
        SmallFileRefusal refusal{};
        const auto image = ReadSmallFile(value, kMostFlashImageBytes, &refusal);
        if (!image) {
            why = "the flash image " + value + " " + RefusalText(refusal, kMostFlashImageBytes);
            return false;
        }
        c.FlashImage.assign(image->begin(), image->end());
        c.Flash = FlashContent::Image;
        return true;
    }
    return false;
}

bool SetDevice(DeviceSpec& d, const std::string& key, const std::string& value, std::string& why) {
    long n = 0;
    if (key == "bus" && ParseInt(value, n) && n >= 0 && n < 128) return d.Bus = int(n), true;
    if (key == "parent" && ParseInt(value, n)) return d.Parent = int(n), true;
    // Below this point a camera's keys go to its CameraSpec; its vendor and product therefore do
    // not reach the DeviceSpec fields of the same name.
    if (d.Camera) return SetCamera(*d.Camera, key, value, why);
    if (key == "vendor" && ParseInt(value, n)) return d.Vendor = static_cast<uint16_t>(n), true;
    if (key == "product" && ParseInt(value, n)) return d.Product = static_cast<uint16_t>(n), true;
    if (key == "class" && ParseInt(value, n)) return d.DeviceClass = static_cast<uint8_t>(n), true;
    return false;
}

}  // namespace

std::optional<Scenario> ReadScenario(const std::string& path, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<Scenario> {
        if (error) *error = path + ": " + why;
        return std::nullopt;
    };
    SmallFileRefusal refusal{};
    const auto text = ReadSmallFile(path, kMostScenarioBytes, &refusal);
    if (!text) return fail(RefusalText(refusal, kMostScenarioBytes));
    std::istringstream in(*text);
    Scenario s;
    // A file runs in real time unless it says otherwise, while a Scenario built in code starts
    // with false.
    s.RealTime = true;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        line = Trim(line);
        // A # counts as a comment at the start of a line; after a value it is part of that value.
        if (line.empty() || line[0] == '#') continue;
        if (line == "[camera]" || line == "[device]") {
            DeviceSpec d;
            // The filled optional is what later marks the section as a camera for SetDevice.
            if (line == "[camera]") d.Camera.emplace();
            s.Devices.push_back(std::move(d));
            continue;
        }
        size_t eq = line.find('=');
        // The split is at the first '=', so a value may contain more of them.
        if (eq == std::string::npos) return fail("line " + std::to_string(number) + " is not key = value");
        std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
        bool ok = false;
        long n = 0;
        std::string why;
        // Settings of the whole bus are accepted before the first section; after it the same keys
        // go to a device, which refuses them.
        if (s.Devices.empty()) {
            if (key == "busses" && ParseInt(value, n) && n >= 1 && n <= 128) ok = (s.Busses = int(n), true);
            if (key == "clock" && (value == "real" || value == "virtual")) ok = (s.RealTime = value == "real", true);
            if (key == "requests_file" && !value.empty()) ok = (s.RequestsFile = value, true);
        } else {
            ok = SetDevice(s.Devices.back(), key, value, why);
        }
        // A specific reason, such as a refused flash image, goes before the general message.
        if (!ok && !why.empty()) return fail("line " + std::to_string(number) + ": " + why);
        if (!ok) return fail("line " + std::to_string(number) + " is not understood: " + line);
    }
    return s;
}

}  // namespace sim::zcam
