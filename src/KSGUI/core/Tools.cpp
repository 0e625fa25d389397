/*
 * Guards protected actions with a settings password that is kept as a crypt hash in the settings
 * file. LoadSettingsLock reads the stored value and turns the lock on if there is one;
 * SetSettingsLock updates the menu mark and saves at once, so gsSettingsPassword must be set
 * before the lock is switched on. AuthorizeProtectedAction runs the password dialog and goes by
 * what it leaves in gbAuthorized.
 */
#include "core/Tools.h"

#include <crypt.h>

#include <memory>
#include <random>

#include "core/CoreLinks.h"
#include "core/PasswordDialog.h"
#include "core/IniFiles.h"
#include "core/Trace.h"

bool gbSettingsLocked = false;
bool gbAuthorized = false;
std::string gsSettingsPassword;

namespace Tools {
namespace {

constexpr const char* kSection = "OVTWIN";
constexpr const char* kKey = "Key";
constexpr const char* kNoPassword = "7VOID7";
// Also the dividing line between the two stored forms: a longer value cannot be a plain password
// and is treated as a hash.
constexpr size_t kMaxPassword = 15;
// The settings read cuts values to 127 characters.
constexpr size_t kMaxStored = 127;

std::string Hash(const std::string& password, const char* setting) {
    auto data = std::make_unique<crypt_data>();
    const char* hashed = crypt_rn(password.c_str(), setting, data.get(), sizeof *data);
    // The library may report failure with a text starting with '*' instead of null, so only
    // results starting with '$' count.
    if (!hashed || hashed[0] != '$') return {};
    return hashed;
}

std::string NewSetting(const char* prefix, const char* randomBytes, int count) {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!crypt_gensalt_rn(prefix, 0, randomBytes, count, setting, sizeof setting)) return {};
    return setting;
}

}  // namespace

bool IsPlainPassword(const std::string& value) {
    if (value.size() > kMaxPassword) return false;
    for (const char c : value) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

std::string MakeStoredPassword(const std::string& password) {
    // The library's preferred method with salt from the system's random
    // source; should that be unavailable, SHA-512 with salt drawn here.
    std::string setting = NewSetting(nullptr, nullptr, 0);
    if (setting.empty()) {
        std::random_device rd;
        char bytes[16];
        for (char& b : bytes) b = static_cast<char>(rd());
        setting = NewSetting("$6$", bytes, sizeof bytes);
    }
    if (setting.empty()) return {};
    std::string stored = Hash(password, setting.c_str());
    // A hash must be long enough not to pass for a plain password and short enough to be read back
    // uncut, or it would never match. A SHA-512 one has 3 + 16 + 1 + 86 = 106 characters and fits.
    if (stored.size() <= kMaxPassword || stored.size() > kMaxStored) return {};
    return stored;
}

bool PasswordMatches(const std::string& typed, const std::string& stored) {
    if (IsPlainPassword(stored)) return typed == stored;
    // The stored hash serves as the setting, since it carries its own method and salt.
    const std::string hashed = Hash(typed, stored.c_str());
    if (hashed.empty() || hashed.size() != stored.size()) return false;
    unsigned char diff = 0;
    // Differences are gathered over the full length, so the time taken does not show where the
    // first one lies.
    for (size_t i = 0; i < stored.size(); ++i) diff |= static_cast<unsigned char>(hashed[i] ^ stored[i]);
    return diff == 0;
}

void LoadSettingsLock() {
    View::DebugTrace("Loading Tools Stuff.");
    const std::string value = IniFiles::ReadString(kSection, kKey, kNoPassword, Links::Core().EnvIniPath());
    if (value != kNoPassword) {
        gsSettingsPassword = value;
        if (IsPlainPassword(value)) {
            // An older file holds the password itself; from now on only its hash.
            const std::string stored = MakeStoredPassword(value);
            if (!stored.empty()) gsSettingsPassword = stored;
        }
        SetSettingsLock(true);
    } else {
        gsSettingsPassword.clear();
    }
}

void SaveSettingsLock() {
    const std::string env = Links::Core().EnvIniPath();
    // If hashing failed at load, the plain value stays in memory and the file's entry is left as
    // it was.
    if (gbSettingsLocked) {
        // Never write a password in the clear.
        if (IsPlainPassword(gsSettingsPassword)) return;
        IniFiles::WriteString(kSection, kKey, gsSettingsPassword, env);
    } else {
        // With the key gone, the next load gets kNoPassword as its default and sets no lock.
        IniFiles::DeleteKey(kSection, kKey, env);
    }
}

void SetSettingsLock(bool on) {
    gbSettingsLocked = on;
    Links::Core().SetPasswordMenuChecked(on);
    SaveSettingsLock();
}

bool AuthorizeProtectedAction(int timeLimitSeconds) {
    // Cleared before and after the dialog, so one authorization covers one action.
    gbAuthorized = false;
    if (!gbSettingsLocked) return true;
    frmPassword::ShowAuthorize(timeLimitSeconds);
    const bool result = gbAuthorized;
    gbAuthorized = false;
    return result;
}

}  // namespace Tools
