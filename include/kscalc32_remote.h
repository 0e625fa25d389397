// kscalc32: texts of the remote profile queries. Each export writes values
// as comma-separated decimals ending in a line feed into one of the
// library's text buffers; calcHandler 18 then copies the buffer a query
// names into the reply. Every export returns 1 when it wrote its texts and
// 0 when its arguments point outside the image or its buffers (nothing is
// written then). Texts longer than a buffer are cut at the last whole value.
#pragma once

#include "ks_types.h"

// Row y (width values) into the horizontal image text and column x (height
// values) into the vertical one. dims = {width, height}, point = {x, y}.
KS_EXPORT int32_t calcImageProfRS232(const char* unused, const uint16_t* pixels, const int16_t* dims, int16_t stride,
                                     const int16_t* point);

// n values from pixel index row * n into the horizontal image text (the
// program passes the stride as n). dims = {width, height}; the row must lie
// in 0..height - 1.
KS_EXPORT int32_t calcImageRowRS232(const char* unused, const uint16_t* pixels, const int16_t* dims, int16_t n,
                                    int16_t row);

// As calcImageProfRS232 inside the rectangle {left, top, right, bottom}
// (right and bottom excluded): "0" for each column left of it (row y) and
// each row above it (column x), then the values inside.
KS_EXPORT int32_t calcInclusionImageProfRS232(const char* unused, const uint16_t* pixels, const int16_t* rect,
                                              int16_t stride, const int16_t* point);

// counts = {nx, ny}: nx X values into the horizontal profile text, ny Y
// values into the vertical one.
KS_EXPORT int32_t calcProfRS232(const char* unused, const uint16_t* xValues, const uint16_t* yValues,
                                const int16_t* counts, int16_t unused2);
