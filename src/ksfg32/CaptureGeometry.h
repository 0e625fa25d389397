// Frame geometry of the video standards, the capture window record of each
// resolution (half, full, frame), the current resolution and the field
// select of the parity gate.
#pragma once

#include <array>
#include <cstdint>

#include "ksfg32/Acquisition.h"
#include "ksfg32.h"

namespace ksfg {

struct GeometryRow {
    int32_t Width = 0;
    int32_t Height = 0;
};

enum GeometryTable : int { kTableRs170 = 0, kTableCcir = 1, kTableDigital = 2 };

class CaptureGeometry {
public:
    static constexpr int32_t kNone = -1;

    // Geometry row of a resolution index: 0 → 0, 1 → 1, 2 → 3.
    static int RowOfResolution(int resolution) { return resolution == 2 ? 3 : resolution; }
    // The table of a video standard word (bits 12-15).
    static GeometryTable TableOfStandard(uint32_t standard);

    GeometryRow Row(int row) const;
    GeometryRow CurrentRow() const { return Row(row_); }
    int CurrentRowIndex() const { return row_; }
    void SetRow(int row);
    GeometryTable Table() const { return table_; }
    void SelectTable(GeometryTable table) { table_ = table; }

    // Digital rows from the [Camera] section.
    std::array<GeometryRow, 4>& DigitalRows() { return digital_; }

    // Rebuilds the three records with their defaults (rows of the current
    // table, the limits and clamps of the analogue standards).
    void RebuildRoiDefaults();
    // Sizes of the table in force into the records; for the analogue
    // standards also the limits and window clamps.
    void ApplyTableToRecords();

    // Aligns and clamps a record in place; false when it is not valid
    // (size not 36, a step not positive).
    static bool ValidateRoi(CaptureRoi& roi);
    // Stores a valid record of its resolution and propagates its window;
    // `cameraFlipY` is the camera's FlipY before the call. Returns the FlipY
    // the camera takes.
    int32_t StoreRoi(const CaptureRoi& roi, int32_t cameraFlipY);
    CaptureRoi& Roi(int resolution) { return roi_[size_t(resolution)]; }
    const CaptureRoi& Roi(int resolution) const { return roi_[size_t(resolution)]; }
    // The record of the current resolution (full before any resolution).
    const CaptureRoi& CurrentRoi() const { return roi_[size_t(currentRoi_)]; }
    void SetCurrentRoi(int resolution) { currentRoi_ = resolution; }

    int32_t Resolution() const { return resolution_; }
    void SetResolution(int32_t resolution);
    int32_t FieldAlign() const { return fieldAlign_; }
    void SetFieldAlign(int32_t align) { fieldAlign_ = align; }
    void DeriveFieldSelect(uint32_t timingBits);
    int32_t FieldSelect() const { return parity_.FieldSelect.load(); }
    ParityInputs& Parity() { return parity_; }

private:
    std::array<GeometryRow, 4> digital_{};
    GeometryTable table_ = kTableDigital;
    int row_ = 1;
    std::array<CaptureRoi, 3> roi_{};
    int currentRoi_ = 1;
    int32_t resolution_ = kNone;
    int32_t fieldAlign_ = kNone;
    ParityInputs parity_;
};

}  // namespace ksfg
