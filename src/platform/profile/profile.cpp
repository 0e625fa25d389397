/*
 * Reads and edits INI-style text as a flat list of lines that hold byte offsets into the original
 * text, so an edit splices bytes and leaves the rest untouched. Every lookup and edit takes gLock,
 * then goes through Open, which reads the file again and reparses only when its bytes changed. The
 * editing calls also hold a FolderLock from before the read until after the replacement, build the
 * complete new text in memory and hand it to Commit. Commit replaces the file and then refreshes
 * the cached parse. Results are copied out before gLock is released, since the parsed documents
 * belong to the shared cache.
 */
#include "profile.h"

#include "durable.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <unordered_map>

namespace profile {
namespace {

// Settings files are small; anything far larger is not one of ours.
constexpr off_t kMaxFileSize = off_t(16) << 20;

// Offsets into Document::text. For " Key = v \r\n" at the start of a file, begin is 0, the name
// spans 1 to 4, keyEnd is 4, the value spans 7 to 8 and next is 11. End offsets are one past the
// last byte.
struct Line {
    enum Kind : uint8_t { Other, Section, Key };
    size_t begin = 0;  // first byte of the line
    size_t next = 0;   // first byte of the following line
    Kind kind = Other;
    size_t nameBegin = 0, nameEnd = 0;    // section name or key, trimmed
    size_t keyEnd = 0;                    // key text before "=" with blanks after it cut
    size_t valueBegin = 0, valueEnd = 0;  // value, trimmed
};

// The lines describe exactly this text, so a change to text must be followed by Parse. The views
// handed out point into text and die when it changes.
struct Document {
    std::string text;
    std::vector<Line> lines;

    std::string_view Name(const Line& l) const {
        return std::string_view(text).substr(l.nameBegin, l.nameEnd - l.nameBegin);
    }
    std::string_view Value(const Line& l) const {
        return std::string_view(text).substr(l.valueBegin, l.valueEnd - l.valueBegin);
    }
};

// Missing and Error stay apart because WriteString treats a missing file as empty but must give up
// on an unreadable one, or it would replace contents it never saw.
enum class Load { Ok, Missing, Error };

// Guards gCache. A Document pointer from Open points into that map, so the lock must stay held for
// as long as the pointer or a view from it is in use.
std::mutex gLock;
// Parsed files by path. Every operation still reads the file; the parse is
// reused only when the bytes are the same, so edits by anyone else are seen.
std::unordered_map<std::string, Document> gCache;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Folds ASCII letters only, so bytes of UTF-8 names outside ASCII must match exactly.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Splits the text into lines that touch: each begins at the previous one's next, and the last
// one's next is the text size. Editing relies on this to cut and splice without losing bytes.
// Lines that are neither header nor key are recorded as Other, so they keep their place.
void Parse(Document& doc) {
    const std::string& t = doc.text;
    doc.lines.clear();
    size_t pos = 0;
    const size_t n = t.size();
    while (pos < n) {
        Line l;
        l.begin = pos;
        const size_t nl = t.find('\n', pos);
        l.next = nl == std::string::npos ? n : nl + 1;
        size_t e = nl == std::string::npos ? n : nl;
        if (e > pos && t[e - 1] == '\r') --e;
        size_t b = pos;
        // Skips a byte-order mark; otherwise a header on the first line would not begin with "["
        // and its section would not be found.
        if (pos == 0 && t.compare(0, 3, "\xEF\xBB\xBF") == 0) b = 3;
        while (b < e && IsBlank(t[b])) ++b;
        while (e > b && IsBlank(t[e - 1])) --e;
        if (b < e) {
            if (t[b] == '[') {
                size_t close = t.find(']', b + 1);
                // The search runs on through the whole text, so a bracket found on a later line is
                // pulled back to this line's end. An unclosed "[abc" thus names the section "abc".
                if (close == std::string::npos || close > e) close = e;
                size_t nb = b + 1, ne = close;
                while (nb < ne && IsBlank(t[nb])) ++nb;
                while (ne > nb && IsBlank(t[ne - 1])) --ne;
                l.kind = Line::Section;
                l.nameBegin = nb;
                l.nameEnd = ne;
            } else if (t[b] != ';' && t[b] != '#') {
                const size_t eq = t.find('=', b);
                // An "=" beyond e belongs to a later line; this line then stays Other.
                if (eq != std::string::npos && eq < e) {
                    size_t ke = eq;
                    while (ke > b && IsBlank(t[ke - 1])) --ke;
                    // A line such as "=x" has no key and stays Other.
                    if (ke > b) {
                        size_t vb = eq + 1;
                        while (vb < e && IsBlank(t[vb])) ++vb;
                        l.kind = Line::Key;
                        l.nameBegin = b;
                        l.nameEnd = ke;
                        l.keyEnd = ke;
                        l.valueBegin = vb;
                        l.valueEnd = e;
                    }
                }
            }
        }
        doc.lines.push_back(l);
        pos = l.next;
    }
}

// Reads the whole file, retrying interrupted reads. A path whose folder does not exist counts as
// Missing too.
Load ReadFile(const std::string& file, std::string& out) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return (errno == ENOENT || errno == ENOTDIR) ? Load::Missing : Load::Error;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileSize) {
        ::close(fd);
        return Load::Error;
    }
    out.clear();
    out.resize(size_t(st.st_size));
    size_t got = 0;
    for (;;) {
        // Keeps room for at least one more byte: a read of length zero would return 0 and look
        // like the end of the file. A 100-byte file fills the buffer, which grows to 4196; the
        // next read returns 0 and the text is cut back to 100.
        if (got == out.size()) out.resize(out.size() + 4096);
        const ssize_t r = ::read(fd, out.data() + got, out.size() - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return Load::Error;
        }
        if (r == 0) break;
        got += size_t(r);
        // The file may grow after fstat, so the limit is tested again on the bytes actually read.
        if (got > size_t(kMaxFileSize)) {
            ::close(fd);
            return Load::Error;
        }
    }
    ::close(fd);
    out.resize(got);
    return Load::Ok;
}

