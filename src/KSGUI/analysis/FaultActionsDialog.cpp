#include "analysis/FaultActionsDialog.h"

#include <cmath>
#include <cstdlib>

#include "analysis/AnalysisLinks.h"
#include "core/IniFiles.h"
#include "core/Ports.h"
#include "core/Tools.h"

namespace {

// A position plus a number of pixels, to the nearest twip (halves to even).
int Below(double top, double pixels, int twipsPerPixelY) { return int(std::nearbyint(top + pixels * twipsPerPixelY)); }

constexpr int kFirstTabIndex = 1;

}  // namespace

void FaultActionsDialog::Load(int twipsPerPixelY) {
    ready_ = false;
    closed_ = false;
    helpContext_ = kHelpContext;
    for (int16_t i = 0; i < calcs::kFaultActionCount; ++i) calcs::GetFaultAction(working_[size_t(i)], i);
    BuildRows(twipsPerPixelY);
    ready_ = true;
    ttlHigh_ = calcs::TtlPolarity;
}

void FaultActionsDialog::BuildRows(int twipsPerPixelY) {
    checks_.clear();
    options_.clear();
    int y = kFirstRowTop;
    int t = kFirstTabIndex;
    for (int16_t j = 0; j < calcs::kFaultActionCount; ++j) {
        const calcs::FaultActionItem& item = working_[size_t(j)];
        Control c;
        c.Caption = item.Caption;
        c.Tag = j;
        c.Top = y;
        c.TabIndex = t;
        c.Visible = true;
        if (item.Style != 0) {
            c.Value = item.Value;
            checks_.push_back(c);
            // The fifth check box is "TTL Pulse": the polarity goes with it.
            if (checks_.size() == 5) ttlEnabled_ = c.Value;
        } else {
            options_.push_back(c);
        }
        y = Below(y, 25, twipsPerPixelY);
        ++t;
    }
    // Options follow their records' values and are enabled with the check box
    // of the record before the first option ("Image").
    bool optionsEnabled = false;
    for (size_t n = 0; n < options_.size(); ++n) {
        options_[n].Value = working_[size_t(options_[n].Tag)].Value;
        if (n == 0 && options_[n].Tag > 0) optionsEnabled = working_[size_t(options_[n].Tag - 1)].Value;
    }
    for (Control& o : options_) o.Enabled = optionsEnabled;
    frameTop_ = y;
    buttonsTop_ = Below(Below(Below(y, 25, twipsPerPixelY), 25, twipsPerPixelY), 12.5, twipsPerPixelY);
    formHeight_ = Below(buttonsTop_ + kButtonHeight, 31.25, twipsPerPixelY);
}

void FaultActionsDialog::EnableOptionsAfter(int record, bool enabled) {
    for (int r = record + 1; r < calcs::kFaultActionCount && working_[size_t(r)].Style == 0; ++r)
        for (Control& o : options_)
            if (o.Tag == r) o.Enabled = enabled;
}

void FaultActionsDialog::ClickCheck(int n, bool checked) {
    if (n < 0 || n >= int(checks_.size())) return;
    Control& box = checks_[size_t(n)];
    box.Value = checked;
    if (n == 4) ttlEnabled_ = checked;
    if (!ready_) return;
    working_[size_t(box.Tag)].Value = checked;
    // Disabled options keep their selection.
    EnableOptionsAfter(box.Tag, checked);
}

void FaultActionsDialog::ClickOption(int n) {
    if (!ready_ || n < 0 || n >= int(options_.size())) return;
    Control& chosen = options_[size_t(n)];
    const int owner = std::atoi(working_[size_t(chosen.Tag)].Link.c_str());
    for (int r = owner + 1; r < calcs::kFaultActionCount && working_[size_t(r)].Style == 0; ++r)
        working_[size_t(r)].Value = false;
    working_[size_t(chosen.Tag)].Value = true;
    for (Control& o : options_) o.Value = working_[size_t(o.Tag)].Value;
}

void FaultActionsDialog::ChooseTtl(bool high) { ttlHigh_ = high; }

void FaultActionsDialog::Click(int16_t button) {
    switch (button) {
        case OK:
            if (gbSettingsLocked && !Tools::AuthorizeProtectedAction()) {
                closed_ = true;
                return;
            }
            for (int16_t i = 0; i < calcs::kFaultActionCount; ++i) calcs::SetFaultAction(working_[size_t(i)], i);
            calcs::SaveFaultActions(Links::Analysis().MainIniPath());
            // The polarity is kept whether or not its options are enabled.
            // It is stored here too: opened from the menu, the dialog has no
            // Calculations OK after it that would store it.
            calcs::TtlPolarity = ttlHigh_;
            IniFiles::WriteOnOff("Misc", "LowOnPass", calcs::TtlPolarity, Links::Analysis().MainIniPath());
            closed_ = true;
            return;
        case Cancel: closed_ = true; return;
        case Help: Ports::Ui().ShowHelp(kHelpTopic); return;
        default: return;
    }
}
