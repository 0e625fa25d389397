// The one exported entry: decodes the command and calls the function that
// does it. Nothing thrown inside may leave the library.
#include "kscalc32/calc_families.h"
#include "kscalc32/calc_library.h"
#include "kscalc32/groups/remote_texts.h"
#include "kscalc32.h"
#include "kscalc32_views.h"

namespace {

using namespace kscalc;

// Group key of a group command: the kind with its item byte cleared.
int16_t GroupKeyOf(intptr_t kind) { return int16_t(int16_t(kind) & ~0xFF); }
// Keeps the low 16 bits whole, group byte and item byte together: a kind of 0x0203 gives item key
// 0x0203, where GroupKeyOf gives 0x0200.
int16_t ItemKeyOf(intptr_t kind) { return int16_t(kind); }

// What argument, kind and record hold depends on the command: either integer may carry a number or
// a pointer, and the casts are unchecked, so the caller must pass what the chosen case expects.
int16_t Dispatch(int16_t command, intptr_t argument, intptr_t kind, void* record) {
    switch (command) {
    // A null record makes calcInit use the default settings path, which is built from the module
    // path, so gnCM_SET_PATH has to come first for that folder to be used.
    case gnCM_INIT: return calcInit(static_cast<const char*>(record));
    case gnCM_SET_MODE:
        if (record) *static_cast<int16_t*>(record) = 7;
        return CalcOk;
    case gnCM_CATEGORY_CONFIG: return calcCategoryConfig(int(kind), static_cast<CalcCategory*>(record));
    case gnCM_GROUP_CONFIG: return calcGroupConfig(int(argument), GroupKeyOf(kind), static_cast<CalcGroup*>(record));
    case gnCM_CALC_CONFIG: return calcItemConfig(int(argument), ItemKeyOf(kind), static_cast<CalcItem*>(record));
    // True enables tracking: after group 1 the crosshair moves to the centroid, the peak or its
    // fixed position. gnCM_GROUP_CALC_FIXED passes false and leaves it in place.
    case gnCM_GROUP_CALC: return calcGroupCalc(GroupKeyOf(kind), static_cast<ImageRecord*>(record), true);
    case gnCM_GET_RESULT: return calcGetResult(ItemKeyOf(kind), record);
    case gnCM_RECALC_RESULT:
        return calcRecalcResult(reinterpret_cast<const ImageRecord*>(argument), ItemKeyOf(kind),
                                static_cast<CalcResult*>(record));
    case gnCM_RESET_STATS: return calcResetItemStats(ItemKeyOf(kind));
    case gnCM_ADD_STATS: return calcAddItemStats(ItemKeyOf(kind), static_cast<CalcResult*>(record));
    // Here kind is the address of the mode word, read or written according to the action in
    // argument.
    case gnCM_POWER_MODE: return calcPowerMode(int(argument), reinterpret_cast<int16_t*>(kind));
    case gnCM_GROUP_CALC_FIXED: return calcGroupCalc(GroupKeyOf(kind), static_cast<ImageRecord*>(record), false);
    case gnCM_PREPARE_PROFILES: return calcPrepareProfiles(static_cast<ImageRecord*>(record));
    case gnCM_EXIT: return calcExit();
    case gnCM_SETTINGS_FILE: return calcSettingsFile(int(argument), static_cast<const char*>(record));
    case gnCM_GROUP_STATS: return calcGroupStats(GroupKeyOf(kind));
    case gnCM_CLEAR_PROFILE: return calcClearProfile(reinterpret_cast<ProfileRecord*>(argument));
    case gnCM_REMOTE_QUERY:
        return calcRemoteQuery(reinterpret_cast<char*>(argument), kind, static_cast<const char*>(record));
    case gnCM_SET_PATH: return calcSetModulePath(reinterpret_cast<const char*>(argument));
    default: return CalcUnknownCommand;
    }
}

// Whether a command leaves every group result and every setting as it was.
bool ReadsOnly(int16_t command, intptr_t argument) {
    switch (command) {
    case gnCM_GET_RESULT: return true;
    case gnCM_CATEGORY_CONFIG: return true;
    case gnCM_GROUP_CONFIG:
    case gnCM_CALC_CONFIG:
    case gnCM_POWER_MODE: return argument == gnCONFIG_GET || argument == gnCONFIG_QUERY;
    // Anything not listed counts as a change, even a settings file query or an unknown command.
    default: return false;
    }
}

// Counts the commands that may have changed a result or a setting.
uint64_t gStateCount = 0;

}  // namespace

KS_EXPORT uint64_t calcStateCount() { return gStateCount; }

KS_EXPORT uint32_t calcGroupViewObjects(int16_t groupKey) {
    // The group number is the key's high byte: 0x0300 gives 3.
    return ViewObjectsReadByGroup(int16_t(groupKey) >> 8);
}

KS_EXPORT int16_t calcHandler(int16_t command, intptr_t argument, intptr_t kind, void* record) {
    // Counting comes before the call, so a command that fails or throws partway is counted too.
    if (!ReadsOnly(command, argument)) ++gStateCount;
    try {
        return Dispatch(command, argument, kind, record);
    } catch (...) {
        return CalcUnknownCommand;
    }
}
