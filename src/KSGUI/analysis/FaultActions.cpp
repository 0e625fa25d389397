/*
 * Holds the seven fault action records in one file-wide table that the rest of the program reaches
 * only by copies in and out. InitFaultActions fills the captions, styles and links and switches
 * every action off, so it has to run before LoadFaultActions, which overwrites just the on/off
 * values. RunFaultActions then reads those values each time a failed sample calls for it.
 */
#include "analysis/FaultActions.h"

#include "analysis/AnalysisLinks.h"
#include "analysis/ResultsGrid.h"
#include "core/IniFiles.h"
#include "core/Ports.h"

namespace calcs {

bool TtlPolarity = false;

namespace {

std::array<FaultActionItem, kFaultActionCount> gFaultActions;

constexpr const char* kSection = "FaultAction";

// The keys in the order the section is read and written, with their records.
struct KeyOfRecord {
    // The section's order differs from the record numbers (TTL is fourth here but record 6), so
    // each key carries its own index.
    const char* Key;
    FaultActionIndex Index;
};
constexpr KeyOfRecord kKeys[kFaultActionCount] = {
    {"Beep", Beep},   {"Stop", Stop},           {"ColorChange", ColorChange},   {"TTL", TTL},
    {"Image", Image}, {"SaveImage", SaveImage}, {"DiscardImage", DiscardImage},
};

bool InRange(int16_t n) { return n >= 0 && n < kFaultActionCount; }

}  // namespace

void InitFaultActions() {
    struct Row {
        const char* Caption;
        int16_t Style;
        const char* Link;
    };
    static constexpr Row kTable[kFaultActionCount] = {
        {"Beep", -1, "0"},  {"Stop", -1, "1"},    {"Reverse Background Color", -1, "2"}, {"Image", -1, "4"},
        {"Save", 0, "3"},   {"Discard", 0, "3"}, {"TTL Pulse", -1, "6"},
    };
    for (int i = 0; i < kFaultActionCount; ++i)
        gFaultActions[size_t(i)] = FaultActionItem{false, kTable[i].Style, kTable[i].Caption, kTable[i].Link};
}

void LoadFaultActions(const std::string& path) {
    for (const KeyOfRecord& k : kKeys) {
        FaultActionItem& item = gFaultActions[size_t(k.Index)];
        item.Value = IniFiles::ReadOnOff(kSection, k.Key, item.Value, path);
    }
    // Save and Discard exclude each other. When the settings file has both on, Save wins, so a
    // sample is not marked saved and then discarded.
    if (gFaultActions[SaveImage].Value && gFaultActions[DiscardImage].Value) gFaultActions[DiscardImage].Value = false;
}

bool SaveFaultActions(const std::string& path) {
    bool failed = false;
    // A return of 0 counts as a failed write, and the loop carries on so that the remaining keys
    // still reach the file.
    for (const KeyOfRecord& k : kKeys)
        if (IniFiles::WriteOnOff(kSection, k.Key, gFaultActions[size_t(k.Index)].Value, path) == 0) failed = true;
    return failed;
}

void GetFaultAction(FaultActionItem& out, int16_t n) {
    if (InRange(n)) out = gFaultActions[size_t(n)];
}

void SetFaultAction(const FaultActionItem& item, int16_t n) {
    if (InRange(n)) gFaultActions[size_t(n)] = item;
}

bool IsFaultActionOn(FaultActionIndex n) { return InRange(n) && gFaultActions[size_t(n)].Value; }

int16_t RunFaultActions() {
    Links::AnalysisLinks& links = Links::Analysis();
    if (IsFaultActionOn(Beep)) Ports::Ui().Beep();
    if (IsFaultActionOn(Stop)) links.SetCaptureState(0);
    if (IsFaultActionOn(ColorChange))
        Results::Grid().SetColours(Results::SystemColour::WindowText, Results::SystemColour::WindowBackground);
    // Save and Discard are options of Image and have no effect while it is off, even if their own
    // values are still set.
    if (IsFaultActionOn(Image)) {
        if (IsFaultActionOn(SaveImage)) {
            const ImageRecord* image = links.CurrentImage();
            if (image) Links::Analysis().SetSampleSaved(image->SampleNumber, true);
        }
        if (IsFaultActionOn(DiscardImage)) Links::Analysis().DiscardNewestSample();
    }
    if (IsFaultActionOn(TTL)) links.PulseOutput();
    return 0;
}

}  // namespace calcs