// The parsed file, or nullptr when it is missing or unreadable (see `state`).
const Document* Open(const std::string& file, Load& state) {
    std::string bytes;
    state = ReadFile(file, bytes);
    if (state != Load::Ok) {
        gCache.erase(file);
        return nullptr;
    }
    Document& doc = gCache[file];
    // A new cache entry has no text and no lines, which is already the right parse of an empty
    // file, so skipping Parse is correct there too.
    if (doc.text != bytes) {
        doc.text = std::move(bytes);
        Parse(doc);
    }
    return &doc;
}

// Index of the first section header of that name, or -1.
long FindSection(const Document& doc, std::string_view section) {
    section = Trim(section);
    for (size_t i = 0; i < doc.lines.size(); ++i)
        if (doc.lines[i].kind == Line::Section && SameName(doc.Name(doc.lines[i]), section)) return long(i);
    return -1;
}

// Index one past the last line of the section that starts at `header`.
size_t SectionEnd(const Document& doc, long header) {
    // For the last section this gives lines.size(), which is not a valid index; callers must test
    // it before using it as one.
    size_t i = size_t(header) + 1;
    while (i < doc.lines.size() && doc.lines[i].kind != Line::Section) ++i;
    return i;
}

long FindKey(const Document& doc, long header, std::string_view key) {
    // Accepts the -1 of FindSection, so that Lookup can pass its result straight on.
    if (header < 0) return -1;
    key = Trim(key);
    const size_t end = SectionEnd(doc, header);
    for (size_t i = size_t(header) + 1; i < end; ++i)
        if (doc.lines[i].kind == Line::Key && SameName(doc.Name(doc.lines[i]), key)) return long(i);
    return -1;
}

bool Lookup(const std::string& file, std::string_view section, std::string_view key, std::string& value) {
    Load state;
    const Document* doc = Open(file, state);
    if (!doc) return false;
    const long k = FindKey(*doc, FindSection(*doc, section), key);
    if (k < 0) return false;
    // Copies the value, because the view points into the cache and callers use it after releasing
    // gLock.
    value.assign(doc->Value(doc->lines[size_t(k)]));
    return true;
}

