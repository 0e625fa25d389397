// The library's state and the operations behind each command of
// calcHandler. All state is static; calls come from one thread.
#pragma once

#include <cstdint>
#include <string>

#include "kscalc32/calc_context.h"

namespace kscalc {

// --- life cycle and settings (calc_library.cpp)
int16_t calcInit(const char* settingsPath);               // command 1
int16_t calcExit();                                       // command 14
int16_t calcSetModulePath(const char* modulePath);        // command 19
int16_t calcSettingsFile(int action, const char* path);   // command 15
int16_t calcPowerMode(int action, int16_t* word);         // command 11
bool calcIsInitialised();
bool calcPowerModeOn();
std::string calcDefaultSettingsPath();
const WorkBuffers& calcWorkBuffers();

// --- computations (calc_library.cpp)
int16_t calcGroupCalc(int16_t groupKey, ImageRecord* image, bool tracking);  // commands 6, 12
int16_t calcPrepareProfiles(ImageRecord* image);                            // command 13
int16_t calcClearProfile(ProfileRecord* profile);                           // command 17

// --- catalogue and results (calc_catalogue.cpp)
void calcSetAllDefaults();  // every family's records to their defaults
void calcLoadAllSettings(const std::string& path);
void calcSaveAllSettings(const std::string& path);
void calcRelabelAll(bool powerMode);
FamilyState* calcFamilyState(int slot);

int16_t calcCategoryConfig(int category, CalcCategory* record);                  // command 3
int16_t calcGroupConfig(int action, int16_t groupKey, CalcGroup* record);        // command 4
int16_t calcItemConfig(int action, int16_t itemKey, CalcItem* record);           // command 5
int16_t calcGetResult(int16_t itemKey, void* record);                            // command 7
int16_t calcRecalcResult(const ImageRecord* image, int16_t itemKey, CalcResult* record);  // command 8
int16_t calcResetItemStats(int16_t itemKey);                                     // command 9
int16_t calcAddItemStats(int16_t itemKey, CalcResult* record);                   // command 10
int16_t calcGroupStats(int16_t groupKey);                                        // command 16

// Settings sections of one item or one group's parameters.
void calcLoadItemSettings(const std::string& path, const char* section, CalcItem& item);
void calcSaveItemSettings(const std::string& path, const char* section, const CalcItem& item);
void calcLoadGroupParams(const std::string& path, const char* section, CalcGroup& group);
void calcSaveGroupParams(const std::string& path, const char* section, const CalcGroup& group);

}  // namespace kscalc
