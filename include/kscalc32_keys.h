// The keys of the calculation groups and items of kscalc32: group number *
// 256 for a group, plus the item number for an item (MakeCalcKey). An item
// is named as its settings section is; the two profile items of the
// Gaussian fit, which have no section, by what they hold.
//
// The library, the program and its remote commands name calculations by
// these keys; a key is written here once.
#pragma once

#include <cstdint>

namespace CalcKeys {

// Groups.
constexpr int16_t BaseGroup = 256;
constexpr int16_t PowerGroup = 512;
constexpr int16_t DiametersGroup = 1024;
constexpr int16_t DivergenceGroup = 1280;
constexpr int16_t ProfileDiametersGroup = 1536;
constexpr int16_t EllipticityGroup = 1792;
constexpr int16_t GaussFitGroup = 2048;
constexpr int16_t PeakToAvgGroup = 2304;
constexpr int16_t AperUniformityGroup = 2560;
constexpr int16_t ImgUniformityGroup = 2816;
constexpr int16_t FlatTopGroup = 3072;

// Group 1: positions and the peak.
constexpr int16_t PeakLocation = 257;
constexpr int16_t Centroid = 258;
constexpr int16_t PeakValue = 259;

// Group 2: power.
constexpr int16_t RelativePower = 513;
constexpr int16_t EffectiveArea = 514;
constexpr int16_t PeakPwrDensity = 515;

// Groups 4, 5 and 6: diameters.
constexpr int16_t DiamPeak = 1025;
constexpr int16_t DiamPower = 1026;
constexpr int16_t DSigmaWidth = 1027;
constexpr int16_t DSigmaDiam = 1028;
constexpr int16_t DiamDiverg = 1281;
constexpr int16_t DiamKnife = 1537;
constexpr int16_t DiamSlit = 1538;
constexpr int16_t DiamAspect = 1539;

// Group 7: ellipticity.
constexpr int16_t ElliptAxes = 1793;
constexpr int16_t ElliptAngle = 1794;
constexpr int16_t ElliptCircularity = 1795;

// Group 8: Gaussian fit; the two profiles are hidden items.
constexpr int16_t GaussProfileX = 2049;
constexpr int16_t GaussProfileY = 2050;
constexpr int16_t GaussCoef = 2051;
constexpr int16_t GaussCentroid = 2052;
constexpr int16_t GaussPeak = 2053;
constexpr int16_t GaussDiameter = 2054;
constexpr int16_t GaussRoughness = 2055;

// Groups 9, 10 and 11: uniformity.
constexpr int16_t PeakToAvg = 2305;
constexpr int16_t AperUniformity = 2561;
constexpr int16_t AperSigma = 2562;
constexpr int16_t AperPower = 2563;
constexpr int16_t ImgUniformity = 2817;

// Group 12: flat top.
constexpr int16_t FlatTopBeamUniformity = 3073;
constexpr int16_t FlatTopPlateauUniformity = 3074;
constexpr int16_t FlatTopFlatnessFactor = 3075;
constexpr int16_t FlatTopEdgeSteepness = 3076;
constexpr int16_t FlatTopIrradiationArea = 3077;
constexpr int16_t FlatTopAveragePowerDensity = 3078;

}  // namespace CalcKeys
