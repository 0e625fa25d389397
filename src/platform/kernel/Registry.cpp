/*
 * Keeps keys in a map by lower-cased path, each with its values by lower-cased name, and writes
 * the whole map to a file after a change when a file is set. A handle holds only a folded path and
 * is looked up again when its key is needed, so it does not keep the key alive. One mutex guards
 * the shared state; the helpers that touch it expect the caller to hold it and must not take it
 * again. UseFile reads the text form back, and SaveLocked writes the lines it could not parse out
 * again.
 */
#include "Registry.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <unistd.h>

#include "Pool.h"
#include "durable.h"

namespace kernel {
namespace {

struct Value {
    std::string name;
    uint32_t type = REG_NONE;
    std::vector<uint8_t> data;
};

// The path keeps the case in which the key was first created; the map entry holding it uses the
// folded form.
struct Key {
    std::string path;
    std::map<std::string, Value> values;  // by folded name
};

// Lives in pool memory, so a handle never closed shows up in the pool ledger. After its key is
// deleted the handle finds nothing, until a key of the same path is created again.
struct OpenKey {
    std::string folded;
};

// A line of the file that could not be read, kept as it stands after the
// line it followed.
struct KeptLine {
    std::string key;          // folded path of the key it followed; empty: the file's start
    bool afterValue = false;  // it followed a value line of that key
    std::string value;        // folded name of that value
    size_t number = 0;        // 1-based, in the file as read
    std::string text;         // without its line feed
};

constexpr uint32_t kKeyTag = PoolTag("RegK");

std::mutex gRegLock;
std::map<std::string, Key> gKeys;  // by folded path
std::string gFile;
uint64_t gWrites = 0;
uint8_t gWdmMajor = 6, gWdmMinor = 0;
std::map<std::string, NTSTATUS> gFailingWrites;  // by folded value name
std::vector<KeptLine> gKept;                     // in the order of the file

// Folds ASCII letters only; other bytes stay, so names differing in the case of an accented letter
// are different names.
std::string Fold(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// "/Registry//Machine/" becomes "Registry\Machine": leading, doubled and trailing separators go,
// so paths with and without the leading backslash name the same key.
std::string Normalise(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == '/') c = '\\';
        if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == '\\') out.pop_back();
    return out;
}

// Hexadecimal keeps spaces and line feeds in a name from breaking the line format, and "-" keeps
// an empty field a word of its own, so a value line has four words.
std::string Hex(const uint8_t* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s.empty() ? "-" : s;
}

// Takes upper case too, though Hex writes lower case; -1 marks any other character.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes of pairs of hexadecimal digits ("-" for none); false for
// anything else, an odd digit left over among them.
bool Unhex(const std::string& s, std::vector<uint8_t>* out) {
    out->clear();
    if (s == "-") return true;
    if (s.empty() || s.size() % 2 != 0) return false;
    for (size_t i = 0; i < s.size(); i += 2) {
        const int high = HexDigit(s[i]), low = HexDigit(s[i + 1]);
        if (high < 0 || low < 0) return false;
        out->push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return true;
}

// Ten digits are the length of 4294967295, so the 64-bit sum cannot overflow before the range test
// below.
bool ParseType(const std::string& s, uint32_t* type) {
    if (s.empty() || s.size() > 10) return false;
    uint64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + uint64_t(c - '0');
    }
    if (n > 0xFFFFFFFFu) return false;
    *type = static_cast<uint32_t>(n);
    return true;
}

// Splits at any run of white space, so a carriage return at the end of a line does not become part
// of the last word.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The lines kept after the line of `key` (and of its value `value` when
// `afterValue`), each written once.
void WriteKept(std::ostringstream& out, const std::string& key, bool afterValue, const std::string& value,
               std::vector<bool>& written) {
    // The same index serves gKept and written, so gKept must not change during a save.
    for (size_t i = 0; i < gKept.size(); ++i) {
        const KeptLine& kept = gKept[i];
        if (written[i] || kept.key != key || kept.afterValue != afterValue || (afterValue && kept.value != value))
            continue;
        out << kept.text << "\n";
        written[i] = true;
    }
}

// Written whole: a crash or a power cut leaves the old file or the new one.
// Only the user reads the device's settings. Lines of the file that could
// not be read stay as they stand, after the line they followed; one whose
// line has gone meanwhile ends the file.
void SaveLocked() {
    // Counted before the test for a file, so WriteCount also moves while the registry is in memory
    // only.
    ++gWrites;
    if (gFile.empty()) return;
    std::ostringstream out;
    std::vector<bool> written(gKept.size(), false);
    WriteKept(out, "", false, "", written);
    // Follows the folded order of the map, not the order of the file as read. A parent path is a
    // prefix of its subkeys' paths and so is written before them.
    for (auto& [folded, key] : gKeys) {
        out << "key " << Hex(reinterpret_cast<const uint8_t*>(key.path.data()), key.path.size()) << "\n";
        WriteKept(out, folded, false, "", written);
        for (auto& [vf, v] : key.values) {
            out << "value " << Hex(reinterpret_cast<const uint8_t*>(v.name.data()), v.name.size()) << " " << v.type
                << " " << Hex(v.data.data(), v.data.size()) << "\n";
            WriteKept(out, folded, true, vf, written);
        }
    }
    for (size_t i = 0; i < gKept.size(); ++i)
        if (!written[i]) out << gKept[i].text << "\n";
    durable::ReplaceFile(gFile, out.str(), 0600);
}

// Creates the missing parents as well, so every key in the map has its whole chain above it;
// *created tells of the last component alone. An empty path would make a key without a name, so
// both callers rule it out first.
Key* CreateLocked(const std::string& path, bool* created) {
    std::string norm = Normalise(path);
    std::string prefix;
    Key* key = nullptr;
    size_t start = 0;
    *created = false;
    // For "A\B" (size 3) the steps are start 0 with prefix "A", start 2 with prefix "A\B", then
    // start 4, which ends the loop.
    while (start <= norm.size()) {
        size_t end = norm.find('\\', start);
        if (end == std::string::npos) end = norm.size();
        prefix = norm.substr(0, end);
        auto [it, inserted] = gKeys.try_emplace(Fold(prefix));
        if (inserted) it->second.path = prefix;
        *created = inserted;
        // Map nodes do not move on later insertions, so the pointer stays good until the key is
        // erased.
        key = &it->second;
        start = end + 1;
    }
    return key;
}

// Builds on the stored spelling of the root, so new subkeys show their parent's case; the folded
// path stands in when the root's key has gone.
std::string Join(HANDLE root, const std::string& path) {
    if (!root) return Normalise(path);
    const OpenKey* k = static_cast<const OpenKey*>(root);
    auto it = gKeys.find(k->folded);
    std::string base = it == gKeys.end() ? k->folded : it->second.path;
    return Normalise(base + "\\" + path);
}

// Null both for a null handle and for one whose key was deleted; the callers answer
// STATUS_INVALID_HANDLE to either.
Key* Lookup(HANDLE h) {
    if (!h) return nullptr;
    auto it = gKeys.find(static_cast<OpenKey*>(h)->folded);
    return it == gKeys.end() ? nullptr : &it->second;
}

// Takes paged pool, so opening a key at DISPATCH_LEVEL is reported as a fault. Null when the
// allocation fails.
HANDLE NewHandle(const std::string& path) {
    return NewPoolObject<OpenKey>(PoolType::Paged, kKeyTag, OpenKey{Fold(Normalise(path))});
}

}  // namespace

