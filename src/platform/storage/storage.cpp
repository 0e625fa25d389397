/*
 * Builds and reads compound documents through libgsf, with a tree of nodes behind the handles
 * given to callers. Document, Storage and Stream handles share one State, so the file and the
 * libgsf objects last until the last handle is gone. A document is either read or written for its
 * whole life, and each call checks which before touching a node. Written entries are recorded as
 * children of their storage; any write or close that fails marks State as failed, and Commit then
 * refuses. Commit closes the tree, then the file, and only then replaces the target.
 */
#include "storage.h"

#include <gsf/gsf-doc-meta-data.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-meta-names.h>
#include <gsf/gsf-msole-utils.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-timestamp.h>
#include <gsf/gsf-utils.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "durable.h"

namespace storage {

// One storage or stream of the document. Read documents make a node for
// every entry opened; written documents for every entry created.
struct Node {
    std::string Name;
    bool Directory = false;
    Node* Parent = nullptr;
    // In and Out each carry one reference that State's destructor drops, so code that only borrows
    // a node must not unref them. Which of the two is set follows the direction of the document.
    GsfInput* In = nullptr;    // read: a GsfInfile for storages
    GsfOutput* Out = nullptr;  // written: a GsfOutfile for storages
    std::vector<Node*> Children;  // written: in the order of creation
};

// Owned jointly by the document and every storage and stream taken from it, so a stream may
// outlive the Document object it came from.
struct State {
    bool Writable = false;
    // Set by a failed write or close and not cleared again: from then on new entries and writes
    // are refused and Commit returns false.
    bool Failed = false;
    // Set as soon as Commit starts, whether or not it succeeds, so the outputs are closed once and
    // a second Commit fails.
    bool Finished = false;
    // A deque, because handles and parents keep plain pointers to nodes: adding at the end leaves
    // existing elements where they are, which a vector would not. Nodes are not removed before
    // State goes.
    std::deque<Node> Nodes;
    std::unique_ptr<durable::Replacement> Target;
    // Belongs to State, not to the libgsf sink, which is told to leave it open. Null for read
    // documents and after Commit.
    FILE* File = nullptr;

    Node& Add(Node node) {
        Nodes.push_back(std::move(node));
        return Nodes.back();
    }

    // Closes the written parts, deepest first; the root last.
    bool CloseOutputs(Node& node) {
        bool ok = true;
        // The recursive call stands before "&& ok" so that one failed child does not keep its
        // siblings from being closed. The same order is used on the next line for the node itself.
        for (Node* child : node.Children) ok = CloseOutputs(*child) && ok;
        if (node.Out && !gsf_output_is_closed(node.Out)) ok = gsf_output_close(node.Out) && ok;
        return ok;
    }