// A link is written through to the file it names, so that it stays a link.
std::string ResolveLink(const std::string& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // With a null second argument realpath allocates the result, which must be freed here.
        if (char* real = ::realpath(file.c_str(), nullptr)) {
            std::string target = real;
            std::free(real);
            return target;
        }
    }
    return file;
}

// Serialises the read-modify-write of the files in one folder between all
// users of this layer: other copies of it linked into the libraries of the
// same process, and other processes. Without the folder lock the in-process
// mutex still holds.
class FolderLock {
public:
    explicit FolderLock(const std::string& file) {
        // The folder comes from the resolved path, so writers that reach one file through
        // different links lock the same folder. The folder is locked rather than the file because
        // a rename puts a new file in place, and a lock on the old one would no longer keep
        // anybody out.
        std::filesystem::path dir = std::filesystem::path(ResolveLink(file)).parent_path();
        // A bare file name has no parent path; its folder is the current one.
        if (dir.empty()) dir = ".";
        fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

// Replaces the file by `text` as a whole: the old file stays as it was unless
// the new one is completely written and on disk.
bool Commit(const std::string& file, const std::string& text) {
    const std::string target = ResolveLink(file);
    if (durable::ReplaceFile(target, text) != 0) return false;
    // The cache is keyed by the path as the caller gave it, not by the link target, because Open
    // looks it up that way. It changes only after the replacement succeeded. Lines and views taken
    // from the old document are invalid from here on, so a caller must be done with them.
    Document& doc = gCache[file];
    doc.text = text;
    Parse(doc);
    return true;
}

bool HasAny(std::string_view s, std::string_view chars) { return s.find_first_of(chars) != std::string_view::npos; }

// The explicit length keeps the NUL in the set; as a plain C string it would end before it.
const std::string_view kLineBreaks("\r\n\0", 3);

// Ends the last line of a text that does not end in a line break. A text
// that stops at a CR gets the LF of its CR LF: another CR would make the CR
// part of the last line's value.
void EndLine(std::string& t) {
    if (t.empty() || t.back() == '\n') return;
    t += t.back() == '\r' ? "\n" : "\r\n";
}

// t ends in a line break; is the line it ends blank?
bool LastLineBlank(std::string_view t) {
    // Drops the final line break, then looks at what follows the break before it. "a=1\r\n\r\n"
    // becomes "a=1\r\n", after which nothing is left, so the line is blank.
    t.remove_suffix(1);
    if (!t.empty() && t.back() == '\r') t.remove_suffix(1);
    const size_t nl = t.rfind('\n');
    return Trim(nl == std::string_view::npos ? t : t.substr(nl + 1)).empty();
}

// Copies the text except for the [begin, end) ranges. The cuts must be in ascending order and must
// not overlap: "abcdef" with {1,3} and {4,5} gives "adf".
std::string Without(const std::string& text, const std::vector<std::pair<size_t, size_t>>& cuts) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    for (const auto& [b, e] : cuts) {
        out.append(text, pos, b - pos);
        pos = e;
    }
    out.append(text, pos, std::string::npos);
    return out;
}

}  // namespace

size_t GetString(const std::string& file, std::string_view section, std::string_view key, std::string_view def,
                 char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    std::string value;
    bool found;
    {
        std::lock_guard<std::mutex> hold(gLock);
        found = Lookup(file, section, key, value);
    }
    // Only trailing blanks are cut from a default; leading ones stay, whereas a value from the
    // file loses both.
    if (!found) {
        while (!def.empty() && IsBlank(def.back())) def.remove_suffix(1);
        value.assign(def);
    }
    // Leaves a byte for the NUL: with size 4, "abcdef" is stored as "abc" and the result is 3.
    const size_t n = std::min(value.size(), size - 1);
    std::memcpy(buf, value.data(), n);
    buf[n] = '\0';
    return n;
}

