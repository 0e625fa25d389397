// Compound files: a tree of named storages and streams in one file, in the
// published OLE2 structured-storage format, with the standard
// summary-information property set, so that other tools read what the
// program writes. The work is libgsf's; this layer gives it the shape the
// session code expects and keeps libgsf's types out of the program.
//
// A document is either read (opened from an existing file) or written (made
// anew). A written document goes to a uniquely named temporary file in the
// target's folder and replaces the target only at Commit; a document
// dropped without Commit leaves the target as it was and no temporary file.
// Opening an existing file for writing starts it empty as well: the whole
// document is written again and put in place at Commit.
//
// Errors are returned (null, false), never thrown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace storage {

// Access modes of the structured-storage interface; a mode is the sum.
enum Mode : int {
    kRead = 0,
    kWrite = 1,
    kReadWrite = 2,
    kShareExclusive = 0x10,
    kCreate = 0x1000,
};

// Entry types that Directory reports.
enum EntryType : int16_t { kNoEntry = 0, kStorageEntry = 1, kStreamEntry = 2 };

// The name of the summary-information property set's stream.
inline const std::string kSummaryInformationName = std::string("\005SummaryInformation");

struct State;
struct Node;

class Stream {
public:
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // ---- written streams
    // Appends one text record: a double quote, the text, a double quote and
    // CR LF. A text whose lines are joined by quote, CR LF, quote therefore
    // reads back as one record per line.
    bool PutString(std::string_view text);
    bool PutBlock(const void* data, size_t count);
    bool Flush();

    // ---- read streams
    // The next record's text; false when none is left or reading failed.
    bool GetString(std::string& text);
    // True when no record is left.
    bool Eof();
    // The next `count` bytes, or fewer when fewer are left (count is set to
    // what was had); null when nothing could be read. The bytes stay valid
    // until the next read of this stream.
    const uint8_t* GetBlock(size_t& count);
    // The stream's size in bytes (written streams: what was written so far).
    int64_t GetSize() const;

private:
    friend class Storage;
    struct Impl;
    explicit Stream(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

class Storage {
public:
    virtual ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    // Null when there is no such child (or it is of the other kind), or when
    // a written document already has one of that name.
    std::unique_ptr<Storage> OpenStorage(const std::string& name, int mode);
    std::unique_ptr<Storage> CreateStorage(const std::string& name, int mode);
    std::unique_ptr<Stream> OpenStream(const std::string& name, int mode);
    std::unique_ptr<Stream> CreateStream(const std::string& name, int mode);

    // The name of entry `index` (0-based, in the order of the file's
    // directory or of creation); type becomes kNoEntry past the last one.
    std::string Directory(int16_t index, int16_t& type) const;

protected:
    Storage(std::shared_ptr<State> state, Node* node);
    std::shared_ptr<State> state_;
    Node* node_;
};

// The summary-information properties this layer writes and reads. Texts
// are UTF-8; the property set is stored with code page 1252.
struct SummaryInformation {
    std::optional<std::string> Title;
    std::optional<std::string> Author;
    std::optional<std::string> Comments;
    std::optional<std::string> ApplicationName;
    std::optional<std::time_t> CreationTime;
    std::optional<std::time_t> LastSaveTime;
};

class Document : public Storage {
public:
    ~Document() override;

    // An existing file, read. Null when it cannot be opened as a compound
    // file (errorNumber, when given, receives the errno of the open or 0).
    static std::unique_ptr<Document> Open(const std::string& path, int mode, int* errorNumber = nullptr);
    // A new document that replaces `path` at Commit.
    static std::unique_ptr<Document> Create(const std::string& path, int mode, int* errorNumber = nullptr);

    bool Writable() const;

    // Writes the property set stream (written documents only).
    bool WriteSummaryInformation(const SummaryInformation& info);
    // False when the document has no summary information.
    bool ReadSummaryInformation(SummaryInformation& info);

    // Closes every open part, finishes the file and puts it in place of the
    // target. False when any write failed; the target is then unchanged.
    // A read document has nothing to commit: true.
    bool Commit();

private:
    Document(std::shared_ptr<State> state, Node* node);
};

}  // namespace storage
