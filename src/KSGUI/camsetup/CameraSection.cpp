// The camera section of the settings, configuration and session files: one
// reader and one writer, the keys in their written order.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

#include "camsetup/Camera.h"
#include "core/Brixel.h"
#include "core/Globals.h"
#include "core/IniFiles.h"
#include "profile.h"

namespace Camera {
namespace {

// Buffer size that each text read passes to profile::GetString, for short words and long
// descriptions alike.
constexpr size_t kTextBuffer = 256;
// No value of the file can hold this character: it marks an absent key.
constexpr const char* kAbsent = "\x01";

// The place of a word in these tables is data: it is the number held in VideoType and
// CaptureModes, and the bit number held in SyncModes and FgType. Reordering or inserting words
// changes what existing records mean; Epix at index 1, for instance, is bit value 2.
const char* const kVideoWords[] = {"RS170", "CCIR", "Digital"};
const char* const kCaptureWords[] = {"NoGating", "FieldTransfer", "FrameWait", "FrameTransfer"};
const char* const kSyncWords[] = {"Sync", "Async", "Gated"};
const char* const kFgTypeWords[] = {"Poynting", "Epix", "Vista", "Demo", "Ksis", "Apex", "KSDig"};

// Lowers byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// the negative values that bytes above 127 can have in a char.
std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Whole numbers as text, others as the settings helpers write them.
std::string NumberText(float value) {
    // The 1e9 bound keeps the cast to int64_t in range, and the finite test keeps NaN and
    // infinities away from it. So 30.0f gives "30", while 29.97f, 1e9f and non-finite values go to
    // SingleText.
    if (std::isfinite(value) && std::fabs(value) < 1e9f && value == std::trunc(value))
        return std::to_string(int64_t(value));
    return Globals::SingleText(value);
}

// The frame limit keys a save writes, each with the smallest value it may
// take for the active camera's frame.
struct FrameFloor {
    // Zero is the neutral floor: it raises no size that is already zero or more.
    int16_t Width = 0;
    int16_t Height = 0;
};

// The camera library's frame (its Frame window's array); none when the
// library does not answer.
FrameFloor ActiveFrame() {
    CaptureRoi frame{};
    // The record takes its own size and the wanted resolution into the call, so both are set
    // before it; 2 selects Frame.
    frame.RecordSize = int32_t(sizeof frame);
    frame.Resolution = 2;
    if (fgConfig(FGM_ROI_CONFIG, FG_GET, &frame) != 0) return {};
    return {std::max<int16_t>(frame.FullWidth, 0), std::max<int16_t>(frame.FullHeight, 0)};
}

// Binds one file and section for a run of reads. It holds references to both strings, so it must
// not outlive them. Its three reads treat a missing key differently: Text reports it, while Whole
// and Number take `absent` or leave the field alone.
class SectionReader {
public:
    SectionReader(const std::string& file, const std::string& section) : file_(file), section_(section) {}