std::string GetString(const std::string& file, std::string_view section, std::string_view key, std::string_view def,
                      size_t size) {
    if (size == 0) return {};
    std::string buf(size, '\0');
    // The other overload writes its NUL inside the buffer; the resize then drops it along with the
    // unused rest.
    buf.resize(GetString(file, section, key, def, buf.data(), size));
    return buf;
}

int32_t GetInt(const std::string& file, std::string_view section, std::string_view key, int32_t def) {
    std::string value;
    {
        std::lock_guard<std::mutex> hold(gLock);
        if (!Lookup(file, section, key, value)) return def;
    }
    if (value.empty()) return def;
    size_t i = 0;
    bool negative = false;
    if (value[i] == '+' || value[i] == '-') negative = value[i++] == '-';
    int64_t v = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        v = v * 10 + (value[i] - '0');
        // Clamps after each digit, so v cannot overflow however long the number is. The limit is
        // one above INT32_MAX so that "-2147483648" comes out exact; a positive "99999999999" is
        // brought down to 2147483647 at the end.
        if (v > int64_t(INT32_MAX) + 1) v = int64_t(INT32_MAX) + 1;
    }
    if (negative) return int32_t(-v);
    return int32_t(std::min<int64_t>(v, INT32_MAX));
}

bool WriteString(const std::string& file, std::string_view section, std::string_view key, std::string_view value) {
    section = Trim(section);
    key = Trim(key);
    // Refuses whatever Parse would read back differently: a key starting with "[" would become a
    // header, and one starting with ";" or "#" a comment.
    if (HasAny(section, kLineBreaks) || HasAny(section, "]") || HasAny(key, kLineBreaks) || HasAny(key, "=") ||
        key.empty() || key.front() == '[' || key.front() == ';' || key.front() == '#' || HasAny(value, kLineBreaks))
        return false;

    // The mutex comes first and the folder lock second, the same order in each editing call, so
    // two threads cannot each hold what the other waits for. Open must come after both, or an edit
    // could be built on text that another writer has since replaced.
    std::lock_guard<std::mutex> hold(gLock);
    FolderLock folder(file);
    Load state;
    const Document* doc = Open(file, state);
    if (state == Load::Error) return false;
    static const Document kEmpty;
    if (!doc) doc = &kEmpty;
    const std::string& t = doc->text;

    std::string entry;
    entry.append(key).append("=").append(value).append("\r\n");
    std::string out;
    const long h = FindSection(*doc, section);
    // New sections go at the end, set off by a blank line. Writing y=2 to section B of
    // "[A]\r\nx=1" gives "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n".
    if (h < 0) {
        out = t;
        EndLine(out);
        if (!out.empty() && !LastLineBlank(out)) out += "\r\n";
        out.append("[").append(section).append("]\r\n").append(entry);
    } else if (const long k = FindKey(*doc, h, key); k >= 0) {
        const Line& l = doc->lines[size_t(k)];
        // Keeps the line's indentation and the key's existing spelling but drops blanks around the
        // "=": "  Key = old" becomes "  Key=new".
        out.assign(t, 0, l.keyEnd);
        out.append("=").append(value).append("\r\n");
        out.append(t, l.next, std::string::npos);
    } else {
        // Starts from the header and moves to the section's last key, so a new key goes above any
        // comments and blank lines that trail the section. In a section without keys it lands
        // right below the header.
        size_t after = size_t(h);
        const size_t end = SectionEnd(*doc, h);
        for (size_t i = size_t(h) + 1; i < end; ++i)
            if (doc->lines[i].kind == Line::Key) after = i;
        const size_t at = doc->lines[after].next;
        out.assign(t, 0, at);
        // Needed when the insertion point is the end of a file without a final line break;
        // otherwise the entry would be joined to the last line.
        EndLine(out);
        out += entry;
        out.append(t, at, std::string::npos);
    }
    // An edit that changes nothing leaves the file and its timestamp alone.
    if (state == Load::Ok && out == t) return true;
    return Commit(file, out);
}

