/*
 * Moves the parts of a session between memory and the named streams of a storage document:
 * version, summary, settings, camera data, samples and images. A sample's record has to be read
 * before its image, because the image readers take the stored dimensions and the pair width from
 * the shared CurrentSampleStream. Images whose stored size differs from the target's are copied
 * only where the two overlap. Settings and camera data pass through a temporary file, since their
 * readers and writers work on a path. Results are int16_t codes, and callers of OpenStream take a
 * negative one as failure.
 */
#include "session/SessionStorage.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <vector>

#include "camsetup/Camera.h"
#include "capture/Sample.h"
#include "capture/backgnd.h"
#include "core/Brixel.h"
#include "core/Codepage.h"
#include "core/Globals.h"
#include "core/IniFiles.h"
#include "core/Version.h"
#include "ksimg32.h"
#include "mainwin/Configuration.h"
#include "mainwin/ImageFiles.h"
#include "core/TestInfo.h"
#include "durable.h"

namespace Storage {

// Shared by the readers below: ReadSampleStream fills it, the image readers use its dimensions,
// and SetSampleTexts its texts. A width or height of -1 means that the record gave none.
SampleStreamRecord CurrentSampleStream{};

namespace {

// Pieces handed to the component, and lines written back, are cut after
// they pass this many characters.
constexpr size_t kPieceLength = 1024;
// Four characters put between two joined lines. CopyStreamToFile does not look for them; it works
// on the strings that GetString returns.
constexpr const char* kLineJoin = "\"\r\n\"";
constexpr size_t kRawBlock = 4096;
constexpr int16_t kMostListedEntries = 100;

std::string Numbered(const char* stem, int16_t index) { return stem + std::to_string(index); }

// imgHandler takes its arguments as integers, so pointers are passed through this cast.
intptr_t Arg(const void* p) { return reinterpret_cast<intptr_t>(p); }

// A temporary image of the stored dimensions, for stored images that do not
// match the target's.
struct StoredImage {
    // Record.Pixels points into this vector, so the record is good only while this object lives
    // and the vector is not resized.
    std::vector<uint16_t> Pixels;
    ImageRecord Record{};
    // Fails on a dimension of zero or less and when memory runs out. The pixels start at zero, so
    // any that a decode does not reach stay zero.
    bool Make(int16_t width, int16_t height) {
        if (width <= 0 || height <= 0) return false;
        try {
            Pixels.assign(size_t(width) * size_t(height), 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        Record = ImageRecord{};
        Record.Width = Record.Stride = width;
        Record.Height = height;
        // The cast cannot overflow: the largest image, 32767 by 32767, has 1,073,676,289 pixels,
        // which is below the int32_t limit.
        Record.BufferSamples = int32_t(Pixels.size());
        Record.Pixels = Pixels.data();
        return true;
    }
};

// Reads the whole stream into bytes; false when it could not be had whole.
bool ReadAll(storage::Stream& stream, std::vector<uint8_t>& bytes, int64_t limit) {
    // The size is held against the limit before anything is allocated, so an oversized stream
    // costs no memory.
    const int64_t size = stream.GetSize();
    if (size < 0 || size > limit) return false;
    bytes.resize(size_t(size));
    size_t at = 0;
    while (at < bytes.size()) {
        // GetBlock takes the wanted length and gives back the delivered one in the same variable.
        // A short block is therefore accepted and the loop asks for the rest; an empty one ends
        // the read as a failure.
        size_t count = std::min(bytes.size() - at, size_t(1) << 20);
        const uint8_t* block = stream.GetBlock(count);
        if (!block || count == 0) return false;
        std::memcpy(bytes.data() + at, block, count);
        at += count;
    }
    return true;
}

// The run-length pairs (count, value; 16-bit words or bytes) that give the
// first `kept` pixels of an image of `whole` pixels: their length in the
// units the decode counts, the pair across that end shortened to end there.
// -1 when the pairs give more pixels than the image holds.
intptr_t KeptPairs(std::vector<uint8_t>& bytes, bool words, int64_t kept, int64_t whole) {
    // Example with byte pairs (3,7) (4,9) (5,1), kept 5 and whole 12: the second pair would reach
    // pixel 7, so its count becomes 2 and the length is 4 units. The third pair brings the total
    // to exactly 12, which is still allowed. The bytes are changed in place, so they cannot be
    // used afterwards to decode the whole image.
    const size_t unit = words ? 2 : 1;
    const size_t units = bytes.size() / unit;
    size_t end = units;
    int64_t at = 0;
    for (size_t i = 0; i + 1 < units; i += 2) {
        uint8_t* count = bytes.data() + i * unit;
        uint16_t n = *count;
        if (words) std::memcpy(&n, count, 2);
        // This test goes on after the cut, and at keeps growing by the original count n, not the
        // shortened one. Otherwise surplus pixels beyond the kept rows would go unnoticed.
        if (at + n > whole) return -1;
        // While end still equals units no cut has been made, so only the first pair across the
        // limit is shortened. If the pixels before it already make up kept exactly, the pair is
        // left out altogether.
        if (end == units && at + n > kept) {
            end = at < kept ? i + 2 : i;
            const uint16_t shortened = uint16_t(std::max<int64_t>(kept - at, 0));
            if (words)
                std::memcpy(count, &shortened, 2);
            else
                *count = uint8_t(shortened);
        }
        at += n;
    }
    return intptr_t(end);
}

// The length is passed along because a completely filled field has no null to stop at.
std::string FieldText(const char* field, size_t n) { return Globals::TrimAtNull(std::string_view(field, n)); }

// Text longer than the field is cut, and text that fills it leaves no closing null. FieldText can
// read both back.
void PutField(char* field, size_t n, const std::string& text) {
    std::memset(field, 0, n);
    std::memcpy(field, text.data(), std::min(n, text.size()));
}

// Fills the rest with spaces, not nulls, and cuts longer text. Going through uint8_t keeps
// characters above 127 positive: byte 0xE9 becomes 0x00E9 and not 0xFFE9.
void SetSampleField(char16_t* field, size_t n, const std::string& text) {
    for (size_t i = 0; i < n; ++i) field[i] = i < text.size() ? char16_t(uint8_t(text[i])) : u' ';
}

}  // namespace

// ---------------------------------------------------------------- helpers

TemporaryFile::TemporaryFile() {
    std::string path;
    const int fd = durable::MakeTemporary(Brixel::gsDataFolder, path);
    if (fd < 0) return;
    ::close(fd);
    // Set only after the file was made, so that an empty path tells the destructor there is
    // nothing to remove. The descriptor is closed first because the users of the file open it by
    // its path.
    path_ = path;
}

TemporaryFile::~TemporaryFile() {
    if (!path_.empty()) std::remove(path_.c_str());
}

// A file that exists but cannot be opened gives kSessionOpenFailed and is not created anew, so its
// content is not replaced. Only a missing file is created, and only in modes 1 and 2; in other
// modes it is reported as missing.
int16_t OpenStorageFile(const std::string& path, int mode, DocumentPtr& root) {
    root.reset();
    if (Globals::FileExists(path) == 0) {
        root = storage::Document::Open(path, mode + storage::kShareExclusive);
        return root ? kSessionOpened : kSessionOpenFailed;
    }
    if (mode == 1 || mode == 2) {
        root = storage::Document::Create(path, mode + storage::kShareExclusive + storage::kCreate + 2);
        return root ? kSessionCreated : kSessionOpenFailed;
    }
    return kSessionMissingFile;
}

// Tries to open first and creates only when that fails, so an existing child is used as it is. The
// result tells the two cases apart. In a mode other than 1 or 2 nothing is created.
int16_t OpenSubStorage(storage::Storage& parent, const std::string& name, int mode, StoragePtr& child) {
    child = parent.OpenStorage(name, mode + storage::kShareExclusive);
    if (child) return kSessionOpened;
    if (mode == 1 || mode == 2) {
        child = parent.CreateStorage(name, mode + storage::kShareExclusive);
        return child ? kSessionCreated : kSessionWriteFailed;
    }
    return kSessionMissingFile;
}

// Works like OpenSubStorage, but reports kSessionMissingStream when a stream opened for reading is
// not there. Both kSessionOpened and kSessionCreated count as success for the callers, which test
// only for a negative result.
int16_t OpenStream(storage::Storage& parent, const std::string& name, int mode, StreamPtr& stream) {
    stream = parent.OpenStream(name, mode + storage::kShareExclusive);
    if (stream) return kSessionOpened;
    if (mode == 1 || mode == 2) {
        stream = parent.CreateStream(name, mode + storage::kShareExclusive);
        return stream ? kSessionCreated : kSessionWriteFailed;
    }
    return kSessionMissingStream;
}

// Finds out by opening the stream for reading, so one that cannot be opened also counts as absent.
bool StreamExists(storage::Storage& parent, const std::string& name) {
    StreamPtr stream;
    return OpenStream(parent, name, storage::kRead, stream) >= 0;
}

int16_t CountStreams(const storage::Storage& parent) {
    int16_t count = 0;
    // The bound is included, so at most 101 entries, 0 to 100, are looked at.
    for (int16_t i = 0; i <= kMostListedEntries; ++i) {
        // Preset on each pass, so an index for which Directory sets no type ends the count.
        // Entries of other types, such as storages, are passed over without being counted.
        int16_t type = storage::kNoEntry;
        parent.Directory(i, type);
        if (type == storage::kNoEntry) break;
        if (type == storage::kStreamEntry) ++count;
    }
    return count;
}

// Packs lines into pieces and stores each with one PutString. Lines of 600 and 500 characters give
// 600 + 4 + 500 = 1104, which passes 1024, so that piece is written and the next line starts a new
// one. An empty file stores nothing and still succeeds.
int16_t CopyFileToStream(const std::string& path, storage::Stream& stream) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return kSessionTemporaryFailed;
    std::string piece;
    bool open = false;
    std::string line;
    while (std::getline(in, line)) {
        // The file is read in binary mode, so the carriage return of each line break is still
        // there and would end up inside the stored text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!open) {
            piece = line;
            open = true;
            continue;
        }
        piece += kLineJoin;
        piece += line;
        // Tested only after a join: a long first line is held until the next line is added or the
        // file ends.
        if (piece.size() > kPieceLength) {
            if (!stream.PutString(piece)) return kSessionTemporaryFailed;
            open = false;
        }
    }
    // The loop ends in the same way at the end of the file and on a read error; only bad() tells
    // the error apart.
    if (in.bad()) return kSessionTemporaryFailed;
    // Writes the last piece, which never passed the limit.
    if (open && !stream.PutString(piece)) return kSessionTemporaryFailed;
    return kSessionDone;
}

// The reverse of CopyFileToStream: each string from the stream becomes one line ending in CR LF,
// collected into larger writes. An empty stream leaves an empty file.
int16_t CopyStreamToFile(storage::Stream& stream, const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return kSessionTemporaryFailed;
    std::string text;
    bool open = false;
    std::string record;
    while (!stream.Eof()) {
        if (!stream.GetString(record)) return kSessionTemporaryFailed;
        if (!open) {
            text = record;
            open = true;
            continue;
        }
        text += "\r\n";
        text += record;
        if (text.size() > kPieceLength) {
            out << text << "\r\n";
            open = false;
        }
    }
    if (open) out << text << "\r\n";
    out.close();
    // The writes above are not checked one by one. A failure stays set in the stream state, and
    // close() adds any error from the final flush, so this one test covers them all.
    return out ? kSessionDone : kSessionTemporaryFailed;
}

// ---------------------------------------------------------------- samples

int16_t WriteSampleStream(storage::Storage& camera, int16_t index, SampleStreamRecord& record,
                          const SampleRecord& sample) {
    // Fills in the texts, the data kind and the pair width. The dimensions and the Compressed
    // field are stored as the caller set them. The caller's record is changed even when the stream
    // cannot be opened afterwards.
    PutField(record.Date, sizeof record.Date, Sample::SampleText(sample.Date, 16));
    PutField(record.Time, sizeof record.Time, Sample::SampleText(sample.Time, 16));
    PutField(record.Text, sizeof record.Text, Sample::SampleText(sample.Text, 32));
    record.DataKind = 2;
    record.PairWidth = 16;
    StreamPtr stream;
    if (OpenStream(camera, Numbered("Sample", index), storage::kReadWrite, stream) < 0) return kSessionWriteFailed;
    if (!stream->PutBlock(&record, sizeof record) || !stream->Flush()) return kSessionWriteFailed;
    return kSessionDone;
}

// Sets what holds for a record that lacks these fields: dimensions unknown and run-length pairs of
// 8 bits.
void ClearSampleStream() {
    SampleStreamRecord& r = CurrentSampleStream;
    r.ImageWidth = r.ImageHeight = -1;
    r.Compressed = 0;
    r.DataKind = 1;
    r.PairWidth = 8;
}

int16_t ReadSampleStream(storage::Storage& camera, int16_t index) {
    SampleStreamRecord& r = CurrentSampleStream;
    ClearSampleStream();
    StreamPtr stream;
    if (OpenStream(camera, Numbered("Sample", index), storage::kRead, stream) < 0) return kSessionMissingStream;
    const int64_t size = stream->GetSize();
    if (size < 0) return kSessionReadFailed;
    // A stream longer than the record is read only up to the record's size. A shorter one replaces
    // just the leading bytes, and the later fields keep the values from ClearSampleStream.
    size_t count = size_t(std::min<int64_t>(size, sizeof(SampleStreamRecord)));
    if (count == 0) return kSessionDone;
    const uint8_t* bytes = stream->GetBlock(count);
    if (!bytes) return kSessionReadFailed;
    // A stream of exactly 60 bytes holds only texts, of 15, 15 and 30 characters, so the image
    // fields keep their defaults. The memset clears all three fields in one go and depends on
    // Date, Time and Text lying next to each other in that order.
    if (size == 60) {
        std::memset(r.Date, 0, sizeof r.Date + sizeof r.Time + sizeof r.Text);
        std::memcpy(r.Date, bytes, 15);
        std::memcpy(r.Time, bytes + 15, 15);
        std::memcpy(r.Text, bytes + 30, 30);
    } else {
        std::memcpy(&r, bytes, count);
    }
    return kSessionDone;
}

// Reads an image stored as plain 16-bit pixels. ReadSampleStream must have run for the same index,
// or the dimensions of another sample would be used.
int16_t ReadImageStream(storage::Storage& camera, int16_t index, ImageRecord& target) {
    StreamPtr stream;
    if (OpenStream(camera, Numbered("Image", index), storage::kRead, stream) < 0) return kSessionMissingStream;
    SampleStreamRecord& r = CurrentSampleStream;
    const int64_t size = stream->GetSize();
    // Without recorded dimensions they are looked up from the byte count. A match goes into the
    // shared record, where later readers find it too.
    if (r.ImageWidth < 0) {
        int16_t w = -1, h = -1;
        if (size > 0 && size <= INT32_MAX && File::FindFrameSize(int32_t(size), w, h)) {
            r.ImageWidth = w;
            r.ImageHeight = h;
        }
    }
    const int64_t w = target.Stride, h = target.Height;
    if (!target.Pixels || w <= 0 || h <= 0) return kSessionReadFailed;
    // When the byte count fits the target exactly, the stream is copied straight through and the
    // recorded dimensions are not consulted. A target of 640 by 480 needs 614,400 bytes, which is
    // 150 blocks of 4096.
    if (w * 2 * h == size) {
        uint8_t* out = reinterpret_cast<uint8_t*>(target.Pixels);
        for (int64_t at = 0; at < size;) {
            size_t count = size_t(std::min<int64_t>(kRawBlock, size - at));
            const uint8_t* block = stream->GetBlock(count);
            if (!block || count == 0) return kSessionReadFailed;
            std::memcpy(out + at, block, count);
            at += int64_t(count);
        }
        return kSessionDone;
    }
    // With the dimensions still unknown the rows cannot be told apart; the target is left as it
    // was and the result is kSessionDone.
    if (r.ImageWidth <= 0 || r.ImageHeight <= 0) return kSessionDone;
    const int64_t rows = std::min<int64_t>(h, r.ImageHeight);
    const size_t rowBytes = size_t(r.ImageWidth) * 2;
    const size_t n = size_t(std::min<int64_t>(w, r.ImageWidth));
    // Checked before the first row is copied, so a stream that is too short leaves the target
    // untouched.
    if (int64_t(rowBytes) * rows > size) return kSessionReadFailed;
    for (int64_t y = 0; y < rows; ++y) {
        // A stored row is read whole even if the target is narrower, so that the next read begins
        // at the next row. With 800 stored pixels and a target of 640, 1600 bytes are read and
        // 1280 copied.
        size_t count = rowBytes;
        const uint8_t* row = stream->GetBlock(count);
        if (!row || count != rowBytes) return kSessionReadFailed;
        std::memcpy(target.Pixels + size_t(y) * size_t(w), row, n * 2);
    }
    return kSessionDone;
}

int16_t ReadCompressedImageStream(storage::Storage& camera, int16_t index, ImageRecord& target) {
    StreamPtr stream;
    if (OpenStream(camera, Numbered("Image", index), storage::kRead, stream) < 0) return kSessionMissingStream;
    const SampleStreamRecord& r = CurrentSampleStream;
    if (!target.Pixels || target.Stride <= 0 || target.Height <= 0) return kSessionReadFailed;
    if (r.ImageWidth <= 0 || r.ImageHeight <= 0) return kSessionReadFailed;
    // Every pair gives at least one pixel: a stream with more pairs than the
    // stored image has pixels is not one of ours.
    const bool words = r.PairWidth > 8;
    const int64_t pairBytes = words ? 4 : 2;
    // For 640 by 480 with 16-bit pairs this allows 307,200 pairs of 4 bytes, or 1,228,800 bytes.
    const int64_t limit = int64_t(r.ImageWidth) * r.ImageHeight * pairBytes;
    std::vector<uint8_t> bytes;
    if (!ReadAll(*stream, bytes, limit)) return kSessionReadFailed;
    // The decode counts in units of the pair width, so two bytes make one unit when the pairs are
    // 16-bit words.
    const intptr_t length = intptr_t(words ? bytes.size() / 2 : bytes.size());
    const intptr_t depth = words ? 16 : 8;
    // With equal dimensions the decode writes straight into the target and no second image is
    // needed.
    if (r.ImageWidth == target.Stride && r.ImageHeight == target.Height)
        return imgHandler(kImgRleDecode, Arg(&target), Arg(bytes.data()), length, depth) == 1 ? kSessionDone
                                                                                             : kSessionReadFailed;
    // Only the stored rows the target shows are decoded, so that the
    // dimensions a damaged record claims cost no more memory than the
    // target's height of stored rows. The pairs past them are counted
    // still: a stream that gives more pixels than the stored image holds is
    // refused as before.
    const int16_t rows = std::min(r.ImageHeight, target.Height);
    const int64_t storedWidth = r.ImageWidth;
    const intptr_t kept = KeptPairs(bytes, words, storedWidth * rows, storedWidth * r.ImageHeight);
    if (kept < 0) return kSessionReadFailed;
    StoredImage stored;
    if (!stored.Make(r.ImageWidth, rows)) return kSessionReadFailed;
    // The image holds only the kept rows, and KeptPairs has cut the pairs to match, so the decode
    // gets no more pixels than there is room for.
    if (imgHandler(kImgRleDecode, Arg(&stored.Record), Arg(bytes.data()), kept, depth) != 1)
        return kSessionReadFailed;
    return CopyImageOverlap(target, stored.Record);
}

// Reads an image of one byte per pixel and widens it to 16 bits in a temporary image before
// copying the overlap. Unlike ReadImageStream it fails when the dimensions stay unknown.
int16_t ReadByteImageStream(storage::Storage& camera, int16_t index, ImageRecord& target) {
    StreamPtr stream;
    if (OpenStream(camera, Numbered("Image", index), storage::kRead, stream) < 0) return kSessionMissingStream;
    SampleStreamRecord& r = CurrentSampleStream;
    const int64_t size = stream->GetSize();
    if (r.ImageWidth < 0 || r.ImageHeight < 0) {
        int16_t w = -1, h = -1;
        if (size > 0 && size <= INT32_MAX && File::FindFrameSize(int32_t(size), w, h)) {
            r.ImageWidth = w;
            r.ImageHeight = h;
        }
    }
    if (!target.Pixels || target.Stride <= 0 || target.Height <= 0) return kSessionReadFailed;
    if (r.ImageWidth <= 0 || r.ImageHeight <= 0) return kSessionReadFailed;
    const int64_t needed = int64_t(r.ImageWidth) * r.ImageHeight;
    std::vector<uint8_t> bytes;
    // The widening call below is given no length, so the buffer must hold at least one byte for
    // each stored pixel. Surplus bytes are ignored.
    if (!ReadAll(*stream, bytes, INT32_MAX) || int64_t(bytes.size()) < needed) return kSessionReadFailed;
    StoredImage stored;
    if (!stored.Make(r.ImageWidth, r.ImageHeight)) return kSessionReadFailed;
    imgHandler(kImgWiden8, Arg(&stored.Record), Arg(bytes.data()), 0, 0);
    return CopyImageOverlap(target, stored.Record);
}

// Copies the top left part that both images share and leaves the rest of the target as it was. For
// a source of 640 by 480 and a target of 512 by 512 that is 480 rows of 512 pixels, 1024 bytes
// each. Having no pixels or no overlap is not an error.
int16_t CopyImageOverlap(ImageRecord& target, const ImageRecord& source) {
    if (!target.Pixels || !source.Pixels) return kSessionDone;
    const int32_t rows = std::min<int32_t>(target.Height, source.Height);
    const int32_t n = std::min<int32_t>(target.Stride, source.Stride);
    if (rows <= 0 || n <= 0) return kSessionDone;
    // Each image steps by its own Stride, so rows stay aligned when the widths differ.
    for (int32_t y = 0; y < rows; ++y)
        imgHandler(kImgCopyBytes, Arg(target.Pixels + size_t(y) * size_t(target.Stride)),
                   Arg(source.Pixels + size_t(y) * size_t(source.Stride)), intptr_t(n) * 2, 0);
    return kSessionDone;
}

// Uses the record that ReadSampleStream read last, so it must be called before another sample is
// read.
void SetSampleTexts(SampleRecord& sample) {
    const SampleStreamRecord& r = CurrentSampleStream;
    SetSampleField(sample.Date, 16, FieldText(r.Date, sizeof r.Date));
    SetSampleField(sample.Time, 16, FieldText(r.Time, sizeof r.Time));
    SetSampleField(sample.Text, 32, FieldText(r.Text, sizeof r.Text));
}

int32_t PixelDepthOfVersion(const std::string& appVersion) {
    if (appVersion.empty()) return 10;
    const double first = Globals::Val(appVersion.substr(0, 1));
    // Only the first and the third character count: "4.4.0" gives 44 and so 16 bits, "4.3.9" gives
    // 43 and so 10. An empty version also gives 10.
    const double third = appVersion.size() > 2 ? Globals::Val(appVersion.substr(2, 1)) : 0;
    // Tenths compared as whole numbers, so 4.4 is never just below itself.
    return std::lround(first * 10 + third) >= 44 ? 16 : 10;
}

}  // namespace Storage

