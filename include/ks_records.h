// Records that cross from the program to the libraries by address: the image
// record, the profile lines and records, the frame-transfer descriptor and
// the view settings records. Field order and widths are binding; fields are
// naturally aligned. Pointers are native (64-bit), so records that hold a
// pointer are larger than their 32-bit originals; pointer-free records keep
// their byte size and are checked below.
#pragma once

#include "ks_types.h"



struct CrosshairSpec;
struct ApertureSpec;
struct RefPointSpec;
struct PolarSummary;

// A line through the crosshair, in micrometres of image position.
struct ProfileLine {
    float Slope;      // -tan(angle)
    float Intercept;  // y at x = 0
    float StartX;
    float StartY;
    float EndX;
    float EndY;
};

// An intensity profile along a ProfileLine.
struct ProfileRecord {
    int16_t Reserved0;
    int16_t Count;   // Width (horizontal) or Height (vertical)
    int16_t Kind;    // 1 horizontal, 2 vertical
    int16_t Reserved1;
    int16_t PosX;    // crosshair column in pixels
    int16_t PosY;    // crosshair row in pixels
    float Angle;     // crosshair angle, degrees
    uint16_t* Values;
    int16_t* Positions;
};

// The program's description of one image, read and written by kscalc32,
// ksview32 and ksimg32 during a call.
struct ImageRecord {
    int32_t FrameTag;
    int32_t BufferSamples;
    int16_t Width;
    int16_t Height;
    float SizeX;
    float SizeY;
    int16_t Stride;
    int16_t SampleNumber;
    int16_t CameraIndex;
    int16_t Reserved0;
    int32_t CameraType;
    int32_t BitsPerPixel;
    int16_t InclusionX0;
    int16_t InclusionY0;
    int16_t InclusionX1;
    int16_t InclusionY1;
    float PixelWidth;
    float PixelHeight;
    float AspectRatio;
    float FocalLength;
    float ScaleFactor;
    uint8_t Reserved1[12];
    int16_t OriginX;
    int16_t OriginY;
    Bool16 CWPower;
    Bool16 Recalibrate;
    float PowerCal;
    float PowerPerCount;
    uint8_t Reserved2[48];
    char Text[256];
    char Date[16];
    char Time[16];
    uint16_t* Pixels;
    float CentroidX;
    float CentroidY;
    float PeakX;
    float PeakY;
    int32_t RoiPixelCount;
    float TotalCounts;
    int32_t PeakValue;
    int32_t MinLevel;
    int32_t MaxLevel;
    int32_t MeanLevel;
    CrosshairSpec* Crosshair;
    ApertureSpec* Aperture;
    RefPointSpec* RefPoint;
    uint32_t* Histogram;
    uint32_t* ColumnSums;
    uint32_t* RowSums;
    ProfileLine HorzLine;
    ProfileLine VertLine;
    ProfileRecord HorzProfile;
    ProfileRecord VertProfile;
    PolarSummary* PolarStats;
};

// Describes the program's pixel buffer to the camera library (fgXfr).
struct FrameTransfer {
    uint16_t* Buffer;
    uint32_t Capacity;  // in 16-bit samples
    int32_t Reserved0;
    int32_t Reserved1;
    int32_t FrameTag;   // 0 in a "set" transfer asks for a new tag; row number in row transfers
};

// Polar statistics of the results, drawn by the centroid scatter plot.
struct PolarSummary {
    float MeanX;
    float MeanY;
    float MaxRadiusFromMean;
    uint8_t Reserved0[4];
    float CenterX;
    float CenterY;
    float MaxRadiusFromCenter;
    uint8_t Reserved1[4];
    int16_t Count;
    int16_t Reserved2;
};

struct PlotSpec {
    Bool16 On;
    int16_t Type;          // 0 Contour, 1 3D, 2 Polar, 3 none, 4 plain image
    char Name[32];
    int16_t ColorScale;    // 0 Fixed, 1 Scale to Peak, 2 Low, 3 High
    int16_t ColorStyle;
    Bool16 ColorInvert;
    int16_t NumberOfLines;
    int16_t NumberOfColors;
    int16_t Phi;
    int16_t Theta;
    int16_t Type3D;        // "3DType": 0 Transparent, 1 Hidden, 2 Solid wire
    int16_t Rotate;
    int16_t PolarPoints;
    int16_t PolarCenter;
    int16_t Reserved0;
    float PolarUserX;
    float PolarUserY;
    int16_t PolarMeanColor;
    int16_t PolarCenterColor;
    int16_t PolarActiveColor;
    int16_t PolarPassColor;
    int16_t PolarFailColor;
    int16_t Reserved1;
};

