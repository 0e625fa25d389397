/*
 * Turns the text of a camera description into the fields of a UsbCamDescription, and builds EEPROM
 * contents in the form such a text can carry. LoadDescription fetches the file through
 * ReadSmallFile, hands the text to ParseDescription and then resolves the presence path against
 * the file's folder. ParseDescription works line by line, passing values through small converters
 * that report failure by returning false. ZentacamPermanentBuffer and HexBytes go the other way:
 * bytes are laid out, then written as digits that an eeprom_hex line accepts.
 */
#include "Description.h"

#include <cctype>

#include <sstream>

#include "SmallFile.h"

namespace sim {
namespace {

// Carriage returns count as blanks, so files with CRLF line ends parse the same; a text of blanks
// alone becomes empty.
std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Base 0 lets the prefix choose the radix: 0x10 is 16, and a leading zero means octal, so 010 is
// 8. The used count refuses trailing text such as 12ab, and out is written only on success.
bool Number(const std::string& text, uint32_t& out) {
    std::string t = Trim(text);
    if (t.empty()) return false;
    try {
        size_t used = 0;
        unsigned long long v = std::stoull(t, &used, 0);
        if (used != t.size() || v > 0xFFFFFFFFull) return false;
        out = static_cast<uint32_t>(v);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Clears out first and fills it as it goes, so a failure leaves the items before the bad one. An
// empty item inside the list fails, as in 40,,10, but a single comma at the very end adds no item
// and passes.
bool List(const std::string& text, std::vector<uint32_t>& out) {
    out.clear();
    std::stringstream ss(text);
    std::string item;
    while (std::getline(ss, item, ',')) {
        uint32_t v;
        if (!Number(item, v)) return false;
        out.push_back(v);
    }
    return !out.empty();
}

// An empty text makes std::stod throw and so fails. std::stod also accepts nan and inf, so callers
// that need a range must check it themselves.
bool Real(const std::string& text, double& out) {
    try {
        size_t used = 0;
        std::string t = Trim(text);
        out = std::stod(t, &used);
        return used == t.size();
    } catch (const std::exception&) {
        return false;
    }
}

bool Reals(const std::string& text, std::vector<double>& out) {
    out.clear();
    std::stringstream ss(text);
    for (std::string part; std::getline(ss, part, ',');) {
        double x = 0;
        if (!Real(part, x)) return false;
        out.push_back(x);
    }
    return !out.empty();
}

}  // namespace

// Fields are written as their lines are read: keys not mentioned keep what d held before, a
// repeated key takes its last value, and on failure the lines before the bad one stay applied.
bool ParseDescription(const std::string& text, UsbCamDescription& d, std::string* error) {
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    auto bad = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        // The cut comes before the split, so no value can contain '#'.
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        line = Trim(line);
        if (line.empty()) continue;
        // Splits at the first '=', so a value may contain further ones.
        size_t eq = line.find('=');
        if (eq == std::string::npos) return bad("no '='");
        std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
        uint32_t n = 0;
        std::vector<uint32_t> list;
        if (key == "vendor" || key == "product" || key == "bcd") {
            // The range check keeps the cast to 16 bits from dropping high bits.
            if (!Number(value, n) || n > 0xFFFF) return bad("bad 16-bit number");
            (key == "vendor" ? d.vendorId : key == "product" ? d.productId : d.bcdDevice) = static_cast<uint16_t>(n);
        } else if (key == "serial") {
            d.serial = value;
        } else if (key == "manufacturer") {
            d.manufacturer = value;
        } else if (key == "model") {
            d.model = value;
        } else if (key == "sensor") {
            // The first 'x' separates the sizes, so the width cannot be given in hex: 0x500 would
            // split after its 0. In 1280 x 0x400 the height still reads as 1024.
            size_t x = value.find('x');
            uint32_t w, h;
            if (x == std::string::npos || !Number(value.substr(0, x), w) || !Number(value.substr(x + 1), h) ||
                w == 0 || h == 0 || w > 0xFFFF || h > 0xFFFF)
                return bad("sensor is W x H");
            d.sensorWidth = w;
            d.sensorHeight = h;
        } else if (key == "bitdepth") {
            if (!Number(value, n)) return bad("bad number");
            d.bitDepth = n;
        } else if (key == "code") {
            if (!Number(value, n)) return bad("bad number");
            d.formatWord = n;
        } else if (key == "codes") {
            if (!List(value, d.codes)) return bad("bad list");
        } else if (key == "rates") {
            if (!List(value, d.rates)) return bad("bad list");
        } else if (key == "pins") {
            if (!Number(value, n) || n < 1 || n > 2) return bad("pins is 1 or 2");
            d.pins = static_cast<int>(n);
        } else if (key == "highspeed") {
            if (!Number(value, n) || n > 1) return bad("highspeed is 0 or 1");
            d.highSpeed = n == 1;
        } else if (key == "beam") {
            if (value == "pattern") {
                // The beam figures stay as they are; a later line with figures switches the
                // pattern off again.
                d.pattern = true;
            } else {
                std::stringstream ss(value);
                std::vector<double> v;
                for (std::string part; std::getline(ss, part, ',');) {
                    double x = 0;
                    if (!Real(part, x)) return bad("beam is cx, cy, sigma, peak or pattern");
                    v.push_back(x);
                }
                if (v.size() == 4) {
                    d.beamX = v[0], d.beamY = v[1], d.beamSigma = v[2], d.beamPeak = v[3];
                    // Resets the shape to round and unrotated, or an earlier six-value line would
                    // leave its second sigma and angle behind.
                    d.beamSigmaY = -1, d.beamAngle = 0;
                } else if (v.size() == 6) {
                    d.beamX = v[0], d.beamY = v[1], d.beamSigma = v[2], d.beamSigmaY = v[3], d.beamAngle = v[4];
                    d.beamPeak = v[5];
                } else {
                    return bad("beam is cx, cy, sigma, peak or pattern");
                }
                d.pattern = false;
            }
        } else if (key == "eeprom") {
            if (!List(value, list)) return bad("bad list");
            d.eeproms.clear();
            for (uint32_t a : list) {
                // The low bit of an 8-bit I2C address is the read/write flag, so 0xA1 is refused
                // while 0xA0 passes.
                if (a > 0xFE || (a & 1)) return bad("an EEPROM address is an even 8-bit address");
                d.eeproms.push_back(static_cast<uint8_t>(a));
            }
        } else if (key == "logic") {
            if (value != "present" && value != "missing") return bad("logic is present or missing");
            d.logicPresent = value == "present";
        } else if (key == "logic_bytes") {
            if (!Number(value, n)) return bad("bad number");
            d.logicBytes = n;
        } else if (key == "frame_interval_ms") {
            if (!Number(value, n)) return bad("bad number");
            d.frameIntervalMs = n;
        } else if (key == "dark") {
            std::vector<double> v;
            // The negated comparison also refuses nan, which compares false with everything; v[0]
            // < 0 || v[0] >= 1 would let it through.
            if (!Reals(value, v) || v.size() != 1 || !(v[0] >= 0 && v[0] < 1)) return bad("dark is a fraction below 1");
            d.dark = v[0];
        } else if (key == "response") {
            std::vector<double> v;
            // Written as !(x > 0) for the same reason: nan fails here too.
            if (!Reals(value, v) || v.size() != 2 || !(v[0] > 0) || !(v[1] > 0))
                return bad("response is exposure_us, gain, both above 0");
            d.responseExposureUs = v[0];
            d.responseGain = v[1];
        } else if (key == "removal") {
            if (value != "told" && value != "silent") return bad("removal is told or silent");
            d.silentRemoval = value == "silent";
        } else if (key == "bus") {
            if (value != "simulated" && value != "real") return bad("bus is simulated or real");
            d.realBus = value == "real";
        } else if (key == "made_ahead") {
            if (!Number(value, n) || n > 1) return bad("made_ahead is 0 or 1");
            d.madeAhead = n == 1;
        } else if (key.rfind("eeprom_hex.", 0) == 0) {
            uint32_t chip;
            // The chip address follows the 11 characters of the prefix. It is not compared with
            // the eeprom list, so the two lines may come in either order.
            if (!Number(key.substr(11), chip) || chip > 0xFE || (chip & 1)) return bad("eeprom_hex.A = hex bytes");
            std::vector<uint8_t> bytes;
            std::string digits;
            for (char ch : value)
                if (!std::isspace(static_cast<unsigned char>(ch))) digits += ch;
            if (digits.size() % 2 != 0) return bad("an odd number of hex digits");
            // Blanks are already gone, so "A0 0f" arrives as A00f and gives 0xA0, 0x0F. Number
            // must consume both digits after the 0x, which refuses a pair like 1g.
            for (size_t i = 0; i < digits.size(); i += 2) {
                uint32_t byte;
                if (!Number("0x" + digits.substr(i, 2), byte)) return bad("bad hex byte");
                bytes.push_back(static_cast<uint8_t>(byte));
            }
            d.eepromContents[static_cast<uint8_t>(chip)] = bytes;
        } else if (key == "presence") {
            if (value.empty()) return bad("presence names a file");
            d.presencePath = value;
        } else if (key.rfind("reg.", 0) == 0) {
            uint32_t reg;
            if (!Number(key.substr(4), reg) || !Number(value, n)) return bad("reg.N = value");
            // Keyed by number, not spelling: reg.16 and reg.0x10 set the same entry.
            d.registers[reg] = n;
        } else {
            return bad("unknown key '" + key + "'");
        }
    }
    return true;
}

// Layout: bytes 0 to 2 hold the analogue pair and the model, 3 to 10 the serial, and the two
// curves start at 16 and 144 with 128 bytes each. Everything else, from byte 272 to the end
// included, stays zero.
std::vector<uint8_t> ZentacamPermanentBuffer(uint8_t model, const std::string& serial, uint8_t analog9,
                                             uint8_t analog10) {
    std::vector<uint8_t> b(512, 0);
    b[0] = analog9;
    b[1] = analog10;
    b[2] = model;
    // A shorter serial leaves zeros behind it, and a longer one is cut at 8 so that it cannot run
    // on towards the curves.
    for (size_t i = 0; i < 8 && i < serial.size(); ++i) b[3 + i] = static_cast<uint8_t>(serial[i]);
    for (size_t curve = 0; curve < 2; ++curve)
        for (size_t i = 0; i < 32; ++i) {
            // 32 points in steps of 33 end exactly on the 10-bit maximum, 31 * 33 = 1023. Each
            // point is x then y, both 16-bit with the low byte first, so the last is FF 03 FF 03.
            const uint16_t v = static_cast<uint16_t>(i * 33);
            uint8_t* p = b.data() + 16 + 128 * curve + 4 * i;
            p[0] = p[2] = static_cast<uint8_t>(v);
            p[1] = p[3] = static_cast<uint8_t>(v >> 8);
        }
    return b;
}

// Two digits per byte, high half first, keep leading zeros: 0x0F becomes 0f, so the digit count
// stays even as the eeprom_hex key requires.
std::string HexBytes(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t v : bytes) {
        hex += digits[v >> 4];
        hex += digits[v & 15];
    }
    return hex;
}

bool LoadDescription(const std::string& path, UsbCamDescription& out, std::string* error) {
    SmallFileRefusal refusal{};
    const auto text = ReadSmallFile(path, kMostDescriptionBytes, &refusal);
    if (!text) {
        // Unreadable has its own wording; the other refusals read as the path followed by
        // RefusalText.
        if (error)
            *error = refusal == SmallFileRefusal::Unreadable
                         ? "cannot read " + path
                         : path + " " + RefusalText(refusal, kMostDescriptionBytes);
        return false;
    }
    if (!ParseDescription(*text, out, error)) return false;
    // For cams/a.txt a presence of here becomes cams/here. An absolute path is left alone, and a
    // description path without a slash leaves the name relative to the working directory.
    if (!out.presencePath.empty() && out.presencePath[0] != '/') {
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos) out.presencePath = path.substr(0, slash + 1) + out.presencePath;
    }
    return true;
}

}  // namespace sim
