/*
 * Carries out the operator's choice of which samples to drop: the option is held until OK applies
 * it, brings the statistics and the current sample back in step, and closes the dialog.
 */
#include "capture/ClearBufferDialog.h"

#include "analysis/Results.h"
#include "capture/Capture.h"
#include "capture/CaptureLinks.h"
#include "capture/Sample.h"
#include "core/Ports.h"
#include "core/StatusMessages.h"

void ClearBufferDialog::Load() {
    directions_ = "Select the type of samples you wish to delete from the sample buffer:";
    chosen_ = ClearAll;
}

void ClearBufferDialog::Click(int16_t button) {
    switch (button) {
        case OK:
            Ok();
            closed_ = true;
            break;
        case Cancel: closed_ = true; break;
        case Help: Ports::Ui().ShowHelp(kHelpTopic); break;
        default: break;
    }
}

void ClearBufferDialog::Ok() {
    Capture::CaptureLinks& services = Capture::Links();
    if (chosen_ == ClearAll) {
        Capture::ClearAllSamples();
        if (afterClearAll_) afterClearAll_();
    } else {
        switch (chosen_) {
            case DeleteSaved: Sample::DeleteSavedSamples(); break;
            case KeepSaved: Sample::KeepSavedSamples(); break;
            case KeepWithImages: Sample::KeepSamplesWithImages(); break;
            default: break;
        }
        // The statistics still include the samples just dropped, so they are rebuilt before
        // ShowStatistics runs below.
        Results::RecomputeStatistics();
        const int16_t current = Sample::GetCurrentSample();
        // The current sample may be among those dropped and then has no image to show, so the last
        // sample is navigated to instead.
        if (!Sample::HasSampleImage(current)) Sample::NavigateSample(Sample::NavigateLast);
    }
    if (services.IsStatsOn()) services.ShowStatistics();
    services.SetStatusPanel(StatusBar::StatusLine, StatusValue{});
}