struct ZoomSpec {
    int16_t ViewWidth;
    int16_t ViewHeight;
    int16_t Zoom;
    int16_t PanX;
    int16_t PanY;
    int16_t CenterX;
    int16_t CenterY;
    int16_t MinX;
    int16_t MinY;
    int16_t MaxX;
    int16_t MaxY;
    int16_t DrawRight;
    int16_t DrawBottom;
    int16_t Reserved0;
    float ScreenPerPosX;
    float ScreenPerPosY;
    float PixelPerPosX;
    float PixelPerPosY;
    float ScreenPerPixelX;
    float ScreenPerPixelY;
    int16_t FirstColumn;
    int16_t FirstRow;
    int16_t LastColumn;
    int16_t LastRow;
    int32_t PosLeft;
    int32_t PosTop;
    int32_t PosRight;
    int32_t PosBottom;
};

struct CrosshairSpec {
    Bool16 On;
    Bool16 Selected;
    int32_t Intensity;
    int16_t PosTrack;    // 0 user, 257 peak, 258 centroid
    int16_t AngleTrack;  // 0 user, 1794 ellipse orientation
    int16_t Color;
    int16_t LineStyle;
    int32_t Reserved0;
    float X;
    float Y;
    float Angle;
    float FixedPosX;
    float FixedPosY;
    float FixedAngle;
    char Name[32];
};

struct ProfileSpec {
    Bool16 On;
    int16_t Type;
    Bool16 AutoScale;
    int16_t CountX;
    int16_t CountY;
    int16_t Color;
    int16_t LineStyle;
    int16_t Reserved0;
    uint16_t* ValuesX;
    uint16_t* ValuesY;
    float Reserved1[4];
    char Name[32];
};

struct ApertureShape {
    Bool16 EqualSides;
    int16_t UnitId;
    int16_t LineStyle;
    int16_t Reserved0;
    float Width;
    float Height;
    float MinWidth;
    float MinHeight;
    float MaxWidth;
    float MaxHeight;
    float FixedWidth;
    float FixedHeight;
    char Name[32];
};

struct ApertureSpec {
    Bool16 On;
    Bool16 Selected;
    int16_t PosTrack;
    int16_t Color;
    int16_t Shape;  // 0 Circle, 1 Ellipse, 2 Square, 3 Rectangle
    int16_t Reserved0;
    float X;
    float Y;
    float Angle;
    ApertureShape ShapeBlock;
    char Name[32];
};

struct RefPointSpec {
    Bool16 On;
    Bool16 Selected;
    int16_t PosTrack;
    int16_t Color;
    float X;
    float Y;
    float FixedWidth;
    float FixedHeight;
    char Name[32];
};



static_assert(sizeof(ProfileLine) == 24);
static_assert(sizeof(PolarSummary) == 36);
static_assert(offsetof(PolarSummary, CenterX) == 16 && offsetof(PolarSummary, Count) == 32);
static_assert(offsetof(ImageRecord, InclusionX0) == 36);
static_assert(offsetof(ImageRecord, PixelWidth) == 44);
static_assert(offsetof(ImageRecord, ScaleFactor) == 60);
static_assert(offsetof(ImageRecord, Recalibrate) == 82);
static_assert(offsetof(ImageRecord, PowerPerCount) == 88);
static_assert(offsetof(ImageRecord, Text) == 140);
static_assert(offsetof(ImageRecord, Date) == 396 && offsetof(ImageRecord, Time) == 412);
static_assert(sizeof(CrosshairSpec) == 76);
static_assert(sizeof(ApertureShape) == 72);
static_assert(sizeof(ApertureSpec) == 128);
static_assert(sizeof(RefPointSpec) == 56);
static_assert(sizeof(PlotSpec) == 80);
static_assert(sizeof(ZoomSpec) == 76);
