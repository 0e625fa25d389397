// The dark analysis: with the shutter closed, 128 frames averaged into each
// pixel's dark level and temporal noise; noisy and too bright pixels
// rejected; optionally an integration-time sweep with a polynomial fit of
// every pixel's dark level. In interactive mode it marks, frame by frame,
// the pixels above the dark threshold.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "zcamera/filters/ZCalibration.h"
#include "zcamera/ZCameraImpl.h"
#include "zcamera/filters/ZDarkPolyFit.h"
#include "zcamera/ZDataFiles.h"
#include "zcamera/ZLog.h"
#include "zcamera/ZPaths.h"

namespace zcam {

namespace {

// The error_code overload does not throw, so a file that is already gone or cannot be deleted does
// not stop the run.
void Remove(const char* path) {
    std::error_code ignored;
    std::filesystem::remove(MapPath(path), ignored);
}

// The shutter's flag means "closed" to the area-sensor cameras and "open"
// to the QUNO family.
void SetShutterOpen(ZCamera* camera, bool open) {
    auto* impl = dynamic_cast<ZCameraImpl*>(camera);
    // A camera that is no ZCameraImpl is treated as an area sensor. Opening therefore sends 1 to a
    // QUNO and 0 to the others, and closing sends the reverse.
    const bool flagOpens = impl && impl->S.Family == ZFamilyQUNO;
    camera->SetShutter(open == flagOpens ? 1 : 0);
}

// NaN and both infinities become 0, 70000 becomes 65535 and -3 becomes 0. The clamp has to come
// before the cast, because converting a double outside the 16-bit range is undefined behaviour.
uint16_t ToWord(double v) { return static_cast<uint16_t>(std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 65535.0)); }

}  // namespace

ZCalcStdDev::ZCalcStdDev(ParmsImageAnalysis* parameters)
    : ZImgFilterCls("Dark image analysis", parameters), parameters_(parameters) {}

ZCalcStdDev::~ZCalcStdDev() {
    // Removed in the middle of a sweep that has not restored the starting
    // integration time: it goes back now.
    if (Camera && !restoreDone_ && tintSweep_ && IntegrationTime() != startIntegrationTime_)
        Camera->SetIntegrationTime(startIntegrationTime_);
}

uint32_t ZCalcStdDev::IntegrationTime() {
    uint32_t t = 0;
    Camera->GetIntegrationTime(&t);
    return t;
}

// Without a parameter record only the threshold is set and the mode flags stay as they are.
// ProcessInteractive() calls this again for each frame, so edits to the record take effect there
// at once, while an averaging run keeps what Initialise() read.
void ZCalcStdDev::LoadParameters() {
    if (!parameters_) {
        darkThreshold_ = 250;
        return;
    }
    char line[64];
    std::snprintf(line, sizeof line, "Dark> LoadParms (interactive = %ld)", long(parameters_->interactive != 0));
    if (auto* impl = dynamic_cast<ZCameraImpl*>(Camera)) impl->S.Trace.Trace("%s", line);
    darkThreshold_ = ToWord(std::trunc(parameters_->darkThreshold));
    interactive_ = parameters_->interactive != 0;
    tintSweep_ = parameters_->tintSweep != 0;
    tintSpan_ = parameters_->tintSpan;
}

uint32_t ZCalcStdDev::GetStatistic(intptr_t kind) {
    if (kind == 1) return goodCount_;
    if (kind == 2) return badCount_;
    return median_;
}

void ZCalcStdDev::Initialise() {
    LoadParameters();
    width_ = Camera->GetWidth();
    height_ = Camera->GetHeight();
    pixelCount_ = width_ * height_;
    maxValue_ = Camera->GetMaxPixelValue();
    noisyMap_.Create(width_, height_);
    deviationMap_.Create(width_, height_);
    // One slot holds a whole frame at 2 bytes a pixel, so 1024 x 1024 pixels take 256 MiB for the
    // 128 slots. The sweep reuses the same slots.
    frames_.assign(kFrameCount, std::vector<uint16_t>(pixelCount_, 0));
    deviation_.assign(pixelCount_, 0);
    mean_.assign(pixelCount_, 0);
    // Has to be read before anything changes the time: Process() and the destructor compare the
    // camera against this value.
    startIntegrationTime_ = IntegrationTime();
    SetShutterOpen(Camera, false);
    frameCounter_ = 0;
}