NTSTATUS ZwCreateKey(HANDLE* key, HANDLE root, const std::string& path, uint32_t* disposition) {
    std::lock_guard<std::mutex> lk(gRegLock);
    std::string full = Join(root, path);
    if (full.empty()) return STATUS_INVALID_PARAMETER;
    // The handle comes before the key, so a failed allocation leaves the registry unchanged with
    // nothing to undo.
    HANDLE h = NewHandle(full);
    if (!h) return STATUS_INSUFFICIENT_RESOURCES;
    bool created;
    CreateLocked(full, &created);
    // If the last component was there, so were its parents; nothing was added and no write is
    // needed.
    if (created) SaveLocked();
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *key = h;
    return STATUS_SUCCESS;
}

NTSTATUS ZwOpenKey(HANDLE* key, HANDLE root, const std::string& path) {
    std::lock_guard<std::mutex> lk(gRegLock);
    std::string full = Join(root, path);
    if (!gKeys.count(Fold(full))) return STATUS_OBJECT_NAME_NOT_FOUND;
    HANDLE h = NewHandle(full);
    if (!h) return STATUS_INSUFFICIENT_RESOURCES;
    *key = h;
    return STATUS_SUCCESS;
}

// Frees the handle alone. No registry lock is needed, as the key map is not touched, and nothing
// is left to flush because changes are saved when made.
NTSTATUS ZwClose(HANDLE key) {
    if (!key) return STATUS_INVALID_HANDLE;
    DeletePoolObject(static_cast<OpenKey*>(key));
    return STATUS_SUCCESS;
}

