// The unit table's life: built with the selected units from a settings file,
// its factors recomputed from the current camera and image, and the selected
// units saved.
#pragma once

#include <cstdint>
#include <string>

namespace Setup {

// What the factors are computed from, as the camera and image records hold
// them (zero where nothing is known).
struct ConversionInputs {
    float ScaleFactor = 0.0f;  // S: magnification of the front-end optics
    float FocalLength = 0.0f;  // F: micrometres
    float PixelWidth = 0.0f;   // PX: micrometres
    float PixelHeight = 0.0f;  // PY: micrometres
    float PowerScalar = 0.0f;  // P: milliwatts per digital count
};

// The inputs of the current camera description and image record.
ConversionInputs CurrentConversionInputs();

// Fills the category captions and descriptions and every row of the unit
// table (names, ids, formats and factors) from the inputs.
void BuildUnitTable(const ConversionInputs& inputs);

// Builds the table from the current inputs, then selects the unit of every
// category from section [GlobalUnits] of the file. Returns 0.
int16_t LoadUnitSettings(const std::string& path);

// Recomputes the factors of every listed row from the current inputs (names,
// ids and formats stay), then refreshes the six selected units.
void UpdateConversionFactors();

// Writes the six [GlobalUnits] keys; 0 when every write succeeded, 1 when any
// failed (all six are attempted).
int16_t SaveUnitSettings(const std::string& path);

}  // namespace Setup
