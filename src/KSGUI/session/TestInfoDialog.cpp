/*
 * Carries the five texts between the shared test information record and the dialog's own copies.
 * Load fills the copies, SetText cuts each to its box's limit, and Click writes them back for Ok
 * alone. Load has to come before an Ok, or empty copies would overwrite the record.
 */
#include "session/TestInfoDialog.h"

#include "core/Brixel.h"
#include "core/IniFiles.h"
#include "core/Ports.h"
#include "core/TestInfo.h"

namespace {

// The order here has to match the Box enum, since one index picks the field, the copy and the
// limit.
std::array<std::string*, TestInfoDialog::kBoxes> Fields() {
    TestInfo::TestInformationRecord& t = TestInfo::TestInformation;
    return {&t.TestTitle, &t.SerialNum, &t.TestOperator, &t.TestComments, &t.WorkStation};
}

}  // namespace

void TestInfoDialog::Load() {
    closed_ = false;
    const auto fields = Fields();
    for (int i = 0; i < kBoxes; ++i) SetText(i, *fields[size_t(i)]);
}

void TestInfoDialog::SetText(int box, const std::string& text) {
    if (box < 0 || box >= kBoxes) return;
    texts_[size_t(box)] = text.substr(0, kLimits[size_t(box)]);
}

void TestInfoDialog::Click(int16_t button) {
    switch (button) {
        case Ok: {
            const auto fields = Fields();
            for (int i = 0; i < kBoxes; ++i) *fields[size_t(i)] = texts_[size_t(i)];
            TestInfo::TestInformation.AppVersion.clear();
            // The work station is the one text kept for the next start, where
            // the start-up reads it back from the environment file.
            IniFiles::WriteString("OVTWIN", "WorkStation", texts_[WorkStation], Brixel::gsEnvIniPath);
            closed_ = true;
            break;
        }
        case Cancel: closed_ = true; break;
        case Help: Ports::Ui().ShowHelp(kHelpTopic); break;
        default: break;
    }
}
