// A calculations library of the tests' own making, put in through
// calcs::SetCalcEntry: any catalogue shape (groups the library does not
// know, headers, parameters, pairs and triples), results chosen by the test,
// and a log of the calls. Its texts are the raw value times the unit's
// factor with the unit's decimals ("Invalid" for -5555), its pass flags the
// item's limits, and its statistics the count, extremes and sums of the
// values added.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kscalc32.h"

namespace fakecalc {

struct Call {
    int16_t Command;
    intptr_t Argument;
    intptr_t Kind;
};

struct Group {
    CalcGroup Record{};
    int16_t Category = 1;
    bool Known = true;  // false: the group commands answer "unknown group"
    std::vector<CalcItem> Items;
    std::vector<CalcResult> Results;  // latest result of each item
    std::vector<std::vector<float>> Next;  // raw values the next calculation gives
};

class Library {
public:
    static Library& Get();
    static int16_t Entry(int16_t command, intptr_t argument, intptr_t kind, void* record);

    void Reset();
    int16_t Categories = 1;
    // Clears the image's Recalibrate flag at the next tracking run, as a
    // completed power calibration does.
    bool CompleteCalibration = false;

    // Group number n (1-based) with the key n * 256.
    Group& AddGroup(const std::string& name, bool showName = false, int16_t category = 1);
    // Item k of the group, key group * 256 + k; shown, calculated, no
    // pass/fail test; the unit named unitName with the id, factor 1 and
    // 3 decimals.
    CalcItem& AddItem(int group, const std::string& name, int16_t kind, int16_t unitId = 99,
                      const std::string& unitName = "");
    CalcItem& Item(int16_t key);
    Group& GroupOf(int number) { return groups_[size_t(number - 1)]; }
    // The raw values the next calculation of the item's group produces.
    void SetNext(int16_t key, std::vector<float> raw);
    // The item's latest result with its statistics, as the library keeps it.
    CalcResult& Latest(int16_t key);

    std::vector<Call> Calls;
    int CountCalls(int16_t command) const;
    std::vector<std::string> SettingsPaths;  // command 15 paths, "load:" or "save:" first
    std::vector<int16_t> RecalibrateSeen;    // image Recalibrate at each group calculation

private:
    int16_t Dispatch(int16_t command, intptr_t argument, intptr_t kind, void* record);
    Group* FindGroup(int16_t key);
    CalcItem* FindItem(int16_t key, CalcResult** result = nullptr);
    void Calculate(Group& g, const ImageRecord* image);
    std::vector<Group> groups_;
};

// Formats and tests a result as the fake library does.
void Format(const CalcItem& item, const ImageRecord* image, CalcResult& r);
// Adds a result's raw values to the statistics fields of target.
void AddStats(CalcResult& target, const CalcResult& values);

}  // namespace fakecalc