uint32_t ZCalcStdDev::ProcessInteractive(uint16_t* frame) {
    LoadParameters();
    // Step 128 gives span + 100, the longest time of the sweep, so the threshold is judged at the
    // sweep's far end.
    const uint32_t sweepEnd = static_cast<uint32_t>(SweepTime(kFrameCount));
    if (tintSweep_ && IntegrationTime() != sweepEnd) Camera->SetIntegrationTime(sweepEnd);
    badCount_ = goodCount_ = 0;
    const uint16_t marker = static_cast<uint16_t>(maxValue_ + 1);
    for (uint32_t i = 0; i < pixelCount_; ++i) {
        if (frame[i] > darkThreshold_) {
            frame[i] = marker;
            ++badCount_;
        } else {
            ++goodCount_;
        }
    }
    median_ = MedianOfWords(pixelCount_, frame);
    return 0;
}

// A state machine on the frame count c. Counts 4 to 131 fill the 128 slots, 132 computes the
// statistics, and 133 either ends the run or starts the sweep. The sweep records from 137 to 392,
// two frames a step, and 393 fits and ends. The counts in between only pass, which keeps the first
// frames after a shutter or time change out of the data.
uint32_t ZCalcStdDev::Process() {
    uint16_t* frame = Camera->GetFrame();
    // The buffers hold frames of the size at Initialise; another size is not counted.
    if (!frame || Camera->GetWidth() * Camera->GetHeight() != pixelCount_) return 0;
    if (interactive_) return ProcessInteractive(frame);
    constexpr uint32_t N = kFrameCount;
    const uint32_t c = frameCounter_;
    // The restore undoes the sweep start's 100 us for a camera that started
    // elsewhere; once the steps set their own times it has nothing to undo.
    if (!restoreDone_ && tintSweep_ && sweepStep_ < 2 && IntegrationTime() != startIntegrationTime_) {
        // Returning before the counter moves means this frame takes no place in the schedule; the
        // next one is handled under the same c.
        Camera->SetIntegrationTime(startIntegrationTime_);
        restoreDone_ = true;
        return 0;
    }
    if (c >= 4 && c <= N + 3) {
        std::copy_n(frame, pixelCount_, frames_[c - 4].data());
        // mean_ holds plain sums until Statistics() divides them; whole numbers of this size add
        // exactly in a double.
        for (uint32_t i = 0; i < pixelCount_; ++i) mean_[i] += frame[i];
        status_ = "Averaging frame " + std::to_string(c);
    } else if (c == N + 4) {
        Statistics();
    } else if (c == N + 5) {
        if (!tintSweep_) {
            SetShutterOpen(Camera, true);
            return ZC_ERR_FILTER_DONE;
        }
        // A nonzero sweepSteps_ is what opens the two sweep branches below. The time saved here is
        // the one Fit() puts back.
        sweepSteps_ = N;
        sweepStep_ = 0;
        sweepIntegrationTime_ = IntegrationTime();
        Camera->SetIntegrationTime(static_cast<uint32_t>(SweepTime(0)));
    } else if (sweepSteps_ > 0 && c >= N + 9 && c <= N + 8 + 2 * sweepSteps_) {
        SweepStep(frame);
    } else if (sweepSteps_ > 0 && c == N + 9 + 2 * sweepSteps_) {
        Fit();
        SetShutterOpen(Camera, true);
        return ZC_ERR_FILTER_DONE;
    }
    ++frameCounter_;
    return 0;
}

void ZCalcStdDev::Statistics() {
    constexpr uint32_t N = kFrameCount;
    // Both files go before the new results are written, so a run without a sweep leaves no
    // polynomial from an earlier dark level behind.
    Remove(".\\data\\darkpoly.bin");
    Remove(".\\data\\darkpoly_info.csv");
    for (uint32_t i = 0; i < pixelCount_; ++i) {
        // Turns the sum into the mean in place, so this may run only once per accumulation.
        mean_[i] /= N;
        double sum = 0;
        for (uint32_t j = 0; j < N; ++j) {
            const double d = mean_[i] - frames_[j][i];
            sum += d * d;
        }
        deviation_[i] = std::sqrt(sum / N);
    }
    const double medianDeviation = MedianOfReals(pixelCount_, deviation_.data());
    const double maxDeviation = MaxOfReals(pixelCount_, deviation_.data());
    uint32_t bad = 0, good = 0, noisy = 0, bright = 0;
    for (uint32_t i = 0; i < pixelCount_; ++i) {
        // Noise is tested first, so a pixel that is both noisy and too bright counts once, as
        // noisy, and bad is always noisy + bright. With a median deviation of 0, any pixel that
        // varies at all is noisy.
        if (deviation_[i] > 2 * medianDeviation) {
            noisyMap_.Set(i, kMapRed);
            ++noisy, ++bad;
        } else if (mean_[i] > darkThreshold_) {
            noisyMap_.Set(i, kMapYellow);
            ++bright, ++bad;
        } else {
            noisyMap_.Set(i, kMapWhite);
            ++good;
        }
        // Without any deviation the map stays black.
        if (maxDeviation > 0)
            deviationMap_.Set(i, {static_cast<uint8_t>(std::clamp(deviation_[i] * 255 / maxDeviation, 0.0, 255.0)), 0, 0});
    }
    char insert[96] = "";
    // The guard avoids a division by zero. The shares are of the bad pixels, not of the sensor: 30
    // noisy and 10 bright give 75% and 25%.
    if (bad > 0)
        std::snprintf(insert, sizeof insert, " (%d%% too noisy, %d%% > %d ADU's)", int(noisy * 100 / bad),
                      int(bright * 100 / bad), int(darkThreshold_));
    char text[kFilterTextSize];
    std::snprintf(text, sizeof text, "%d bad%s, %d good (%d%% fallout)", int(bad), insert, int(good),
                  int(pixelCount_ ? uint64_t(bad) * 100 / pixelCount_ : 0));
    status_ = text;
    WriteRealMatrix(".\\data\\rej2_average.csv", mean_.data(), pixelCount_, width_);
    WriteRealMatrix(".\\data\\rej2_deviation.csv", deviation_.data(), pixelCount_, width_);
    if (tintSweep_) {
        // The polynomials run over bare step numbers; the span is needed to turn a step x back
        // into a time, span / 128 * x + 100.
        const int32_t span = static_cast<int32_t>(tintSpan_);
        WriteIntMatrix(".\\data\\darkpoly_info.csv", &span, 1, 1);
    }
    noisyMap_.SavePng(".\\data\\rej2_noisy.png");
    deviationMap_.SavePng(".\\data\\deviationmap.png");
    Camera->SaveImageBitmap(".\\data\\darkimage.png");
    Camera->SaveToFile(".\\data\\darkimage.zcf");
}

