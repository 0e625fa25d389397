/*
 * Turns the camera library's status codes into operator messages and sizes the buffers that frames
 * are transferred into. A status is looked up in one table that decides its text, help context and
 * support suffix, and reporting it may also stop the capture. GetCaptureGeometry reads the current
 * resolution and window, ImageBufferSize derives a stride and row count from them, and
 * AllocImageBuffer uses both to keep a transfer record's buffer matched to the geometry. The
 * camera information text and the shutter commands are thin layers over library queries.
 */
#include "capture/FrameGrabber.h"

#include "capture/Capture.h"
#include "capture/CaptureLinks.h"
#include "core/Brixel.h"
#include "core/Globals.h"
#include "core/GlobalsWindows.h"
#include "core/Ports.h"
#include "core/StatusMessages.h"
#include "ksview32.h"

namespace FrameGrabber {

int16_t gnInvertY = 0;

namespace {

constexpr const char* kPressHelp = "\rPress Help to learn how to correct this problem.";
constexpr const char* kSupportSuffix =
    "\r\rIf this error is displayed, please contact Customer Support and\r"
    "explain how this error occurred so that we may fix this problem.";
constexpr const char* kNotCompatible = "Camera Error: The camera detected is not compatible with this application.";
// The help page of the camera errors that have one.
constexpr const char* kCameraErrorsTopic = "Camera_Errors.htm";
// The message box's Help button.
constexpr int kHelpButton = 16384;

// HelpContext 0 means that the message box gets no Help button; Support marks the messages that
// end with the customer support suffix.
struct MessageRow {
    int16_t Status;
    const char* Text;
    int HelpContext;
    bool Support;
};

const MessageRow kMessages[] = {
    {1, "IO Port Error: Could not find the frame grabber.", 355, false},
    {2, "Memory Error: Conflict with frame grabber memory.", 356, false},
    {3, "Frame grabber feature is not supported", 0, true},
    {4, "Internal Error: Invalid Window handle.", 0, true},
    {5, "Internal Error: Data for Param1 is Invalid.", 0, true},
    {6, "Internal Error: Data for Param2 is Invalid.", 0, true},
    {7,
     "Video signal not present.\r"
     "Check that camera is connected with the Video IN cable "
     "and that the camera is receiving power. Check that the Setup\\Camera"
     "Video Connector selection matches the video connector label.",
     376, false},
    {8, "Wrong frame grabber driver version.", 0, true},
    {9, "Could not load frame grabber driver.", 0, true},
    {10, "Frame grabber operation aborted due to keypress, mouse click or Windows requesting control.", 377, false},
    {11, "Frame grabber timed out waiting for trigger.", 377, false},
    {12, "Frame grabber has a problem with on-board code.", 0, true},
    {13, "IO Port Error: Could not find the frame grabber.", 355, false},
    {16, "Warning: an error occured reading a camera initialization file.", 0, true},
    {17, kNotCompatible, 0, false},
    {18, " Your Zentacam needs calibration; please contact Marquell Customer Support.", 0, false},
    {19, "A camera function failed. The camera has been disabled.", 0, false},
};

const MessageRow* FindRow(int16_t status) {
    for (const auto& row : kMessages)
        if (row.Status == status) return &row;
    return nullptr;
}

// Status 17 always stops; a status without a message of its own stops a
// running capture.
void StopAfter(int16_t status) {
    // A status with a row of its own other than 17 leaves the capture state alone; after 11, the
    // trigger timeout, capture can go on.
    if (status == FG_UNSUPPORTED_MODEL ||
        (!FindRow(status) && Capture::gnCaptureState != Capture::Stop))
        Capture::SetCaptureState(Capture::Stop);
}

// The capture loops poll as long as they get FG_NOT_READY, so it is an ordinary answer and must
// not raise a box.
bool Silent(int16_t status) { return status == 0 || status == FG_NOT_READY || status == 99; }

}  // namespace

// Has no side effects. Status 1 gives its text plus the help line and context 355, status 3 gives
// its text plus the support suffix, and status 15, which has no row, gives the not-compatible text
// alone.
GrabberMessage MessageOfStatus(int16_t status, bool withSupport) {
    GrabberMessage m;
    if (Silent(status)) return m;
    const MessageRow* row = FindRow(status);
    m.Shown = true;
    m.Text = row ? row->Text : kNotCompatible;
    m.HelpContext = row ? row->HelpContext : 0;
    // Having a help context is not enough for this line: 7 and 10 have one and do not get it.
    if (status == 1 || status == 2 || status == 11 || status == 13) m.Text += kPressHelp;
    if (row && row->Support && withSupport) m.Text += kSupportSuffix;
    return m;
}

void ShowFrameGrabberError(int16_t status) {
    if (Silent(status)) return;
    const GrabberMessage m = MessageOfStatus(status);
    StopAfter(status);
    // While a camera start error is recorded only the box is held back; StopAfter has already run,
    // so the capture state is right either way.
    if (Brixel::gnCameraStartError != 0) return;
    int style = Ports::vbInformation;
    std::string help;
    // The context number only decides whether there is a Help button; the page opened is the same
    // for each of these statuses.
    if (m.HelpContext != 0) {
        style |= kHelpButton;
        help = kCameraErrorsTopic;
    }
    Ports::MsgBox(m.Text, style, "USB Camera Error", help);
}

void ShowFrameGrabberError(int16_t status, std::string& text) {
    if (Silent(status)) return;
    // The text is appended even while a camera start error is recorded, but then without the
    // support suffix.
    const GrabberMessage m = MessageOfStatus(status, Brixel::gnCameraStartError == 0);
    StopAfter(status);
    text += m.Text;
}

int16_t GetCaptureGeometry(CaptureRoi& roi) {
    int16_t resolution = 1;
    const int16_t r = int16_t(fgConfig(FGM_RESOLUTION, FG_GET, &resolution));
    if (r != 0) {
        ShowFrameGrabberError(r);
        resolution = 1;
    }
    roi.RecordSize = int32_t(sizeof(CaptureRoi));
    // The window query reads the size and resolution from the record, so both are set before it. A
    // failed resolution query has been reported by now and counts as resolution 1.
    roi.Resolution = uint16_t(resolution);
    const int16_t s = int16_t(fgConfig(FGM_ROI_CONFIG, FG_GET, &roi));
    if (s != 0) {
        ShowFrameGrabberError(s);
        // Window and full size are both replaced, so ImageBufferSize gives 640 x 512 whichever of
        // the two FullArray selects.
        roi.WinWidth = roi.FullWidth = 640;
        roi.WinHeight = roi.FullHeight = 512;
    }
    gnInvertY = int16_t(roi.FlipY);
    return s;
}

void ImageBufferSize(const CaptureRoi& roi, int32_t& stride, int32_t& height) {
    // A width of 642 gives a stride of 644, so a row may end in up to three samples that are not
    // part of the image.
    stride = Globals::AlignUp(roi.FullArray ? roi.FullWidth : roi.WinWidth, 4);
    height = roi.FullArray ? roi.FullHeight : roi.WinHeight;
}

int16_t AllocImageBuffer(FrameTransfer& transfer, CaptureRoi& roi) {
    GetCaptureGeometry(roi);
    Capture::Links().SetStatusPanel(StatusBar::Resolution, double(roi.Resolution));
    int32_t stride = 0, height = 0;
    ImageBufferSize(roi, stride, height);
    // Counted in samples, not bytes: 640 x 512 gives 327680. A negative stride or height counts as
    // 0 rather than wrapping to a huge unsigned size.
    const uint32_t needed = uint32_t(stride > 0 ? stride : 0) * uint32_t(height > 0 ? height : 0);

    // The buffer is replaced only when the size differs, so with an unchanged geometry the
    // pointers that image records copied from it stay valid.
    if (transfer.Buffer && transfer.Capacity != needed) {
        const int16_t v = int16_t(ZerudeHandler(gnVM_VBUFF_FREE, reinterpret_cast<intptr_t>(&transfer.Buffer), 0, 0));
        if (v == 0) {
            transfer.Buffer = nullptr;
            transfer.Capacity = 0;
        } else {
            Globals::ShowViewError(v);
        }
    }
    if (!transfer.Buffer) {
        // The library is given the row length in bytes, two per sample: a stride of 640 asks for
        // 1280 bytes by 512 rows.
        const int16_t v = int16_t(ZerudeHandler(gnVM_VBUFF_ALLOC, reinterpret_cast<intptr_t>(&transfer.Buffer),
                                                intptr_t(stride) * 2, height));
        if (v == 0)
            transfer.Capacity = needed;
        else
            Globals::ShowViewError(v);
    }
    // Runs for a kept buffer too, so the previous frame does not linger in it. The result is the
    // status of this clear; display library errors are shown above but not returned.
    const int16_t s = int16_t(fgXfr(FGM_XFR_CLEAR, FG_GET, &transfer));
    if (s != 0) ShowFrameGrabberError(s);
    return s;
}

std::string GetCameraInfoText() {
    BoardInfo info{};
    const int16_t b = int16_t(fgInit(FGM_BOARD_INFO, FG_GET, &info));
    // Without board information there is nothing to list, so the text then holds the error alone.
    if (b != 0) {
        std::string text = "USB Camera Error:\r\n";
        ShowFrameGrabberError(b, text);
        return text;
    }
    std::string formats = "Video Formats:";
    const struct {
        uint32_t Standard;
        const char* Name;
    } standards[] = {{kFgVideoRs170, " RS-170"}, {kFgVideoCcir, " CCIR"}, {kFgVideoDigital, " Digital"}};
    for (const auto& s : standards) {
        // The query gets the address of a copy, and a standard is listed when the library answers
        // 0 for it.
        uint32_t word = s.Standard;
        if (fgInit(FGM_VIDEO_STANDARD, FG_QUERY, &word) == 0) formats += std::string("\t") + s.Name + "\r\n";
    }
    // Zeroed first, so after a failed geometry query the figures below read 0.
    FrameGeometry g{};
    const int16_t gs = int16_t(fgConfig(FGM_GEOMETRY, FG_GET, &g));
    if (gs != 0) ShowFrameGrabberError(gs);

    const std::string eol = "\r\n";
    std::string text = Globals::BytesToString(info.BoardName) + ":\t" + Globals::BytesToString(info.BoardVersion) + eol;
    text += "Driver Version: \t" + Globals::BytesToString(info.DriverVersion) + eol;
    text += "Resolution:\t" + std::to_string(g.Resolution) + eol;
    text += "Max Images:\t" + std::to_string(g.BufferCount) + eol;
    text += "Data Size: \t" + std::to_string(g.Width) + "x" + std::to_string(g.Height) + eol;
    text += "Memory Pitch:\t" + std::to_string(info.Width) + eol;
    return text + formats;
}

// Only asks, with FG_QUERY; the 0 passed along is not set as a shutter value.
bool HasShutterControl() {
    int32_t zero = 0;
    return fgTiming(FGM_SHUTTER, FG_QUERY, &zero) == 0;
}

int16_t GetShutter(void* shutter) { return int16_t(fgTiming(FGM_SHUTTER, FG_GET, shutter)); }

int16_t SetShutter(void* shutter) { return int16_t(fgTiming(FGM_SHUTTER, FG_SET, shutter)); }

}  // namespace FrameGrabber