namespace Development {
namespace {

using Storage::StreamPtr;


// Shared by SaveSystemSettings and SaveCameraInfo. An error from the copy is passed on unchanged,
// so a temporary file that could not be read differs from a stream that could not be written.
int16_t WriteTextFile(storage::Storage& parent, const std::string& name, const std::string& file) {
    StreamPtr stream;
    if (Storage::OpenStream(parent, name, storage::kReadWrite, stream) < 0) return kSessionWriteFailed;
    const int16_t copied = Storage::CopyFileToStream(file, *stream);
    if (copied != kSessionDone) return copied;
    return stream->Flush() ? kSessionDone : kSessionWriteFailed;
}

}  // namespace

int16_t SaveVersion(storage::Storage& root, const std::string& version) {
    StreamPtr stream;
    if (Storage::OpenStream(root, "Version", storage::kReadWrite, stream) < 0) return kSessionWriteFailed;
    return stream->PutString(version) && stream->Flush() ? kSessionDone : kSessionWriteFailed;
}

int16_t SaveSummaryInfo(storage::Document& root, int16_t revisionFlag) {
    const TestInfo::TestInformationRecord& t = TestInfo::TestInformation;
    storage::SummaryInformation info;
    const std::time_t now = std::time(nullptr);
    // The component keeps no revision number of its own; a flag of 1 asks
    // for a revision step, which leaves the creation time out.
    if (revisionFlag != 1) info.CreationTime = now;
    info.ApplicationName = kApplicationName;
    info.LastSaveTime = now;
    // The test record holds Cp1252 text and the summary takes UTF-8. Empty texts are left unset,
    // and LoadSummaryInfo turns unset ones back into empty strings.
    if (!t.TestTitle.empty()) info.Title = Codepage::Cp1252ToUtf8(t.TestTitle);
    if (!t.TestOperator.empty()) info.Author = Codepage::Cp1252ToUtf8(t.TestOperator);
    if (!t.TestComments.empty()) info.Comments = Codepage::Cp1252ToUtf8(t.TestComments);
    return root.WriteSummaryInformation(info) ? kSessionDone : kSessionWriteFailed;
}

int16_t SaveAdditionalSummary(storage::Storage& root) {
    const TestInfo::TestInformationRecord& t = TestInfo::TestInformation;
    StreamPtr stream;
    if (Storage::OpenStream(root, "AdditionalSummary", storage::kReadWrite, stream) < 0) return kSessionWriteFailed;
    bool ok = true;
    // PutString stands before ok in each expression, so the later entries are still written after
    // one has failed, while the failure is kept for the result.
    if (!t.SerialNum.empty()) ok = stream->PutString("SerialNum=" + t.SerialNum) && ok;
    if (!t.WorkStation.empty()) ok = stream->PutString("WorkStation=" + t.WorkStation) && ok;
    ok = stream->PutString("AppVersion=" + std::to_string(Version::kMajor) + "." + std::to_string(Version::kMinor) +
                           "." + std::to_string(Version::kRevision)) &&
         ok;
    return ok && stream->Flush() ? kSessionDone : kSessionWriteFailed;
}

int16_t SaveSystemSettings(storage::Storage& root) {
    Storage::TemporaryFile file;
    if (!file.Made()) return kSessionTemporaryFailed;
    File::WriteConfiguration(file.Path(), false);
    return WriteTextFile(root, "SystemSettings", file.Path());
}

int16_t SaveCameraInfo(storage::Storage& camera) {
    Storage::TemporaryFile file;
    if (!file.Made()) return kSessionTemporaryFailed;
    Camera::WriteCameraSection(file.Path(), "camera", Camera::CameraDescription);
    // Must come before the copy, which reads the file by its path and would miss entries not yet
    // written out.
    IniFiles::FlushIniFile();
    return WriteTextFile(camera, "CameraInfo", file.Path());
}

// Stores the bytes as they are. Their layout is not noted here; the readers rely on the sample
// record of the same index, so the two must be kept in step.
int16_t WriteImageStream(storage::Storage& camera, int16_t index, const void* data, size_t bytes) {
    StreamPtr stream;
    if (Storage::OpenStream(camera, "Image" + std::to_string(index), storage::kReadWrite, stream) < 0)
        return kSessionWriteFailed;
    return stream->PutBlock(data, bytes) && stream->Flush() ? kSessionDone : kSessionWriteFailed;
}

int16_t LoadVersion(storage::Storage& root, std::string& version) {
    StreamPtr stream;
    if (Storage::OpenStream(root, "Version", storage::kRead, stream) < 0) return kSessionMissingStream;
    std::string text;
    if (stream->Eof() || !stream->GetString(text)) return kSessionReadFailed;
    // Assigned only after a successful read, so the caller's string is unchanged on failure.
    version = text;
    return kSessionDone;
}

int16_t LoadSummaryInfo(storage::Document& root) {
    storage::SummaryInformation info;
    // A document without summary information is no error and leaves the test record as it was. If
    // there is one, all three texts are replaced.
    if (!root.ReadSummaryInformation(info)) return kSessionDone;
    TestInfo::TestInformationRecord& t = TestInfo::TestInformation;
    t.TestTitle = Codepage::Utf8ToCp1252(info.Title.value_or("")).Text;
    t.TestOperator = Codepage::Utf8ToCp1252(info.Author.value_or("")).Text;
    t.TestComments = Codepage::Utf8ToCp1252(info.Comments.value_or("")).Text;
    return kSessionDone;
}

int16_t LoadAdditionalSummary(storage::Storage& root) {
    StreamPtr stream;
    // The stream is optional; without it the present values stay.
    if (Storage::OpenStream(root, "AdditionalSummary", storage::kRead, stream) < 0) return kSessionDone;
    TestInfo::TestInformationRecord& t = TestInfo::TestInformation;
    // Cleared before reading, so a value that the stream does not contain is not carried over from
    // earlier.
    t.SerialNum.clear();
    t.WorkStation.clear();
    t.AppVersion.clear();
    std::string record;
    while (!stream->Eof()) {
        if (!stream->GetString(record)) return kSessionReadFailed;
        const size_t equals = record.find('=');
        // The value begins after the first equals sign, so later ones belong to it:
        // "SerialNum=A=1" gives "A=1". A record without the sign gives an empty value.
        const std::string value = equals == std::string::npos ? std::string() : record.substr(equals + 1);
        if (record.find("AppVersion") != std::string::npos)
            t.AppVersion = value;
        else if (record.find("SerialNum") != std::string::npos)
            t.SerialNum = value;
        else if (record.find("WorkStation") != std::string::npos)
            t.WorkStation = value;
    }
    return kSessionDone;
}

int16_t LoadSystemSettings(storage::Storage& root) {
    StreamPtr stream;
    if (Storage::OpenStream(root, "SystemSettings", storage::kRead, stream) < 0) return kSessionMissingStream;
    Storage::TemporaryFile file;
    if (!file.Made()) return kSessionTemporaryFailed;
    const int16_t copied = Storage::CopyStreamToFile(*stream, file.Path());
    if (copied != kSessionDone) return copied;
    // Reached only once the whole stream has been copied, so a failed copy changes neither the
    // background map nor the configuration.
    backgnd::SetBackgroundMap(false);
    File::ReadConfiguration(file.Path(), false);
    return kSessionDone;
}

int16_t LoadCameraInfo(storage::Storage& camera) {
    StreamPtr stream;
    if (Storage::OpenStream(camera, "CameraInfo", storage::kRead, stream) < 0) return kSessionMissingStream;
    Storage::TemporaryFile file;
    if (!file.Made()) return kSessionTemporaryFailed;
    const int16_t copied = Storage::CopyStreamToFile(*stream, file.Path());
    if (copied != kSessionDone) return copied;
    Camera::ReadCameraSection(file.Path(), "camera", Camera::CameraDescription);
    // Set after the read, so a number stored with the session does not remain in the description.
    Camera::CameraDescription.Number = -1;
    Camera::BracketUserName(Camera::gsUserID, Camera::CameraDescription);
    // Loading a session also writes to the main settings file, so its effect is not limited to
    // memory.
    Camera::SaveCameraSettings(Brixel::gsMainIniPath);
    Camera::ApplySequence();
    return kSessionDone;
}

}  // namespace Development
