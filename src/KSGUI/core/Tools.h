// The settings lock: while it is on, every action that changes the test
// configuration asks for the password first. The lock and the password's
// stored form (a salted one-way hash) live in the environment file, section
// [OVTWIN], key "Key"; the key is absent while the lock is off.
#pragma once

#include <string>

// The lock is on.
extern bool gbSettingsLocked;
// The last authorisation prompt accepted the password; cleared before and
// after every use.
extern bool gbAuthorized;
// The stored form of the current password; empty when none was set at start.
extern std::string gsSettingsPassword;

namespace Tools {

// Reads the lock from the environment file (power-up). An old plain "Key" is
// taken as the password and written back hashed; "7VOID7" or no key: no lock.
void LoadSettingsLock();
// Lock on: writes the stored form under [OVTWIN] "Key"; off: deletes the key.
void SaveSettingsLock();
// Sets the lock and the check mark of the Setup item "Pass&word...", then saves.
void SetSettingsLock(bool on);
// True when the lock is off; otherwise whether the password prompt accepted.
// With a time limit (seconds) an unanswered prompt ends as refused.
bool AuthorizeProtectedAction(int timeLimitSeconds = 0);

// --- the stored form ---

// Up to 15 characters "A".."Z", "0".."9": a password as typed (or as old
// environment files hold it in the clear).
bool IsPlainPassword(const std::string& value);
// A salted one-way hash of the password ("$"-prefixed, over 15 characters,
// at most 127); empty when no hash could be made.
std::string MakeStoredPassword(const std::string& password);
// Whether a typed password matches a stored form.
bool PasswordMatches(const std::string& typed, const std::string& stored);

}  // namespace Tools