    ~State() {
        // Dropped without Commit: the outputs are still closed before their references go. The
        // node list is empty when Create gave up before it had a root.
        if (Writable && !Finished && !Nodes.empty()) CloseOutputs(Nodes.front());
        for (Node& n : Nodes) {
            if (n.Out) g_object_unref(n.Out);
            if (n.In) g_object_unref(n.In);
        }
        // Comes after the outputs are closed and released, since closing them can still write
        // through this FILE.
        if (File) std::fclose(File);
        // An uncommitted replacement removes its temporary file.
    }
};

namespace {

// The static initialiser runs once, even when several threads open documents at the same time.
void InitGsf() {
    static const bool done = [] {
        gsf_init();
        return true;
    }();
    (void)done;
}

// Useful for written documents only: opened entries are not put into Children. The match is exact
// and case-sensitive, and storages and streams share one set of names.
Node* FindChild(Node* parent, const std::string& name) {
    for (Node* child : parent->Children)
        if (child->Name == name) return child;
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- Stream

struct Stream::Impl {
    // Keeps State, and with it the node, alive while the stream exists; the destructor body relies
    // on that.
    std::shared_ptr<State> state;
    // Set for written streams only. A read stream has no node and owns its input through the next
    // field.
    Node* node = nullptr;
    GsfInput* in = nullptr;  // read streams (own reference)
    // Counts bytes of successful writes only, and is what GetSize reports for a written stream.
    int64_t written = 0;
    std::string text;
    // Offset in text just past the last record handed out; the search for the next opening quote
    // starts here.
    size_t textPos = 0;
    bool textLoaded = false;

    ~Impl() {
        // A stream still open at Commit was closed there, so the check avoids a second close.
        // Otherwise this is where a late write error shows up, and recording it in State makes a
        // later Commit fail.
        if (node && node->Out && !gsf_output_is_closed(node->Out))
            if (!gsf_output_close(node->Out)) state->Failed = true;
        if (in) g_object_unref(in);
    }

    bool Write(const void* data, size_t count) {
        if (!node || !node->Out || state->Failed) return false;
        // An empty write succeeds without reaching libgsf, but only after the checks above, so it
        // still fails on a read stream or a failed document.
        if (count == 0) return true;
        if (!gsf_output_write(node->Out, count, static_cast<const guint8*>(data))) {
            state->Failed = true;
            return false;
        }
        written += int64_t(count);
        return true;
    }

    // Reads everything from the current position to the end in one go, for Eof and GetString.
    // Bytes that GetBlock took earlier are not in the text, and after this call GetBlock finds
    // nothing left, so a stream is read either as records or as blocks from here on.
    bool LoadText() {
        if (textLoaded) return true;
        if (!in) return false;
        // Set before the read, so a failed read is not tried again: later calls see an empty text,
        // for which Eof is true and GetString false.
        textLoaded = true;
        const gsf_off_t size = gsf_input_remaining(in);
        if (size <= 0) return true;
        text.resize(size_t(size));
        if (!gsf_input_read(in, size_t(size), reinterpret_cast<guint8*>(text.data()))) {
            text.clear();
            return false;
        }
        return true;
    }
};

Stream::Stream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Stream::~Stream() = default;

bool Stream::PutString(std::string_view text) {
    std::string record;
    // The four extra bytes are the two quotes, CR and LF: the text "ab" becomes a record of 6
    // bytes. Quotes inside the text are not escaped.
    record.reserve(text.size() + 4);
    record += '"';
    record += text;
    record += "\"\r\n";
    return impl_->Write(record.data(), record.size());
}

bool Stream::PutBlock(const void* data, size_t count) { return impl_->Write(data, count); }

// Moves no bytes. It tells whether this is a written stream of a document in which nothing has
// failed so far.
bool Stream::Flush() { return impl_->node && impl_->node->Out && !impl_->state->Failed; }

// Any quote after the last record counts as the start of another one; other trailing bytes do not.
// A stream that cannot be loaded counts as ended, so a reading loop stops.
bool Stream::Eof() {
    if (!impl_->LoadText()) return true;
    return impl_->text.find('"', impl_->textPos) == std::string::npos;
}

bool Stream::GetString(std::string& out) {
    if (!impl_->LoadText()) return false;
    const std::string& t = impl_->text;
    const size_t open = t.find('"', impl_->textPos);
    if (open == std::string::npos) return false;
    // A record ends at the first quote that CR LF follows; a last record
    // without one ends at the stream's end.
    size_t close = t.find("\"\r\n", open + 1);
    if (close == std::string::npos) {
        close = t.size();
        // Drops a closing quote that has no CR LF after it. The length test keeps a lone quote at
        // the very end from being taken as its own closing quote; it gives an empty text.
        if (close > open + 1 && t.back() == '"') --close;
        out = t.substr(open + 1, close - open - 1);
        impl_->textPos = t.size();
        return true;
    }
    out = t.substr(open + 1, close - open - 1);
    impl_->textPos = close + 3;
    return true;
}

const uint8_t* Stream::GetBlock(size_t& count) {
    GsfInput* in = impl_->in;
    if (!in) return nullptr;
    const gsf_off_t remaining = gsf_input_remaining(in);
    if (remaining <= 0) {
        count = 0;
        return nullptr;
    }
    // With 10 bytes left, a request for 16 is cut to 10. Callers must use the count they get back,
    // and test the pointer first.
    if (gsf_off_t(count) > remaining) count = size_t(remaining);
    if (count == 0) return nullptr;
    // With no buffer given, libgsf returns a pointer into memory of its own, so the caller must
    // neither free it nor keep it past the next read.
    return gsf_input_read(in, count, nullptr);
}

int64_t Stream::GetSize() const {
    if (impl_->in) return int64_t(gsf_input_size(impl_->in));
    return impl_->written;
}

// ---------------------------------------------------------------- Storage

Storage::Storage(std::shared_ptr<State> state, Node* node) : state_(std::move(state)), node_(node) {}
Storage::~Storage() = default;

// The mode is ignored; the document's direction decides. Opening the same storage twice adds two
// nodes, and both stay until State goes.
std::unique_ptr<Storage> Storage::OpenStorage(const std::string& name, int /*mode*/) {
    if (state_->Writable || !node_->In) return nullptr;
    GsfInput* child = gsf_infile_child_by_name(GSF_INFILE(node_->In), name.c_str());
    if (!child) return nullptr;
    // Being a GsfInfile is not enough to be a storage: a negative child count marks a stream.
    // OpenStream makes the opposite test.
    if (!GSF_IS_INFILE(child) || gsf_infile_num_children(GSF_INFILE(child)) < 0) {
        g_object_unref(child);
        return nullptr;
    }
    // The reference to child passes to the node here, so it is not released in this method.
    Node& n = state_->Add(Node{name, true, node_, child, nullptr, {}});
    return std::unique_ptr<Storage>(new Storage(state_, &n));
}

std::unique_ptr<Storage> Storage::CreateStorage(const std::string& name, int /*mode*/) {
    // The duplicate check comes before libgsf is asked for the child, so a refused name leaves no
    // trace in the file.
    if (!state_->Writable || state_->Failed || FindChild(node_, name)) return nullptr;
    GsfOutput* out = gsf_outfile_new_child(GSF_OUTFILE(node_->Out), name.c_str(), TRUE);
    if (!out) return nullptr;
    Node& n = state_->Add(Node{name, true, node_, nullptr, out, {}});
    node_->Children.push_back(&n);
    return std::unique_ptr<Storage>(new Storage(state_, &n));
}

std::unique_ptr<Stream> Storage::OpenStream(const std::string& name, int /*mode*/) {
    if (state_->Writable || !node_->In) return nullptr;
    GsfInput* child = gsf_infile_child_by_name(GSF_INFILE(node_->In), name.c_str());
    if (!child) return nullptr;
    if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
        g_object_unref(child);
        return nullptr;
    }
    auto impl = std::make_unique<Stream::Impl>();
    impl->state = state_;
    // The stream takes over the reference and releases it in its destructor; State does not know
    // about it.
    impl->in = child;
    return std::unique_ptr<Stream>(new Stream(std::move(impl)));
}

std::unique_ptr<Stream> Storage::CreateStream(const std::string& name, int /*mode*/) {
    if (!state_->Writable || state_->Failed || FindChild(node_, name)) return nullptr;
    GsfOutput* out = gsf_outfile_new_child(GSF_OUTFILE(node_->Out), name.c_str(), FALSE);
    if (!out) return nullptr;
    // State keeps the reference to the output, while the stream merely closes it. A stream that is
    // still open therefore gets closed by Commit through the tree.
    Node& n = state_->Add(Node{name, false, node_, nullptr, out, {}});
    node_->Children.push_back(&n);
    auto impl = std::make_unique<Stream::Impl>();
    impl->state = state_;
    impl->node = &n;
    return std::unique_ptr<Stream>(new Stream(std::move(impl)));
}

std::string Storage::Directory(int16_t index, int16_t& type) const {
    // Set first, so that each early return below reports that there is no entry.
    type = kNoEntry;
    if (index < 0) return {};
    if (state_->Writable) {
        if (size_t(index) >= node_->Children.size()) return {};
        const Node* child = node_->Children[size_t(index)];
        type = child->Directory ? kStorageEntry : kStreamEntry;
        return child->Name;
    }
    if (!node_->In) return {};
    GsfInfile* dir = GSF_INFILE(node_->In);
    if (index >= gsf_infile_num_children(dir)) return {};
    const char* name = gsf_infile_name_by_index(dir, index);
    // The child is opened only to find out its kind, and released before returning.
    GsfInput* child = gsf_infile_child_by_index(dir, index);
    if (!child) return {};
    const bool isDir = GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0;
    g_object_unref(child);
    type = isDir ? kStorageEntry : kStreamEntry;
    return name ? std::string(name) : std::string();
}

// ---------------------------------------------------------------- Document

Document::Document(std::shared_ptr<State> state, Node* node) : Storage(std::move(state), node) {}
Document::~Document() = default;

std::unique_ptr<Document> Document::Open(const std::string& path, int mode, int* errorNumber) {
    InitGsf();
    if (errorNumber) *errorNumber = 0;
    // The low two bits hold the access part of the mode. kReadWrite + kShareExclusive is 0x12, and
    // 0x12 & 3 is 2, so a new document is started; kShareExclusive alone gives 0 and reads.
    if ((mode & 3) != kRead) return Create(path, mode, errorNumber);
    GError* error = nullptr;
    // Cleared so that a value left by an earlier call is not reported. If the open fails without
    // setting errno, ENOENT stands in.
    errno = 0;
    GsfInput* input = gsf_input_stdio_new(path.c_str(), &error);
    if (!input) {
        if (errorNumber) *errorNumber = errno ? errno : ENOENT;
        if (error) g_error_free(error);
        return nullptr;
    }
    GsfInfile* root = gsf_infile_msole_new(input, &error);
    // The root keeps its own reference to the input, so ours can go whether or not the root was
    // made.
    g_object_unref(input);
    // The file could be read but is not a compound file: errorNumber stays 0, which sets this case
    // apart from a failed open.
    if (!root) {
        if (error) g_error_free(error);
        return nullptr;
    }
    auto state = std::make_shared<State>();
    Node& n = state->Add(Node{"", true, nullptr, GSF_INPUT(root), nullptr, {}});
    return std::unique_ptr<Document>(new Document(state, &n));
}

std::unique_ptr<Document> Document::Create(const std::string& path, int /*mode*/, int* errorNumber) {
    InitGsf();
    if (errorNumber) *errorNumber = 0;
    auto state = std::make_shared<State>();
    state->Writable = true;
    state->Target = std::make_unique<durable::Replacement>(path);
    // On this and the later early returns State is destroyed without a root node, so it only
    // closes the file, if open, and drops the replacement.
    if (state->Target->Error() != 0) {
        if (errorNumber) *errorNumber = state->Target->Error();
        return nullptr;
    }
    state->File = std::fopen(state->Target->TempPath().c_str(), "wb");
    if (!state->File) {
        if (errorNumber) *errorNumber = errno;
        return nullptr;
    }
    // TRUE keeps the FILE open when the sink is closed, so that Commit can flush it, check it for
    // errors and close it itself.
    GsfOutput* sink = gsf_output_stdio_new_FILE(state->Target->TempPath().c_str(), state->File, TRUE);
    if (!sink) return nullptr;
    GsfOutfile* root = gsf_outfile_msole_new(sink);
    g_object_unref(sink);
    if (!root) return nullptr;
    Node& n = state->Add(Node{"", true, nullptr, nullptr, GSF_OUTPUT(root), {}});
    return std::unique_ptr<Document>(new Document(state, &n));
}

bool Document::Writable() const { return state_->Writable; }

namespace {

// An absent value adds no property, while an empty text adds an empty one. The metadata object
// takes over both the name and the value, which is why both are allocated here and not freed.
void InsertText(GsfDocMetaData* meta, const char* name, const std::optional<std::string>& text) {
    if (!text) return;
    GValue* value = g_new0(GValue, 1);
    g_value_init(value, G_TYPE_STRING);
    g_value_set_string(value, text->c_str());
    gsf_doc_meta_data_insert(meta, g_strdup(name), value);
}

void InsertTime(GsfDocMetaData* meta, const char* name, const std::optional<std::time_t>& when) {
    if (!when) return;
    GsfTimestamp* stamp = gsf_timestamp_new();
    gsf_timestamp_set_time(stamp, guint64(*when));
    GValue* value = g_new0(GValue, 1);
    g_value_init(value, GSF_TIMESTAMP_TYPE);
    gsf_timestamp_to_value(stamp, value);
    // The value holds its own copy of the timestamp by now.
    gsf_timestamp_free(stamp);
    gsf_doc_meta_data_insert(meta, g_strdup(name), value);
}

std::optional<std::string> LookupText(GsfDocMetaData* meta, const char* name) {
    GsfDocProp* prop = gsf_doc_meta_data_lookup(meta, name);
    if (!prop) return std::nullopt;
    const GValue* value = gsf_doc_prop_get_val(prop);
    // A property of another type is treated as absent; a string property without a string reads as
    // empty text.
    if (!value || !G_VALUE_HOLDS_STRING(value)) return std::nullopt;
    const char* s = g_value_get_string(value);
    return std::string(s ? s : "");
}

std::optional<std::time_t> LookupTime(GsfDocMetaData* meta, const char* name) {
    GsfDocProp* prop = gsf_doc_meta_data_lookup(meta, name);
    if (!prop) return std::nullopt;
    const GValue* value = gsf_doc_prop_get_val(prop);
    if (!value || !VAL_IS_GSF_TIMESTAMP(value)) return std::nullopt;
    const auto* stamp = static_cast<const GsfTimestamp*>(g_value_get_boxed(value));
    if (!stamp) return std::nullopt;
    // The time is taken from the timestamp's ISO text, and all six fields must parse or the result
    // stays empty.
    char* text = gsf_timestamp_as_string(stamp);
    std::tm t{};
    std::optional<std::time_t> result;
    if (text && std::sscanf(text, "%d-%d-%dT%d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                            &t.tm_sec) == 6) {
        // struct tm counts years from 1900 and months from 0: 2024-03 becomes 124 and 2. timegm
        // then reads the fields as UTC, whatever the local time zone.
        t.tm_year -= 1900;
        t.tm_mon -= 1;
        result = timegm(&t);
    }
    g_free(text);
    return result;
}

}  // namespace

bool Document::WriteSummaryInformation(const SummaryInformation& info) {
    if (!state_->Writable || state_->Failed || FindChild(node_, kSummaryInformationName)) return false;
    GsfOutput* out = gsf_outfile_new_child(GSF_OUTFILE(node_->Out), kSummaryInformationName.c_str(), FALSE);
    if (!out) return false;
    // Registered before anything is written, so State owns the output on every path and the tree
    // closes it if the write below fails. It also takes the name, so a second call returns false.
    Node& n = state_->Add(Node{kSummaryInformationName, false, node_, nullptr, out, {}});
    node_->Children.push_back(&n);
    GsfDocMetaData* meta = gsf_doc_meta_data_new();
    GValue* codepage = g_new0(GValue, 1);
    g_value_init(codepage, G_TYPE_INT);
    g_value_set_int(codepage, 1252);
    gsf_doc_meta_data_insert(meta, g_strdup(GSF_META_NAME_CODEPAGE), codepage);
    InsertText(meta, GSF_META_NAME_TITLE, info.Title);
    InsertText(meta, GSF_META_NAME_CREATOR, info.Author);
    InsertText(meta, GSF_META_NAME_DESCRIPTION, info.Comments);
    InsertText(meta, GSF_META_NAME_GENERATOR, info.ApplicationName);
    InsertTime(meta, GSF_META_NAME_DATE_CREATED, info.CreationTime);
    InsertTime(meta, GSF_META_NAME_DATE_MODIFIED, info.LastSaveTime);
    // FALSE selects the summary set rather than the document-summary one. If the write fails the
    // close is skipped here and left to the tree.
    const bool ok = gsf_doc_meta_data_write_to_msole(meta, out, FALSE) && gsf_output_close(out);
    g_object_unref(meta);
    if (!ok) state_->Failed = true;
    return ok;
}

bool Document::ReadSummaryInformation(SummaryInformation& info) {
    if (state_->Writable || !node_->In) return false;
    GsfInput* in = gsf_infile_child_by_name(GSF_INFILE(node_->In), kSummaryInformationName.c_str());
    if (!in) return false;
    GsfDocMetaData* meta = gsf_doc_meta_data_new();
    GError* error = gsf_doc_meta_data_read_from_msole(meta, in);
    g_object_unref(in);
    const bool ok = error == nullptr;
    if (error) g_error_free(error);
    // After a failed read info is left as it was. After a good one all six fields are replaced,
    // those not in the file by an empty optional.
    if (ok) {
        info.Title = LookupText(meta, GSF_META_NAME_TITLE);
        info.Author = LookupText(meta, GSF_META_NAME_CREATOR);
        info.Comments = LookupText(meta, GSF_META_NAME_DESCRIPTION);
        info.ApplicationName = LookupText(meta, GSF_META_NAME_GENERATOR);
        info.CreationTime = LookupTime(meta, GSF_META_NAME_DATE_CREATED);
        info.LastSaveTime = LookupTime(meta, GSF_META_NAME_DATE_MODIFIED);
    }
    g_object_unref(meta);
    return ok;
}

bool Document::Commit() {
    if (!state_->Writable) return true;
    if (state_->Finished) return false;
    state_->Finished = true;
    // Here node_ is the root, so this closes the whole tree, including streams the caller still
    // holds. Failed is read afterwards and also covers errors from streams closed earlier.
    bool ok = state_->CloseOutputs(*node_) && !state_->Failed;
    if (state_->File) {
        // Buffered data may fail to reach the disk only now, so flush and close results count
        // before the target is replaced. "ok" stands last so that both calls run even after an
        // earlier failure.
        ok = std::fflush(state_->File) == 0 && !std::ferror(state_->File) && ok;
        ok = std::fclose(state_->File) == 0 && ok;
        // Keeps State's destructor from closing the file a second time.
        state_->File = nullptr;
    }
    if (!ok) {
        state_->Failed = true;
        return false;
    }
    // Reached only when every part was closed and written without error; 0 from the replacement
    // means success.
    return state_->Target->Commit() == 0;
}

}  // namespace storage