    std::optional<std::string> Text(const char* key) const {
        const std::string v = profile::GetString(file_, section_, key, kAbsent, kTextBuffer);
        // Only the marker turns into nullopt; an empty string is passed on as a value, so value_or
        // in the callers does not replace it.
        if (v == kAbsent) return std::nullopt;
        return v;
    }
    // A whole number into a field; `absent` is what a missing key gives
    // (none: the field stays). A value the field cannot hold keeps the field.
    template <class T>
    void Whole(const char* key, T& field, std::type_identity_t<std::optional<T>> absent = std::nullopt) const {
        const int32_t def = absent ? int32_t(*absent) : int32_t(field);
        const int64_t v = profile::GetInt(file_, section_, key, def);
        // The test comes before the cast because narrowing would wrap: 40000 read for an int16_t
        // field returns here and leaves the field, where the cast alone would make it -25536.
        if (v < int64_t(std::numeric_limits<T>::min()) || v > int64_t(std::numeric_limits<T>::max())) return;
        field = T(v);
    }
    void Number(const char* key, float& field, std::optional<float> absent = std::nullopt) const {
        // With neither a key nor `absent` the field is not touched. Otherwise ReadSingle gets
        // `absent`, or the present field value, as its fallback.
        if (!Text(key) && !absent) return;
        field = IniFiles::ReadSingle(section_, key, absent ? *absent : field, file_, 0, 0);
    }

private:
    const std::string& file_;
    const std::string& section_;
};

// Compares the whole value without regard to case, so "ccir" gives 1 in kVideoWords. An unknown
// word gives -1, which the reader takes as a sign to keep the field.
template <size_t N>
int WordIndex(const char* const (&words)[N], const std::string& value) {
    const std::string lower = Lower(value);
    for (size_t i = 0; i < N; ++i)
        if (lower == Lower(words[i])) return int(i);
    return -1;
}

// Sets the bit of each table word found anywhere in the value, so the separator between words does
// not matter: "Epix Demo" gives 2 + 8 = 10 with kFgTypeWords. An empty value gives 0.
template <size_t N>
int16_t Flags(const char* const (&words)[N], const std::string& value) {
    const std::string lower = Lower(value);
    int16_t flags = 0;
    for (size_t i = 0; i < N; ++i)
        if (lower.find(Lower(words[i])) != std::string::npos) flags = int16_t(flags | (1 << i));
    return flags;
}

// The words of the set bits, blank-separated; only the first when `first`.
template <size_t N>
std::string FlagWords(const char* const (&words)[N], int16_t flags, bool first) {
    // For flags 10 and kFgTypeWords the result is "Epix Demo", or just "Epix" when `first` is set.
    // No set bit gives an empty string.
    std::string out;
    for (size_t i = 0; i < N; ++i) {
        if (!(flags & (1 << i))) continue;
        if (!out.empty()) out += ' ';
        out += words[i];
        if (first) break;
    }
    return out;
}

// A value outside the table is written as "None". WordIndex does not find that word, so reading it
// back leaves the field as it was.
template <size_t N>
std::string Word(const char* const (&words)[N], int value) {
    return value >= 0 && value < int(N) ? words[value] : "None";
}

// Pairs a key with a pointer to the record member, so that reader and writer loop over the same
// table and cannot drift apart in keys or order. The member must be an int16_t.
struct WholeKey {
    const char* Key;
    int16_t CameraDescriptionRecord::*Field;
};

// Row 20 of the section: sizes and limits, 0 when absent.
const WholeKey kSizeKeys[] = {
    {"FrameWidth", &CameraDescriptionRecord::FrameWidth},
    {"FrameHeight", &CameraDescriptionRecord::FrameHeight},
    {"MaxPixelsX", &CameraDescriptionRecord::MaxPixelsX},
    {"MaxPixelsY", &CameraDescriptionRecord::MaxPixelsY},
    {"AsciiProfileSizeHalfSTD", &CameraDescriptionRecord::AsciiProfileSizeHalfSTD},
    {"AsciiProfileSizeHalfRS170", &CameraDescriptionRecord::AsciiProfileSizeHalfRS170},
    {"AsciiProfileSizeHalfCCIR", &CameraDescriptionRecord::AsciiProfileSizeHalfCCIR},
    {"AsciiProfileSizeFullSTD", &CameraDescriptionRecord::AsciiProfileSizeFullSTD},
    {"AsciiProfileSizeFullRS170", &CameraDescriptionRecord::AsciiProfileSizeFullRS170},
    {"AsciiProfileSizeFullCCIR", &CameraDescriptionRecord::AsciiProfileSizeFullCCIR},
    {"AsciiProfileSizeFrameSTD", &CameraDescriptionRecord::AsciiProfileSizeFrameSTD},
    {"AsciiProfileSizeFrameRS170", &CameraDescriptionRecord::AsciiProfileSizeFrameRS170},
    {"AsciiProfileSizeFrameCCIR", &CameraDescriptionRecord::AsciiProfileSizeFrameCCIR},
    {"MaxPanArrayXHalf", &CameraDescriptionRecord::MaxPanArrayXHalf},
    {"MaxPanArrayXFull", &CameraDescriptionRecord::MaxPanArrayXFull},
    {"MaxPanArrayXFrame", &CameraDescriptionRecord::MaxPanArrayXFrame},
    {"MaxPanArrayYHalf", &CameraDescriptionRecord::MaxPanArrayYHalf},
    {"MaxPanArrayYFull", &CameraDescriptionRecord::MaxPanArrayYFull},
    {"MaxPanArrayYFrame", &CameraDescriptionRecord::MaxPanArrayYFrame},
    {"MaxPanAreaXHalf", &CameraDescriptionRecord::MaxPanAreaXHalf},
    {"MaxPanAreaXFull", &CameraDescriptionRecord::MaxPanAreaXFull},
    {"MaxPanAreaXFrame", &CameraDescriptionRecord::MaxPanAreaXFrame},
    {"MaxPanAreaYHalf", &CameraDescriptionRecord::MaxPanAreaYHalf},
    {"MaxPanAreaYFull", &CameraDescriptionRecord::MaxPanAreaYFull},
    {"MaxPanAreaYFrame", &CameraDescriptionRecord::MaxPanAreaYFrame},
    {"MaxFrameWidth", &CameraDescriptionRecord::MaxFrameWidth},
    {"MaxFrameHeight", &CameraDescriptionRecord::MaxFrameHeight},
    {"MaxFrameSize", &CameraDescriptionRecord::MaxFrameSize},
};

// The same pairing for string members, whose values go through unparsed in both directions.
struct TextKey {
    const char* Key;
    std::string CameraDescriptionRecord::*Field;
};

// Row 21: the camera library's keys held as text, "0" when absent.
const TextKey kTextKeys[] = {
    {"CorecoCameraFileName", &CameraDescriptionRecord::CorecoCameraFileName},
    {"HostBufSize", &CameraDescriptionRecord::HostBufSize},
    {"DeviceImageSizeHalf", &CameraDescriptionRecord::DeviceImageSizeHalf},
    {"DeviceImageSizeLowField", &CameraDescriptionRecord::DeviceImageSizeLowField},
    {"DeviceImageSizeHighField", &CameraDescriptionRecord::DeviceImageSizeHighField},
    {"DeviceImageSizeFrame", &CameraDescriptionRecord::DeviceImageSizeFrame},
    {"ZoomCapsHalf", &CameraDescriptionRecord::ZoomCapsHalf},
    {"ZoomCapsFull", &CameraDescriptionRecord::ZoomCapsFull},
    {"ZoomCapsFrame", &CameraDescriptionRecord::ZoomCapsFrame},
};

// The gate keys by board type: plain for 16, "MSec" for the others.
struct GateKey {
    // Both names lead to the same field; the board type decides which of them is looked up or
    // written.
    const char* Plain;
    const char* MSec;
    int32_t CameraDescriptionRecord::*Field;
};

// The fields are 32-bit, unlike those of the other number tables, which is why they need a table
// type of their own.
const GateKey kGateKeys[] = {
    {"FullGateStart", "MSecFullGateStart", &CameraDescriptionRecord::FullGateStart},
    {"FullGateWidth", "MSecFullGateWidth", &CameraDescriptionRecord::FullGateWidth},
    {"FrameGateStart", "MSecFrameGateStart", &CameraDescriptionRecord::FrameGateStart},
    {"FrameGateWidth", "MSecFrameGateWidth", &CameraDescriptionRecord::FrameGateWidth},
};

// Kept apart from kSizeKeys because a missing pan key leaves the field alone, whereas a missing
// size key sets it to 0.
const WholeKey kPanKeys[] = {
    {"FullPanX", &CameraDescriptionRecord::FullPanX},
    {"FullPanY", &CameraDescriptionRecord::FullPanY},
    {"FramePanX", &CameraDescriptionRecord::FramePanX},
    {"FramePanY", &CameraDescriptionRecord::FramePanY},
};

}  // namespace

// Asks the library on each call and keeps nothing. The record starts zeroed, so a call that does
// not fill it gives 0, which both users treat as a board other than 16.
int16_t BoardType() {
    BoardInfo info{};
    fgInit(FGM_BOARD_INFO, FG_GET, &info);
    return info.Reserved1;
}

// Fills `r` from the section on top of what it already holds: several keys leave their field alone
// when absent, so the caller's starting values matter. Without the file `r` is untouched.
int16_t ReadCameraSection(const std::string& file, const std::string& section, CameraDescriptionRecord& r) {
    const int16_t board = BoardType();
    if (Globals::FileExists(file) != 0) return SectionNoFile;
    const SectionReader in(file, section);
    // -1 stands for a section without a number. The field is assigned before the test, so a
    // SectionNoNumber return leaves -1 in r.Number and the other fields unchanged.
    r.Number = int16_t(profile::GetInt(file, section, "Number", -1));
    if (r.Number == -1) return SectionNoNumber;

    r.Name.Assign(in.Text("Name").value_or(""));
    // The NUL is built with std::string(1, '\0') because appending the literal "\0" would add
    // nothing. The writer takes these two texts back with UpToNul, but Name, which gets no NUL,
    // with Text.
    r.Description.Assign(in.Text("Description").value_or("") + std::string(1, '\0'));
    r.UserName.Assign(in.Text("UserName").value_or("") + std::string(1, '\0'));
    in.Whole("PixelsX", r.PixelsX);
    in.Whole("PixelsY", r.PixelsY);
    in.Whole("PixelDepth", r.PixelDepth);
    in.Number("FrameRate", r.FrameRate);
    in.Whole("MinDivideBy", r.MinDivideBy);
    in.Whole("DivideIncrement", r.DivideIncrement);
    // Board type 16 reads the plain names and other types the MSec names. A section holding only
    // the other set leaves the gate fields as they are.
    for (const GateKey& k : kGateKeys) in.Whole(board == 16 ? k.Plain : k.MSec, r.*k.Field);
    for (const WholeKey& k : kPanKeys) in.Whole(k.Key, r.*k.Field);

    // A missing key counts as RS170, index 0, but an unknown word gives -1 and keeps the earlier
    // type. CaptureModes below works the same way, with FieldTransfer, index 1, for a missing key.
    const int video = WordIndex(kVideoWords, in.Text("VideoType").value_or("RS170"));
    if (video >= 0) r.VideoType = int16_t(video);
    const int capture = WordIndex(kCaptureWords, in.Text("CaptureModes").value_or("FieldTransfer"));
    if (capture >= 0) r.CaptureModes = uint8_t(capture);
    // The flag fields are always replaced: a missing key or a value without known words clears
    // them to 0.
    r.SyncModes = Flags(kSyncWords, in.Text("SyncModes").value_or(""));
    r.FgType = Flags(kFgTypeWords, in.Text("FgType").value_or(""));
    in.Number("FocalLength", r.FocalLength, 1000000.0f);
    in.Number("ScaleFactor", r.ScaleFactor, 1.0f);
    in.Whole("BlackLevel", r.BlackLevel, int16_t(0));
    in.Whole("WhiteLevel", r.WhiteLevel, int16_t(0));

    // The video input is the workstation's: always that of its own settings.
    const int32_t input = profile::GetInt(Brixel::gsDataFolder + "ovtwin.ini", "Camera", "VideoInput", 0);
    // Inputs 0 to 4 are accepted; anything else, such as 5 or -1, becomes 0.
    r.VideoInput = int16_t(input >= 0 && input <= 4 ? input : 0);

    // The sizes do not keep earlier values. A missing key gives 0, so sizes of a previously loaded
    // camera cannot linger in the record.
    for (const WholeKey& k : kSizeKeys) in.Whole(k.Key, r.*k.Field, int16_t(0));
    for (const TextKey& k : kTextKeys) r.*k.Field = in.Text(k.Key).value_or("0");
    in.Whole("Interlaced", r.Interlaced, int16_t(0));
    // Without the key the whole number stays the rate's, so that a save
    // does not turn the rate into 0; a rate no whole number can hold leaves
    // it as it is.
    const double rate = std::nearbyint(double(r.FrameRate));
    // This is the key already read into the float FrameRate above. When it is absent, a rate of
    // 29.97 gives 30; a rate of 40000 or NaN fails the range test and passes no default, so
    // FrameRateInt stays.
    in.Whole("FrameRate", r.FrameRateInt,
             rate >= -32768.0 && rate <= 32767.0 ? std::optional<int16_t>(int16_t(rate)) : std::nullopt);
    in.Whole("TrigOutDivideBy", r.TrigOutDivideBy, int16_t(0));
    in.Whole("TrigOutDelay", r.TrigOutDelay, int16_t(0));
    in.Whole("TrigOutWidth", r.TrigOutWidth, int16_t(0));

    // The shared frame size changes only after a complete read; the early returns leave it alone.
    // It becomes 0 when the section lacks the frame keys. ResolutionDialog scales its picture from
    // these two values.
    gnFrameWidth = r.FrameWidth;
    gnFrameHeight = r.FrameHeight;
    return SectionRead;
}

// Writes the record under the same key tables the reader uses. The record is const: sizes raised
// below go to the file only.
int16_t WriteCameraSection(const std::string& file, const std::string& section, const CameraDescriptionRecord& r) {
    const int16_t board = BoardType();
    IniFiles::EnsureIniFile(file);
    auto put = [&](const char* key, const std::string& value) { profile::WriteString(file, section, key, value); };
    auto whole = [&](const char* key, int32_t value) { put(key, std::to_string(value)); };

    // Written as 0 whatever r.Number holds. Any number but -1 makes ReadCameraSection accept the
    // section.
    put("Number", "0");
    put("Name", r.Name.Text());
    put("Description", r.Description.UpToNul());
    put("UserName", r.UserName.UpToNul());
    whole("PixelsX", r.PixelsX);
    whole("PixelsY", r.PixelsY);
    // Board types 32 and 64 store the horizontal pixel size under a key name of their own.
    put(board == 32 || board == 64 ? "PixelSize2X" : "PixelSizeX", NumberText(r.PixelSizeX));
    put("PixelSizeY", NumberText(r.PixelSizeY));
    whole("PixelDepth", r.PixelDepth);
    put("FrameRate", NumberText(r.FrameRate));
    whole("MinDivideBy", r.MinDivideBy);
    whole("DivideIncrement", r.DivideIncrement);
    // The choice of names must match the one in ReadCameraSection, or the gates written here would
    // not be found again on the same board.
    for (const GateKey& k : kGateKeys) whole(board == 16 ? k.Plain : k.MSec, r.*k.Field);
    for (const WholeKey& k : kPanKeys) whole(k.Key, r.*k.Field);
    put("VideoType", Word(kVideoWords, r.VideoType));
    put("CaptureModes", Word(kCaptureWords, r.CaptureModes));
    put("SyncModes", FlagWords(kSyncWords, r.SyncModes, false));
    // Only the lowest set bit is written, so flags 10 are stored as "Epix" and read back as 2.
    // SyncModes above writes the words of all set bits.
    put("FgType", FlagWords(kFgTypeWords, r.FgType, true));
    put("FocalLength", NumberText(r.FocalLength));
    put("ScaleFactor", NumberText(r.ScaleFactor));
    whole("BlackLevel", r.BlackLevel);
    whole("WhiteLevel", r.WhiteLevel);
    // ReadCameraSection takes the video input from ovtwin.ini whatever file it reads, so this copy
    // counts for it only when that file's Camera section is the one being written.
    whole("VideoInput", r.VideoInput);

    // The libraries size their buffers from these keys: a description that
    // holds smaller values (built-in analogue defaults) must not shrink them
    // below the frame of the camera in use.
    const FrameFloor frame = ActiveFrame();
    for (const WholeKey& k : kSizeKeys) {
        // Works on a 32-bit copy. With a 1280 x 1024 frame, a MaxPixelsX of 640 is written as 1280
        // and a MaxFrameHeight of 2048 stays 2048.
        int32_t value = r.*k.Field;
        const std::string key = k.Key;
        if (key == "MaxPixelsX" || key == "MaxFrameWidth") value = std::max<int32_t>(value, frame.Width);
        if (key == "MaxPixelsY" || key == "MaxFrameHeight") value = std::max<int32_t>(value, frame.Height);
        // This limit must hold the larger side: the same frame raises a value of 0 to 1280.
        if (key == "MaxFrameSize") value = std::max<int32_t>({value, frame.Width, frame.Height});
        whole(k.Key, value);
    }
    for (const TextKey& k : kTextKeys) put(k.Key, r.*k.Field);
    whole("Interlaced", r.Interlaced);
    whole("FrameRate", r.FrameRateInt);
    whole("TrigOutDivideBy", r.TrigOutDivideBy);
    whole("TrigOutDelay", r.TrigOutDelay);
    whole("TrigOutWidth", r.TrigOutWidth);
    return 0;
}

}  // namespace Camera
