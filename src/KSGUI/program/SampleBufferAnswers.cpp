// The analysis modules' view of the sample buffer: the program's own.
#include "analysis/AnalysisLinks.h"
#include "capture/Sample.h"

namespace Links {

// Each of these passes straight through to Sample, so the analysis modules and the capture side
// work on one buffer and nothing is cached here. The sample number n is not range checked at this
// level.
int16_t AnalysisLinks::GetSampleCount() { return Sample::GetSampleCount(); }
// The caller's record goes on by reference and the buffer's return code comes back unaltered.
int16_t AnalysisLinks::GetSampleRecord(int16_t n, SampleRecord& out) { return Sample::GetSampleRecord(n, out); }
bool AnalysisLinks::HasSampleImage(int16_t n) { return Sample::HasSampleImage(n); }
bool AnalysisLinks::IsSampleFailed(int16_t n) { return Sample::IsSampleFailed(n); }
void AnalysisLinks::SetSampleFailed(int16_t n, bool failed) { Sample::SetSampleFailed(n, failed); }
bool AnalysisLinks::IsSampleSaved(int16_t n) { return Sample::IsSampleSaved(n); }
void AnalysisLinks::SetSampleSaved(int16_t n, bool saved) { Sample::SetSampleSaved(n, saved); }
void AnalysisLinks::SetSampleAnalysed(int16_t n, bool analysed) { Sample::SetSampleAnalysed(n, analysed); }
void AnalysisLinks::DiscardNewestSample() { Sample::DiscardNewestSample(); }
std::string AnalysisLinks::GetBufferLimitText() { return Sample::GetBufferLimitText(); }
// Looks up by 32-bit frame tag, not by the 16-bit sample number the calls above take.
bool AnalysisLinks::ImageExists(int32_t frameTag) { return Sample::ImageExists(frameTag); }

}  // namespace Links