bool DeleteKey(const std::string& file, std::string_view section, std::string_view key) {
    std::lock_guard<std::mutex> hold(gLock);
    FolderLock folder(file);
    Load state;
    const Document* doc = Open(file, state);
    if (state == Load::Missing) return true;
    if (!doc) return false;
    const long h = FindSection(*doc, section);
    if (h < 0) return true;
    key = Trim(key);
    std::vector<std::pair<size_t, size_t>> cuts;
    const size_t end = SectionEnd(*doc, h);
    for (size_t i = size_t(h) + 1; i < end; ++i) {
        const Line& l = doc->lines[i];
        // Collects every duplicate: since the first match wins, removing only one would bring the
        // next one's value to light.
        if (l.kind == Line::Key && SameName(doc->Name(l), key)) cuts.emplace_back(l.begin, l.next);
    }
    if (cuts.empty()) return true;
    return Commit(file, Without(doc->text, cuts));
}

bool DeleteSection(const std::string& file, std::string_view section) {
    std::lock_guard<std::mutex> hold(gLock);
    FolderLock folder(file);
    Load state;
    const Document* doc = Open(file, state);
    if (state == Load::Missing) return true;
    if (!doc) return false;
    const long h = FindSection(*doc, section);
    if (h < 0) return true;
    const size_t end = SectionEnd(*doc, h);
    const size_t b = doc->lines[size_t(h)].begin;
    // The cut runs to the next header or the end of the text, so comments and blank lines below
    // the removed header go with it. A later section of the same name stays and becomes the first
    // match.
    const size_t e = end < doc->lines.size() ? doc->lines[end].begin : doc->text.size();
    return Commit(file, Without(doc->text, {{b, e}}));
}

std::vector<std::string> SectionNames(const std::string& file) {
    std::vector<std::string> names;
    std::lock_guard<std::mutex> hold(gLock);
    Load state;
    const Document* doc = Open(file, state);
    if (!doc) return names;
    for (const Line& l : doc->lines) {
        if (l.kind != Line::Section) continue;
        const std::string_view name = doc->Name(l);
        bool seen = false;
        // Repeated headers are listed once, in the spelling of the first, which is also the one
        // FindSection picks.
        for (const auto& n : names) seen = seen || SameName(n, name);
        if (!seen) names.emplace_back(name);
    }
    return names;
}

std::vector<std::string> SectionKeys(const std::string& file, std::string_view section) {
    std::vector<std::string> keys;
    std::lock_guard<std::mutex> hold(gLock);
    Load state;
    const Document* doc = Open(file, state);
    if (!doc) return keys;
    // Lists only the first section of that name, so each key returned is one that GetString can
    // find.
    const long h = FindSection(*doc, section);
    if (h < 0) return keys;
    const size_t end = SectionEnd(*doc, h);
    for (size_t i = size_t(h) + 1; i < end; ++i) {
        const Line& l = doc->lines[i];
        if (l.kind != Line::Key) continue;
        const std::string_view name = doc->Name(l);
        bool seen = false;
        for (const auto& k : keys) seen = seen || SameName(k, name);
        if (!seen) keys.emplace_back(name);
    }
    return keys;
}

bool Readable(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // Applies the same tests as ReadFile without reading the contents. It takes no lock because it
    // does not touch the cache.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxFileSize;
    ::close(fd);
    return ok;
}

bool CreateIfMissing(const std::string& file, std::string_view text) {
    std::lock_guard<std::mutex> hold(gLock);
    struct stat st {};
    // lstat does not follow links, so even a link whose target is gone counts as existing and is
    // left alone.
    if (::lstat(file.c_str(), &st) == 0) return false;
    durable::Replacement r(file);
    if (r.Error()) return false;
    {
        std::ofstream out(r.TempPath(), std::ios::binary | std::ios::trunc);
        // The flush brings a failed write to light before the commit, and the end of the block
        // closes the stream so that the temporary file is complete by then.
        if (!out.write(text.data(), std::streamsize(text.size())).flush()) return false;
    }
    // Never replaces what another process may have created meanwhile.
    return r.CommitIfMissing() == 0;
}

bool Flush() {
    // Every write is on disk, folder included, before it returns.
    return true;
}

}  // namespace profile