// Even calls only let a frame pass after the time has changed; odd calls store one and set the
// time for the next step. With a span of 12800, call 1 fills slot 0 and sets 200, and call 3 fills
// slot 1 and sets 300. The averaged frames are overwritten, which is possible only because
// Statistics() has already used them.
void ZCalcStdDev::SweepStep(const uint16_t* frame) {
    const uint32_t k = sweepStep_;
    const uint32_t t = static_cast<uint32_t>(SweepTime(k / 2 + 1));
    if (k % 2 == 1) {
        std::copy_n(frame, pixelCount_, frames_[k / 2].data());
        char name[64];
        std::snprintf(name, sizeof name, ".\\data\\step%u.csv", k / 2);
        Camera->SaveImageBitmap(name);
        status_ = "Recording Tint=" + std::to_string(t);
        Camera->SetIntegrationTime(t);
    }
    sweepStep_ = k + 1;
}

void ZCalcStdDev::Fit() {
    Camera->SetIntegrationTime(sweepIntegrationTime_);
    Remove(".\\data\\debug\\pixoverview.csv");
    // If the file cannot be opened no pixel is fitted, and the noise map is saved again as
    // Statistics() left it.
    FILE* out = std::fopen(MapPath(".\\data\\darkpoly.bin").c_str(), "wb");
    if (out) {
        std::vector<double> x(sweepSteps_), y(sweepSteps_), residuals(pixelCount_);
        for (uint32_t j = 0; j < sweepSteps_; ++j) x[j] = j;
        std::vector<double> coefficients(size_t(pixelCount_) * kPolynomialTerms);
        for (uint32_t py = 0; py < height_; ++py) {
            for (uint32_t px = 0; px < width_; ++px) {
                const size_t i = size_t(py) * width_ + px;
                for (uint32_t j = 0; j < sweepSteps_; ++j) y[j] = frames_[j][i];
                const ZPolyFit fit = FitPolynomial(x.data(), y.data(), sweepSteps_);
                residuals[i] = fit.ResidualNorm;
                // Pixels lie row by row with their six terms together, 48 bytes a pixel.
                // ReadDarkPolynomials() accepts a file only at exactly its expected size, so a
                // change of the term count makes older files unreadable.
                std::copy_n(fit.Coefficients, kPolynomialTerms, coefficients.data() + i * kPolynomialTerms);
            }
            char text[64];
            std::snprintf(text, sizeof text, "Fitting polynomial at (%u,%u)", width_ ? width_ - 1 : 0, py);
            status_ = text;
        }
        // Little-endian IEEE doubles, as this machine stores them.
        std::fwrite(coefficients.data(), sizeof(double), coefficients.size(), out);
        std::fclose(out);
        const double median = MedianOfReals(pixelCount_, residuals.data());
        // A pixel fitted clearly worse than the typical one turns grey, whatever colour the
        // statistics gave it. The limit is relative: a median residual of 10 rejects above 12.
        for (uint32_t i = 0; i < pixelCount_; ++i)
            if (residuals[i] > 1.2 * median) noisyMap_.Set(i, kMapGrey);
    }
    noisyMap_.SavePng(".\\data\\rej2_noisy.png");
}

}  // namespace zcam