NTSTATUS ZwQueryValueKey(HANDLE key, const std::string& name, void* buffer, uint32_t length,
                         uint32_t* resultLength) {
    std::lock_guard<std::mutex> lk(gRegLock);
    Key* k = Lookup(key);
    if (!k) return STATUS_INVALID_HANDLE;
    auto it = k->values.find(Fold(name));
    if (it == k->values.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
    const Value& v = it->second;
    // Counted from the 12-byte header, not from sizeof, which includes Data and padding. A 4-byte
    // value needs 16: a length of 0 is too small, 12 to 15 gets the header with
    // STATUS_BUFFER_OVERFLOW, and 16 gets everything.
    uint32_t needed = kPartialInformationHeader + static_cast<uint32_t>(v.data.size());
    // Set before the length checks, so a caller can ask with no buffer first and then allocate
    // this size.
    if (resultLength) *resultLength = needed;
    if (length < kPartialInformationHeader || !buffer) return STATUS_BUFFER_TOO_SMALL;
    auto* info = static_cast<KeyValuePartialInformation*>(buffer);
    info->TitleIndex = 0;
    info->Type = v.type;
    info->DataLength = static_cast<uint32_t>(v.data.size());
    if (length < needed) return STATUS_BUFFER_OVERFLOW;
    if (!v.data.empty()) std::memcpy(info->Data, v.data.data(), v.data.size());
    return STATUS_SUCCESS;
}

NTSTATUS ZwSetValueKey(HANDLE key, const std::string& name, uint32_t type, const void* data, uint32_t size) {
    std::lock_guard<std::mutex> lk(gRegLock);
    Key* k = Lookup(key);
    if (!k) return STATUS_INVALID_HANDLE;
    if (size && !data) return STATUS_INVALID_PARAMETER;
    // Tested before the map is touched, so an injected failure neither creates the value nor
    // counts as a write.
    if (auto f = gFailingWrites.find(Fold(name)); f != gFailingWrites.end()) return f->second;
    // Adds the value or replaces the one there. The name takes the latest spelling, unlike a key's
    // path, which keeps the first.
    Value& v = k->values[Fold(name)];
    v.name = name;
    v.type = type;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    v.data.assign(p, p + size);
    SaveLocked();
    return STATUS_SUCCESS;
}

NTSTATUS ZwDeleteValueKey(HANDLE key, const std::string& name) {
    std::lock_guard<std::mutex> lk(gRegLock);
    Key* k = Lookup(key);
    if (!k) return STATUS_INVALID_HANDLE;
    if (k->values.erase(Fold(name)) == 0) return STATUS_OBJECT_NAME_NOT_FOUND;
    SaveLocked();
    return STATUS_SUCCESS;
}

NTSTATUS ZwDeleteKey(HANDLE key) {
    std::lock_guard<std::mutex> lk(gRegLock);
    Key* k = Lookup(key);
    if (!k) return STATUS_INVALID_HANDLE;
    // The closing backslash keeps a sibling such as "a\bc" from passing for a subkey of "a\b".
    std::string prefix = Fold(k->path) + "\\";
    for (auto& [folded, other] : gKeys)
        if (folded.compare(0, prefix.size(), prefix) == 0) return STATUS_INVALID_PARAMETER;  // has subkeys
    // The values go with the key, and k points into the erased entry, so it must not be used after
    // this.
    gKeys.erase(Fold(k->path));
    SaveLocked();
    return STATUS_SUCCESS;
}

std::string DeviceKeyPath(const DeviceObject* device, DeviceKeyKind kind) {
    const std::string& instance = device->InstanceName;
    switch (kind) {
        case DeviceKeyKind::Driver:
            return "\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Class\\Image\\" + instance;
        case DeviceKeyKind::Device:
            return "\\Registry\\Machine\\System\\CurrentControlSet\\Enum\\USB\\" + instance + "\\Device Parameters";
        case DeviceKeyKind::CaptureInterface:
            return "\\Registry\\Machine\\System\\CurrentControlSet\\Control\\DeviceClasses\\Capture\\" + instance +
                   "\\Device Parameters";
    }
    return {};
}

// Creates the key if it is absent, so the first call for a device may add the key with its parents
// and save. The caller closes the handle with ZwClose.
NTSTATUS IoOpenDeviceRegistryKey(DeviceObject* device, DeviceKeyKind kind, HANDLE* key) {
    if (!device) return STATUS_INVALID_PARAMETER;
    return ZwCreateKey(key, nullptr, DeviceKeyPath(device, kind));
}

bool IoIsWdmVersionAvailable(uint8_t major, uint8_t minor) {
    std::lock_guard<std::mutex> lk(gRegLock);
    // With 6.0 set, 5.1 is available because its major number is lower, whatever the minor; 6.1 is
    // not.
    return major < gWdmMajor || (major == gWdmMajor && minor <= gWdmMinor);
}

void SetWdmVersion(uint8_t major, uint8_t minor) {
    std::lock_guard<std::mutex> lk(gRegLock);
    gWdmMajor = major;
    gWdmMinor = minor;
}

namespace registry {
// Open handles are not freed here: they find no key from now on but still have to be closed. The
// WDM version stays as set.
void Reset() {
    std::lock_guard<std::mutex> lk(gRegLock);
    gKeys.clear();
    gKept.clear();
    gFailingWrites.clear();
    gFile.clear();
    gWrites = 0;
}

bool UseFile(const std::string& path) {
    std::lock_guard<std::mutex> lk(gRegLock);
    gKeys.clear();
    gKept.clear();
    gFile = path;
    std::ifstream in(path, std::ios::binary);
    // A file that is missing gives true and an empty registry; one that exists but cannot be
    // opened gives false.
    if (!in) return !std::filesystem::exists(path);
    // The line read last: a kept line stays after it.
    std::string lastKey, lastValue;
    bool lastWasValue = false;
    // Null until a key line has been read, so a value line before that is kept as unread.
    Key* current = nullptr;
    size_t number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const std::vector<std::string> words = Words(line);
        std::vector<uint8_t> bytes, data;
        uint32_t type = 0;
        if (words.size() == 2 && words[0] == "key" && Unhex(words[1], &bytes) &&
            !Normalise(std::string(bytes.begin(), bytes.end())).empty()) {
            bool created;
            current = CreateLocked(std::string(bytes.begin(), bytes.end()), &created);
            // Folded as the map keys are, because SaveLocked matches kept lines by that form.
            lastKey = Fold(current->path);
            lastWasValue = false;
        } else if (words.size() == 4 && words[0] == "value" && current && Unhex(words[1], &bytes) &&
                   ParseType(words[2], &type) && Unhex(words[3], &data)) {
            Value v{std::string(bytes.begin(), bytes.end()), type, std::move(data)};
            lastValue = Fold(v.name);
            lastWasValue = true;
            // When a name comes twice under a key, the later line wins.
            current->values[lastValue] = std::move(v);
        } else {
            // The values below a key line that cannot be read belong to no
            // key that is known: they are kept as they stand too.
            if (!words.empty() && words[0] == "key") current = nullptr;
            // In a file of "key 41", "junk" and "value 42 4 01000000", the second line is kept
            // with key "a", no value and number 2. The value still goes to that key, and a save
            // puts "junk" back between them.
            gKept.push_back({lastKey, lastWasValue, lastWasValue ? lastValue : std::string(), number, line});
        }
    }
    return true;
}

// The numbers are those of the file as loaded; a save may have moved the lines since.
std::vector<UnreadLine> UnreadLines() {
    std::lock_guard<std::mutex> lk(gRegLock);
    std::vector<UnreadLine> lines;
    for (const KeptLine& kept : gKept) lines.push_back({kept.number, kept.text});
    return lines;
}

bool KeyExists(const std::string& path) {
    std::lock_guard<std::mutex> lk(gRegLock);
    return gKeys.count(Fold(Normalise(path))) != 0;
}

std::vector<std::string> Keys() {
    std::lock_guard<std::mutex> lk(gRegLock);
    std::vector<std::string> out;
    for (auto& [f, k] : gKeys) out.push_back(k.path);
    return out;
}

ValueCopy Read(const std::string& keyPath, const std::string& name) {
    std::lock_guard<std::mutex> lk(gRegLock);
    ValueCopy copy;
    auto it = gKeys.find(Fold(Normalise(keyPath)));
    if (it == gKeys.end()) return copy;
    auto vit = it->second.values.find(Fold(name));
    if (vit == it->second.values.end()) return copy;
    copy.present = true;
    copy.type = vit->second.type;
    copy.data = vit->second.data;
    return copy;
}

// Matches the folded name and affects ZwSetValueKey alone; deleting such a value still works.
void FailWritesOf(const std::string& name, NTSTATUS status) {
    std::lock_guard<std::mutex> lk(gRegLock);
    if (status == STATUS_SUCCESS) gFailingWrites.erase(Fold(name));
    else gFailingWrites[Fold(name)] = status;
}

uint64_t WriteCount() {
    std::lock_guard<std::mutex> lk(gRegLock);
    return gWrites;
}
}  // namespace registry

}  // namespace kernel
