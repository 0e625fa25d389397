// Feeds the test-session load with files a user might open: damaged ones and
// ones made by anyone. It runs headless against the real libraries, as the
// session suite does (the camera library in Demo, the display library on a
// window in memory, the frame store, the image operations and the
// calculations), set up once for the process. The first byte chooses:
//   bit 0        clear: the rest is the file itself; set: the rest is pieces
//                of the session's streams (below), which the target writes
//                into a sound compound file with the storage layer;
//   bits 1 and 2 both set: the file is loaded by Storage::LoadTestSession;
//                else by the road's own readers in its order without the
//                configuration read, which waits half a second for the
//                camera library (so that the readers get most runs); bit 1
//                alone then leaves the configuration stream out;
//   bits 3 to 7  change the parts the target adds when no piece gives them
//                (kListedVersion and on).
// Each piece is a tag byte, a length (two bytes, little-endian) and that
// many bytes; the tag's low nibble chooses the piece (Piece), its top bit
// asks for the bytes as they are rather than in the form the program
// writes. The first piece of a name wins.
//
// Whatever the file holds: a failed load shows exactly the error box of its
// status and a successful one none; no temporary file is left; the current
// image keeps a pixel buffer that holds its rows. A successful load of
// numbered samples loads no sample whose image stream is absent, and every
// sample whose record and image the target made soundly holds the stored
// pixels where the stored image and the current one overlap; a session that
// holds only such pairs loads all of them. Memory stays within libFuzzer's
// limit whatever dimensions a record claims.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "KSGUI/core/ScriptedPorts.h"
#include "camsetup/Camera.h"
#include "capture/Capture.h"
#include "capture/Image.h"
#include "capture/PipelineAnswers.h"
#include "capture/Sample.h"
#include "capture/backgnd.h"
#include "capture/Options.h"
#include "core/Brixel.h"
#include "core/Globals.h"
#include "core/Neighbours.h"
#include "core/Ports.h"
#include "core/TestInfo.h"
#include "kscalc32.h"
#include "ksfg32.h"
#include "ksimg32.h"
#include "ksview32.h"
#include "mainwin/Configuration.h"
#include "mainwin/File.h"
#include "mainwin/MainWindow.h"
#include "program/BrixelMain.h"
#include "session/SessionStorage.h"
#include "session/TestSession.h"
#include "storage.h"

#ifndef KS_FUZZ_BIN_DIR
#define KS_FUZZ_BIN_DIR ""
#endif

