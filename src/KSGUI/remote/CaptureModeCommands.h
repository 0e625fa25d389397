// The sample and capture-mode commands (SAMPLE, CMODE) and the commands
// that empty the sample buffer (CLIB) and save a picture of the main window
// (FLSS). What they use of the program goes through CaptureModeLinks;
// the program's answers call the capture pipeline and the main window,
// tests put in their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Remote {

// A picture of a window: rows from the top, three bytes (red, green, blue)
// a pixel.
struct WindowPicture {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Rgb;
};

class CaptureModeLinks {
public:
    virtual ~CaptureModeLinks() = default;
    virtual int16_t CaptureState();
    // Stores the new state, then switches the capture state machine to it.
    virtual void SetCaptureState(int16_t state);
    virtual int16_t GetCurrentSample();
    virtual int16_t GetBufferSize();
    // One step: 2 previous, 3 next.
    virtual void NavigateSample(int16_t direction);
    virtual int16_t SetCurrentSample(int16_t n);
    virtual void ClearAllSamples();
    // The whole main window; false when there is none to take.
    virtual bool MainWindowPicture(WindowPicture& picture);
    // Where the host's file names are placed (ends in "/").
    virtual std::string RemoteFilesFolder();
};

CaptureModeLinks& CaptureModeProgram();
// null restores the program's answers.
void SetCaptureModeLinks(CaptureModeLinks* services);

// The wx main window hands in how its picture is taken.
using WindowPictureSource = bool (*)(WindowPicture& picture);
void SetWindowPictureSource(WindowPictureSource source);

// The picture as a Windows bitmap file: 24 bits a pixel, rows from the
// bottom, each padded to 4 bytes.
std::string BitmapFileBytes(const WindowPicture& picture);

}  // namespace Remote
