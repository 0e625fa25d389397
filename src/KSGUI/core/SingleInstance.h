// Instances of the program on one data folder. Every running instance holds
// a shared lock on a lock file in the data folder; the kernel drops the lock
// when the process ends, however it ends, so a crashed instance never
// blocks the next one.
#pragma once

#include <string>

namespace SingleInstance {

// Name of the lock file in the data folder.
constexpr const char* kLockFileName = "Kestrova-USB.lock";

// Registers this process as a running instance on the folder and tells
// whether another instance was running already. A folder where no lock file
// can be made counts as no other instance.
bool AnotherInstanceRunning(const std::string& folder);

// Drops this process's registration (also done by the kernel at exit).
void Release();

}  // namespace SingleInstance