namespace {

namespace fs = std::filesystem;

// First byte.
constexpr uint8_t kStreamPieces = 0x01;
constexpr uint8_t kRoad = 0x06;
constexpr uint8_t kWholeRoad = 0x06;
constexpr uint8_t kNoSettings = 0x02;
constexpr uint8_t kListedVersion = 0x08;  // "1.1" rather than "1.3"
constexpr uint8_t kNoVersion = 0x10;
constexpr uint8_t kNoCameraInfo = 0x20;
constexpr uint8_t kNoCameraStorage = 0x40;
constexpr uint8_t kTenBitWriter = 0x80;   // a writer before 4.4 (10-bit samples)

// Pieces.
enum Piece : uint8_t {
    kPieceVersion,
    kPieceSummary,             // title, author, comments, application: texts between NUL bytes
    kPieceAdditional,          // records, one a line
    kPieceSettings,            // lines put before those of the configuration
    kPieceCameraInfo,          // lines put at the top of the camera section
    kPieceSampleRecord,        // index byte, then the record's bytes
    kPieceImageBytes,          // index byte, then the stream's bytes
    kPieceImage,               // index, form, width, height, seed, cut (below)
    kPieceCameraEntry,         // a stream of Camera0 of any name: name, NUL, bytes
    kPieceCount
};
constexpr uint8_t kRaw = 0x80;
constexpr int kMostIndex = 8;

// Forms of a made image (kPieceImage's second byte).
enum ImageForm : uint8_t { kRaw16, kRunWords, kRunBytes, kRaw8 };
constexpr uint8_t kFormMask = 0x03;
constexpr uint8_t kRecordShift = 2;          // 0: 76-byte record, 1: 64, 2: 60, 3: none
constexpr uint8_t kCurrentSize = 0x10;       // the current image's dimensions
constexpr uint8_t kRuns = 0x20;              // runs of equal pixels, else noise

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const std::string& path, const std::string& text) {
    fuzzsupport::WriteFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The program as the session suite runs it, once for the process (the
// camera library's threads end with it), on a camera window of 64 x 48
// pixels so that a run costs little.
struct Rig {
    test::ScriptedUi Ui;  // every box answered with OK and kept
    Capture::PipelineAnswers Port;
    ViewWindow Window;
    std::string Data;            // the data folder
    std::string Session;         // the file each input becomes
    std::string Scratch;         // texts the target hands to the layer
    std::string SettingsFile;    // the configuration and camera section the
    std::string Settings;        // program starts with
    std::string CameraSection;
    ::Camera::CameraDescriptionRecord Camera{};
    bool ConfigurationRead = false;  // another one, by the last run

    Rig() {
        const std::string root = fuzzsupport::ScratchFolder();
        const std::string xdg = root + "/xdg";
        fs::create_directories(xdg);
        setenv("XDG_DATA_HOME", xdg.c_str(), 1);
        const char* bin = std::getenv("KS_BIN_DIR");
        std::string binDir = bin && *bin ? bin : KS_FUZZ_BIN_DIR;
        if (binDir.empty()) fuzzsupport::Broken("KS_BIN_DIR not set");
        if (binDir.back() != '/') binDir += '/';
        Ui.Allow("");
        Brixel::ResetProgramState();
        MainWindow::State().Reset();
        Brixel::gsProgramFolder = binDir;
        Brixel::BuildDataFolderPath();
        Brixel::CreateDataFolders();
        Brixel::CopyDefaultIniFiles();
        Data = Brixel::gsDataFolder;
        Brixel::gsMainIniPath = Data + "ovtwin.ini";
        Brixel::gsEnvIniPath = Data + "ovtwenv.ini";
        WriteText(Brixel::gsEnvIniPath, "[OVTWIN]\r\nMultipleInstances=off\r\n[FG Hardware]\r\nVirtualMode=2\r\n");
        Capture::ResetCaptureState();
        Image::ResetImageState();
        Sample::ResetSampleState();
        backgnd::ResetBackgroundState();
        SetNeighbours(&Port);
        if (::chdir(binDir.c_str()) != 0) fuzzsupport::Broken("no program folder");
        StartCamera();
        Brixel::gnSystemMode = 2;
        Window.Width = 662;
        Window.Height = 532;
        Window.ScreenHeight = 1024;
        if (ZerudeHandler(gnVM_INIT, reinterpret_cast<intptr_t>(&Window), 0, 0) != 0 ||
            ZerudeHandler(gnVM_VIEW_OPEN, reinterpret_cast<intptr_t>(&Window), 0, 0) != 0)
            fuzzsupport::Broken("the view did not open");
        if (calcHandler(gnCM_INIT, 0, 0, const_cast<char*>(Brixel::gsMainIniPath.c_str())) != 0)
            fuzzsupport::Broken("the calculations did not start");
        Capture::PowerUpPipeline();
        Capture::PowerUpBackground();
        Capture::SetCWMode(Capture::gbCWMode);
        File::SessionPath = Data;
        Options::Compress = 0;
        ::Camera::LoadCameraSettings(Brixel::gsMainIniPath, true);
        Sample::gBuffer.BufferPath = Data;
        Sample::gBuffer.BufferFileName = "FUZZ0001.$$$";
        Sample::gBuffer.BufferSize = Sample::gBuffer.DiskLimit = 8;
        Sample::OpenSampleBuffer(true);
        // The Full window, which the camera starts in; Half and Full hold
        // their sizes crosswise.
        ::Camera::CameraDescription.MaxPanAreaYFull = 64;
        ::Camera::CameraDescription.MaxPanAreaXFull = 48;
        ::Camera::ApplySequence();
        const ImageRecord& image = Image::CurrentImage;
        if (!Sample::gBuffer.StoreOpen || !image.Pixels || image.Stride != 64 || image.Height != 48)
            fuzzsupport::Broken("no sample buffer or no small window");
        Camera = ::Camera::CameraDescription;
        Session = Data + "Fuzz.ATS";
        Scratch = root + "/piece.txt";
        SettingsFile = root + "/settings.txt";
        File::WriteConfiguration(SettingsFile, false);
        Settings = ReadText(SettingsFile);
        ::Camera::WriteCameraSection(Scratch, "camera", Camera);
        CameraSection = ReadText(Scratch);
    }

    // The camera library in Demo with the camera of the settings files.
    static void StartCamera() {
        int32_t virtualMode = 0;
        if (fgInit(FGM_INIT, reinterpret_cast<intptr_t>(&virtualMode),
                   const_cast<char*>(Brixel::gsEnvIniPath.c_str())) != 0 ||
            virtualMode != 2 || fgGetNumOpenCameras() < 1)
            fuzzsupport::Broken("the camera library did not start in Demo");
        if (fgConfig(FGM_SELECT_CAMERA, 0, nullptr) != 0 ||
            fgConfig(FGM_LOAD_CONFIG, 0, const_cast<char*>(Brixel::gsMainIniPath.c_str())) != 0)
            fuzzsupport::Broken("no camera");
    }

    // Back to the camera and configuration of the start, so that an input
    // gives the same run whatever ran before it.
    void Restore() {
        Capture::ClearAllSamples();
        TestInfo::TestInformation = {};
        // The camera library serves digital cameras only: the description of
        // an analogue one (a session's camera section without its video
        // type reads as one) ends its session. It starts again here.
        int16_t resolution = 0;
        const bool closed = fgConfig(FGM_RESOLUTION, FG_GET, &resolution) != 0;
        if (closed) {
            fgInit(FGM_EXIT, 0, nullptr);
            StartCamera();
        }
        if (closed || std::memcmp(&::Camera::CameraDescription, &Camera, sizeof Camera) != 0) {
            ::Camera::CameraDescription = Camera;
            ::Camera::ApplySequence();
        }
        if (ConfigurationRead) File::ReadConfiguration(SettingsFile, false);
        ConfigurationRead = false;
        Ui.Boxes.clear();
    }
};

Rig& TheRig() {
    static Rig* rig = new Rig;
    return *rig;
}

// ---------------------------------------------------------------- input

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : p_(data), n_(size) {}
    bool Empty() const { return n_ == 0; }
    uint8_t Byte() { return Take(1).empty() ? 0 : p_[-1]; }
    uint16_t Word() {
        const uint16_t lo = Byte();
        return uint16_t(lo | Byte() << 8);
    }
    std::string_view Take(size_t count) {
        count = std::min(count, n_);
        std::string_view out(reinterpret_cast<const char*>(p_), count);
        p_ += count;
        n_ -= count;
        return out;
    }

private:
    const uint8_t* p_;
    size_t n_;
};

std::vector<std::string> Lines(std::string_view text, char separator) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at <= text.size()) {
        const size_t end = std::min(text.find(separator, at), text.size());
        out.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

std::string Numbered(const char* stem, int index) { return stem + std::to_string(index); }

// An image the target made, as the load should give it back.
struct MadeImage {
    int Width = 0, Height = 0;
    uint8_t Form = kRaw16;
    std::vector<uint16_t> Pixels;
    std::string Text;
    bool Sound = false;  // a 76-byte record and the whole stream
};

// One entry of the file: a stream's bytes, or a text the program's writer
// copies (kText), or the summary information.
struct Entry {
    enum Kind { kBytes, kRecords, kText, kSummary } How = kBytes;
    std::string Bytes;
    std::vector<std::string> Records;
    storage::SummaryInformation Summary;
};

struct Session {
    std::map<std::string, Entry> Root;      // in name order; the layer gives the file's order
    std::map<std::string, Entry> Camera;
    std::map<int, MadeImage> Made;
    bool CameraStorage = true;
    bool VersionKnown = true;
    double Version = 1.3;
    int Depth = 0;  // of the loaded samples; 0 when a piece decides it
    // The first piece of a name wins.
    void Put(std::map<std::string, Entry>& where, const std::string& name, Entry entry) {
        where.emplace(name, std::move(entry));
    }
};

Entry Bytes(std::string_view bytes) {
    Entry e;
    e.Bytes = std::string(bytes);
    return e;
}

Entry Records(std::vector<std::string> records) {
    Entry e;
    e.How = Entry::kRecords;
    e.Records = std::move(records);
    return e;
}

Entry Text(std::string text) {
    Entry e;
    e.How = Entry::kText;
    e.Bytes = std::move(text);
    return e;
}

// The settings text with the piece's lines where they win over its own
// (the first section and key of a name count): after the line of
// `section`, or at the top when it is empty.
std::string WithLines(const std::string& text, std::string_view lines, const std::string& section) {
    std::string add(lines);
    if (!add.empty() && add.back() != '\n') add += "\r\n";
    size_t at = 0;
    if (!section.empty()) {
        at = text.find(section);
        at = at == std::string::npos ? text.size() : text.find('\n', at);
        at = at == std::string::npos ? text.size() : at + 1;
    }
    return text.substr(0, at) + add + text.substr(at);
}

uint32_t Next(uint32_t& seed) {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
}

void AppendPairs(std::string& out, const std::vector<uint16_t>& pixels, bool words) {
    for (size_t i = 0; i < pixels.size();) {
        size_t run = 1;
        while (i + run < pixels.size() && run < 255 && pixels[i + run] == pixels[i]) ++run;
        if (words) {
            const uint16_t pair[2] = {uint16_t(run), pixels[i]};
            out.append(reinterpret_cast<const char*>(pair), sizeof pair);
        } else {
            out += char(run);
            out += char(pixels[i]);
        }
        i += run;
    }
}

// An image piece: index, form, width, height, seed, cut.
void MakeImage(Session& s, Reader& in) {
    const int index = in.Byte() % kMostIndex;
    const uint8_t form = in.Byte();
    const uint16_t w = in.Word(), h = in.Word();
    uint32_t seed = in.Byte();
    const int8_t cut = int8_t(in.Byte());
    MadeImage m;
    m.Form = form & kFormMask;
    if (form & kCurrentSize) {
        m.Width = Image::CurrentImage.Stride;
        m.Height = Image::CurrentImage.Height;
    } else {
        m.Width = 1 + w % 160;
        m.Height = 1 + h % 120;
    }
    const bool narrow = m.Form == kRunBytes || m.Form == kRaw8;
    m.Pixels.resize(size_t(m.Width) * size_t(m.Height));
    uint16_t value = 0;
    for (size_t i = 0; i < m.Pixels.size(); ++i) {
        if (!(form & kRuns) || Next(seed) % 37 == 0) value = uint16_t(Next(seed));
        m.Pixels[i] = narrow ? uint16_t(value & 0xFF) : value;
    }
    std::string stream;
    switch (m.Form) {
        case kRaw16: stream.assign(reinterpret_cast<const char*>(m.Pixels.data()), m.Pixels.size() * 2); break;
        case kRunWords: AppendPairs(stream, m.Pixels, true); break;
        case kRunBytes: AppendPairs(stream, m.Pixels, false); break;
        default:
            for (uint16_t& p : m.Pixels) {
                stream += char(p);
                p = uint16_t(p * 257);
            }
            break;
    }
    if (cut < 0) stream.resize(stream.size() - std::min<size_t>(stream.size(), size_t(-cut)));
    if (cut > 0) stream.append(size_t(cut), char(0xA5));
    SampleStreamRecord r{};
    m.Text = "Made " + std::to_string(index) + " " + std::to_string(seed % 1000);
    std::memcpy(r.Date, "Jan. 2, 2026", 12);
    std::memcpy(r.Time, "10:11:12 AM", 11);
    std::memcpy(r.Text, m.Text.data(), m.Text.size());
    r.ImageWidth = int16_t(m.Width);
    r.ImageHeight = int16_t(m.Height);
    r.Compressed = m.Form == kRunWords || m.Form == kRunBytes;
    r.DataKind = m.Form == kRaw8 ? 1 : 2;
    r.PairWidth = m.Form == kRunBytes || m.Form == kRaw8 ? 8 : 16;
    const std::string record(reinterpret_cast<const char*>(&r), sizeof r);
    static const size_t kRecordSizes[] = {76, 64, 60, 0};
    const size_t recordSize = kRecordSizes[(form >> kRecordShift) & 3];
    m.Sound = recordSize == sizeof r && cut == 0;
    const std::string image = Numbered("Image", index), sample = Numbered("Sample", index);
    // Only a pair of its own is checked.
    if (s.Camera.count(image) || s.Camera.count(sample)) m.Sound = false;
    s.Put(s.Camera, image, Bytes(stream));
    if (recordSize) s.Put(s.Camera, sample, Bytes(record.substr(0, recordSize)));
    s.Made.emplace(index, std::move(m));
}

Session Describe(const Rig& rig, uint8_t flags, Reader& in) {
    Session s;
    std::optional<Entry> settings, cameraInfo, version;
    while (!in.Empty()) {
        const uint8_t tag = in.Byte();
        const std::string_view rest = in.Take(in.Word());
        const bool raw = tag & kRaw;
        switch ((tag & 0x0F) % kPieceCount) {
            case kPieceVersion:
                if (!version) version = raw ? Bytes(rest) : Records({std::string(rest)});
                break;
            case kPieceSummary: {
                if (raw) {
                    s.Put(s.Root, storage::kSummaryInformationName, Bytes(rest));
                    break;
                }
                Entry e;
                e.How = Entry::kSummary;
                const auto texts = Lines(rest, '\0');
                std::optional<std::string>* fields[] = {&e.Summary.Title, &e.Summary.Author, &e.Summary.Comments,
                                                        &e.Summary.ApplicationName};
                for (size_t i = 0; i < texts.size() && i < 4; ++i) *fields[i] = texts[i];
                s.Put(s.Root, storage::kSummaryInformationName, std::move(e));
                break;
            }
            case kPieceAdditional:
                s.Put(s.Root, "AdditionalSummary", raw ? Bytes(rest) : Records(Lines(rest, '\n')));
                break;
            case kPieceSettings:
                if (!settings) settings = raw ? Bytes(rest) : Text(WithLines(rig.Settings, rest, ""));
                break;
            case kPieceCameraInfo:
                if (!cameraInfo) cameraInfo = raw ? Bytes(rest) : Text(WithLines(rig.CameraSection, rest, "[camera]"));
                break;
            case kPieceSampleRecord:
            case kPieceImageBytes: {
                if (rest.empty()) break;
                const char* stem = (tag & 0x0F) % kPieceCount == kPieceImageBytes ? "Image" : "Sample";
                s.Put(s.Camera, Numbered(stem, uint8_t(rest[0]) % kMostIndex), Bytes(rest.substr(1)));
                break;
            }
            case kPieceImage: {
                Reader image(reinterpret_cast<const uint8_t*>(rest.data()), rest.size());
                MakeImage(s, image);
                break;
            }
            case kPieceCameraEntry: {
                const size_t nul = std::min(rest.find('\0'), rest.size());
                const std::string name(rest.substr(0, std::min<size_t>(nul, 31)));
                if (!name.empty()) s.Put(s.Camera, name, Bytes(rest.substr(std::min(nul + 1, rest.size()))));
                break;
            }
        }
    }
    if (!version && !(flags & kNoVersion)) version = Records({flags & kListedVersion ? "1.1" : "1.3"});
    s.VersionKnown = version && version->How == Entry::kRecords &&
                     (version->Records[0] == "1.1" || version->Records[0] == "1.3");
    if (s.VersionKnown) s.Version = version->Records[0] == "1.1" ? 1.1 : 1.3;
    if (version) s.Put(s.Root, "Version", *version);
    if (!s.Root.count("AdditionalSummary")) {
        s.Depth = flags & kTenBitWriter ? 10 : 16;
        s.Put(s.Root, "AdditionalSummary", Records({flags & kTenBitWriter ? "AppVersion=4.3.9" : "AppVersion=4.8.3"}));
    }
    if (!settings && (flags & kRoad) != kNoSettings) settings = Text(rig.Settings);
    if (settings) s.Put(s.Root, "SystemSettings", *settings);
    if (!cameraInfo && !(flags & kNoCameraInfo)) cameraInfo = Text(rig.CameraSection);
    if (cameraInfo) s.Put(s.Camera, "CameraInfo", *cameraInfo);
    s.CameraStorage = !(flags & kNoCameraStorage);
    return s;
}

void WriteEntries(const Rig& rig, storage::Document* document, storage::Storage& where,
                  const std::map<std::string, Entry>& entries) {
    for (const auto& [name, e] : entries) {
        if (e.How == Entry::kSummary) {
            if (!document || !document->WriteSummaryInformation(e.Summary)) fuzzsupport::Broken("no summary");
            continue;
        }
        Storage::StreamPtr stream;
        if (Storage::OpenStream(where, name, storage::kReadWrite, stream) != kSessionCreated)
            fuzzsupport::Broken("a stream was not made");
        bool ok = true;
        switch (e.How) {
            case Entry::kBytes: ok = stream->PutBlock(e.Bytes.data(), e.Bytes.size()); break;
            case Entry::kRecords:
                for (const std::string& r : e.Records) ok = stream->PutString(r) && ok;
                break;
            default:
                WriteText(rig.Scratch, e.Bytes);
                ok = Storage::CopyFileToStream(rig.Scratch, *stream) == kSessionDone;
                break;
        }
        if (!ok) fuzzsupport::Broken("a stream was not written");
    }
}

void WriteSession(const Rig& rig, const Session& s) {
    std::error_code ec;
    fs::remove(rig.Session, ec);
    Storage::DocumentPtr root;
    if (Storage::OpenStorageFile(rig.Session, storage::kReadWrite, root) != kSessionCreated)
        fuzzsupport::Broken("no session file");
    WriteEntries(rig, root.get(), *root, s.Root);
    if (s.CameraStorage) {
        Storage::StoragePtr grabber, camera;
        if (Storage::OpenSubStorage(*root, "FrameGrabber0", storage::kReadWrite, grabber) != kSessionCreated ||
            Storage::OpenSubStorage(*grabber, "Camera0", storage::kReadWrite, camera) != kSessionCreated)
            fuzzsupport::Broken("no camera storage");
        WriteEntries(rig, nullptr, *camera, s.Camera);
    }
    if (!root->Commit()) fuzzsupport::Broken("the session was not committed");
}

// ---------------------------------------------------------------- load

// Whether the whole road gets as far as reading a configuration other than
// the one of the start.
bool ChangesConfiguration(const Rig& rig, const std::string& path) {
    Storage::DocumentPtr root;
    if (Storage::OpenStorageFile(path, storage::kRead, root) < 0) return false;
    std::string version;
    double number = 0;
    Storage::StreamPtr settings;
    if (Development::LoadVersion(*root, version) < 0 || !Globals::ParseNumber(version, number) ||
        Storage::OpenStream(*root, "SystemSettings", storage::kRead, settings) < 0)
        return false;
    return Storage::CopyStreamToFile(*settings, rig.Scratch) != kSessionDone || ReadText(rig.Scratch) != rig.Settings;
}

// The load road's readers in its order, without the configuration read:
// its stream is still copied out. No progress and no error box.
int16_t LoadByReaders(const Rig& rig, const std::string& path) {
    Storage::DocumentPtr root;
    Storage::StoragePtr grabber, camera;
    std::string version;
    double number = 0;
    int16_t status = Storage::OpenStorageFile(path, storage::kRead, root);
    if (status >= 0) {
        status = Development::LoadVersion(*root, version);
        if (status >= 0 && !Globals::ParseNumber(version, number)) status = kSessionMissingStream;
    }
    if (status >= 0) status = Development::LoadSummaryInfo(*root);
    if (status >= 0) status = Development::LoadAdditionalSummary(*root);
    if (status >= 0) {
        Storage::StreamPtr settings;
        status = Storage::OpenStream(*root, "SystemSettings", storage::kRead, settings);
        if (status >= 0) status = Storage::CopyStreamToFile(*settings, rig.Scratch);
    }
    if (status >= 0) status = Storage::OpenSubStorage(*root, "FrameGrabber0", storage::kRead, grabber);
    if (status >= 0) status = Storage::OpenSubStorage(*grabber, "Camera0", storage::kRead, camera);
    if (status >= 0) status = Development::LoadCameraInfo(*camera);
    if (!camera || status < 0) return status;
    Storage::LoadProgress progress;
    const bool numbered = number > 1.1;
    if (Storage::StreamExists(*camera, "Image0") && backgnd::InitBackgroundImage() == 0) {
        SampleStreamRecord& r = Storage::CurrentSampleStream;
        if (numbered) {
            status = Storage::ReadSampleStream(*camera, 0);
            if (status >= 0 && r.Compressed != 0)
                Storage::ReadCompressedImageStream(*camera, 0, backgnd::BackgroundImage);
            else if (status >= 0)
                Storage::ReadImageStream(*camera, 0, backgnd::BackgroundImage);
        } else {
            r.ImageWidth = r.ImageHeight = -1;
            Storage::ReadImageStream(*camera, 0, backgnd::BackgroundImage);
        }
    }
    if (status < 0) return status;
    return numbered ? Storage::LoadNumberedSamples(path, *camera, progress)
                    : Storage::LoadSamplesByDirectory(path, *camera, progress);
}

// ---------------------------------------------------------------- checks

void CheckBoxes(const Rig& rig, int16_t status) {
    size_t errors = 0;
    for (const test::ShownBox& box : rig.Ui.Boxes) {
        if (box.Title != "File Error") continue;
        ++errors;
        if (box.Text != Storage::SessionFileErrorText(status)) fuzzsupport::Broken("an error box of another status");
    }
    if (errors != (status < 0 ? 1u : 0u)) fuzzsupport::Broken("the error box does not match the status");
}

void CheckLeftovers(const Rig& rig) {
    for (const auto& e : fs::directory_iterator(rig.Data))
        if (e.path().filename().string().rfind("tmp", 0) == 0) fuzzsupport::Broken("a temporary file was left");
    const ImageRecord& image = Image::CurrentImage;
    if (!image.Pixels || image.Stride < image.Width || image.Height <= 0 ||
        int64_t(image.Stride) * image.Height > image.BufferSamples)
        fuzzsupport::Broken("the current image lost its buffer");
}

// The stored image where it overlaps the target, as the readers place it;
// the frame store keeps 10-bit samples shifted to the top of the word.
bool Overlaps(const MadeImage& m, const ImageRecord& target, int depth) {
    const int W = target.Stride, H = target.Height;
    if (!target.Pixels || W <= 0 || H <= 0) return false;
    const auto stored = [&](size_t i) { return depth == 10 ? uint16_t(m.Pixels[i] << 6) : m.Pixels[i]; };
    // Raw pixels as many as the target's are taken as they lie.
    const bool whole = m.Form == kRaw16 && size_t(W) * size_t(H) == m.Pixels.size();
    for (int y = 0; y < std::min(H, m.Height); ++y)
        for (int x = 0; x < std::min(W, m.Width); ++x) {
            const size_t at = size_t(y) * size_t(W) + size_t(x);
            if (target.Pixels[at] != stored(whole ? at : size_t(y) * size_t(m.Width) + size_t(x))) return false;
        }
    return !whole || std::equal(m.Pixels.begin(), m.Pixels.end(), target.Pixels, [&](uint16_t a, uint16_t b) {
        return (depth == 10 ? uint16_t(a << 6) : a) == b;
    });
}

void CheckSamples(const Session& s, int16_t status) {
    if (status < 0 || !s.VersionKnown || s.Version <= 1.1 || !s.CameraStorage) return;
    const int16_t count = Sample::GetSampleCount();
    if (count >= Sample::GetBufferSize()) return;
    auto made = s.Made.find(0);
    if (made != s.Made.end() && made->second.Sound && made->second.Form != kRaw8 &&
        !Overlaps(made->second, backgnd::BackgroundImage, 16))
        fuzzsupport::Broken("the background map is not the stored one");
    // With the camera library closed (the description of an analogue camera
    // ends its session) loaded samples get no frame tags of their own, and
    // the frame store keeps one image for them all: their pixels are not
    // checked then.
    int16_t resolution = 0;
    const bool tagged = fgConfig(FGM_RESOLUTION, FG_GET, &resolution) == 0;
    for (int16_t k = 1; k <= count; ++k) {
        if (!s.Camera.count(Numbered("Image", k))) fuzzsupport::Broken("a sample loaded without an image stream");
        made = s.Made.find(k);
        if (made == s.Made.end() || !made->second.Sound) continue;
        if (Sample::ShowSample(k) != k) fuzzsupport::Broken("a loaded sample cannot be shown");
        if (tagged && s.Depth && !Overlaps(made->second, Image::CurrentImage, s.Depth))
            fuzzsupport::Broken("a loaded sample does not hold the stored pixels");
        SampleRecord record{};
        Sample::GetSampleRecord(k, record);
        if (Sample::SampleText(record.Text, 32) != made->second.Text) fuzzsupport::Broken("a sample lost its text");
    }
    // A session of sound pairs only loads whole.
    int16_t sound = 0;
    while (s.Made.count(sound + 1) && s.Made.at(sound + 1).Sound) ++sound;
    if (sound > 0 && sound + 1 < Sample::GetBufferSize() && !s.Camera.count(Numbered("Image", sound + 1)) &&
        count != sound)
        fuzzsupport::Broken("sound samples were not loaded");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Rig& rig = TheRig();
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    Reader in(data + 1, size - 1);
    Session session;
    const bool whole = (flags & kRoad) == kWholeRoad;
    if (flags & kStreamPieces) {
        session = Describe(rig, flags, in);
        WriteSession(rig, session);
    } else {
        fuzzsupport::WriteFile(rig.Session, data + 1, size - 1);
    }
    int16_t status;
    if (whole) {
        rig.ConfigurationRead = ChangesConfiguration(rig, rig.Session);
        status = Storage::LoadTestSession(rig.Session);
        CheckBoxes(rig, status);
    } else {
        status = LoadByReaders(rig, rig.Session);
    }
    CheckLeftovers(rig);
    if (flags & kStreamPieces) CheckSamples(session, status);
    rig.Restore();
    const ImageRecord& image = Image::CurrentImage;
    if (image.Stride != 64 || image.Height != 48) fuzzsupport::Broken("the start was not restored");
    return 0;
}
