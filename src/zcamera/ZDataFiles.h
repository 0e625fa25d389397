// The library's text and raw data files and the small numeric helpers its
// filters share: matrices of numbers as ";"-separated text (rows end in a
// line feed; readers take CR LF as well), raw bytes, medians and the orders
// they sort by. Paths keep the library's form (".\data\x.csv").
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace zcam {

// Frame table: "%5.5ld;" inside a row, "%5.5ld\n" after every width-th value
// (the first value never ends a row). Closes the file.
void WriteFrameTable(FILE* file, const uint16_t* values, size_t count, uint32_t width);
// The same layout with "%10.10ld" or "%f"; nothing when the file cannot be
// made. The file is replaced whole.
void WriteIntMatrix(const char* path, const int32_t* values, size_t count, uint32_t width);
void WriteRealMatrix(const char* path, const double* values, size_t count, uint32_t width);
// The bytes as they are, replacing the file.
void WriteRawFile(const char* path, const void* data, size_t length);

// Reads count numbers, each followed by one separator character. Past the
// end of what the file holds, the last value read repeats (0 before any).
// false when the file cannot be opened.
bool ReadRealMatrix(const char* path, double* values, size_t count);
// The same from an open file, stored cut toward zero (values outside the
// type's range are clamped to it); both close the file and return true.
bool ReadIntMatrix(FILE* file, int32_t* values, size_t count);
bool ReadWordMatrix(FILE* file, uint16_t* values, size_t count);

// The largest value, or 0 for an empty series or one below 0 throughout.
double MaxOfReals(size_t count, const double* values);
// Medians of a sorted copy: the middle value, or the mean of the two middle
// ones (the 16-bit median cut to a whole number).
double MedianOfReals(size_t count, const double* values);
uint16_t MedianOfWords(size_t count, const uint16_t* values);
// Ascending orders (qsort style); reals closer than 0.00001 count as equal.
int CompareReals(const void* a, const void* b);
int CompareWords(const void* a, const void* b);

}  // namespace zcam
