// What start-up, the control loop and power-down call in the neighbouring
// subsystems of the program: the capture pipeline and sample buffer, the
// results and status bar, the view objects and the camera set-up. The core
// reaches them through one port; each subsystem provides its operations as
// it comes. The base class answers with the subsystems that are in place
// (the results, statistics, fault actions and status bar); for the others
// it is the program without them: capture states change, no frame is ever
// captured and the buffer is empty.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace Capture {

enum CaptureState : int16_t {
    Stop = 0,
    Run = 1,
    Live = 2,
    Burst = 3,
    CalcAll = 4,
    RunCalcsOff = 5,
    Exit = 6,
};

// Interval kinds of the acquisition settings.
enum IntervalKind : int16_t { Continuous = 0, TimeInterval = 1, PulseCount = 2, OnKey = 3, OneShot = 4 };

// The current capture state, tested by the control loop.
extern int16_t gnCaptureState;

}  // namespace Capture

namespace Camera {

// Index of the active camera, 0-based.
extern int16_t gnActiveCamera;

}  // namespace Camera

struct ImageRecord;

// The value of a status-bar message: none, a switch, a number or a text.
using StatusValue = std::variant<std::monostate, bool, double, std::string>;

class NeighbourLinks {
public:
    virtual ~NeighbourLinks() = default;

    // Capture pipeline and sample buffer.
    // Switches gnCaptureState with the state's entry actions; at least the
    // control loop's camera-check period goes back to 1.
    virtual void SetCaptureState(int16_t state);
    // One frame into the image record for Run, Burst and Run with
    // calculations off; 0 when a new frame is there.
    virtual int16_t CaptureImage() { return 14; }
    // One frame for Live; 0 when a new frame is there.
    virtual int16_t CaptureLiveFrame() { return 14; }
    virtual int16_t GetIntervalKind() { return Capture::Continuous; }
    // Frame tag of the last transferred frame.
    virtual int32_t FrameTag() { return 0; }
    // Stores the image record as the next sample (bit depth 16 first).
    virtual void StoreSample() {}
    virtual int16_t GetSampleCount() { return 0; }
    // Makes stored sample n current; n when shown, else 0.
    virtual int16_t ShowSample(int16_t /*n*/) { return 0; }
    // Sample number of the image record.
    virtual int16_t CurrentSampleNumber() { return 0; }
    virtual bool IsSampleFailed(int16_t /*n*/) { return false; }
    // Status of a camera-library call, shown to the operator.
    virtual void ShowFrameGrabberError(int16_t status);
    // The pipeline's steps of power-up (once the camera library has started,
    // and once the view window is open) and of power-down (before the
    // camera library closes).
    virtual void PowerUpPipeline() {}
    virtual void PowerUpBackground() {}
    virtual void PowerDownPipeline() {}
    // The beam mode flag of the capture settings, set and nothing else.
    virtual void SetCWFlag(bool /*cw*/) {}
    // Applies the beam mode the capture settings hold: units, results,
    // status bar and menus.
    virtual void ApplyCWMode() {}
    // Reads the acquisition settings again from the camera library; the
    // camera library's status.
    virtual int16_t ReadCaptureConfig() { return 0; }
    // What power-up shows of the capture settings: the CW/pulse source value,
    // the interval kind (both key-press kinds apart) and the operator's
    // background-map switch.
    virtual int16_t TriggerSource() { return 0; }
    virtual int16_t IntervalKindSetting() { return Capture::Continuous; }
    virtual bool IsBackgroundMapOn() { return false; }

    // Results, statistics and status bar: the analysis modules.
    virtual void ShowSampleResults();
    virtual void AccumulateStatistics();
    virtual void UpdatePolarStatistics();
    virtual bool IsStatsOn();
    virtual void ShowStatistics();
    virtual void RunFaultActions();
    // The results' profiles through the crosshair of the current image,
    // once the calculation library has prepared them.
    virtual void PrepareProfiles();
    virtual void SetStatusPanel(int16_t messageId, const StatusValue& value);

    // View objects.
    virtual bool IsProfileOn() { return false; }
    // The view with the current image record and the plot type the plot
    // settings and the capture state choose; the display library's status.
    virtual int16_t InitViewPlot() { return 0; }
    // The zoom back to 100 %, shown in the status bar; the display library's
    // status.
    virtual int16_t ResetZoom() { return 0; }
    // Sends the view records to the display library, in this order: the
    // crosshair, profile, reference profile, fit profile, aperture,
    // reference position, inclusion and plot settings.
    virtual void SendViewSettings() {}
    // The image record the control loop redraws; none without the capture
    // pipeline.
    virtual ImageRecord* CurrentImage() { return nullptr; }

    // Remote link.
    virtual bool InRemoteMode();
    virtual bool UsingTcpIp();
    // State of the TCP server socket: 0 closed, 2 listening, 7 connected, 9 error.
    virtual int16_t TcpServerState();

    // Camera set-up.
    // Power-up: the current camera record's defaults, then the camera
    // section of the settings file; once the camera library has started,
    // the record sent to it; and the camera set-up window shown modally
    // while the record still holds the built-in defaults.
    virtual void LoadCameraSettings() {}
    virtual void ApplyCameraSettings() {}
    virtual void ShowDefaultCameraSetup() {}
    // Makes camera n current (fgConfig 115 and what follows from it); n
    // becomes the camera really made current.
    virtual void SelectCamera(int16_t& n);
    // Refreshes the camera set-up window after a camera change.
    virtual void UpdateCameraSetup() {}
    // Run's camera-type guard: the camera record refreshed, then the check
    // of the sample buffer's camera type; true when capture may start.
    virtual bool CheckRunCameraType() { return true; }
};

// The services in use; the base class until one is installed.
NeighbourLinks& Neighbours();
void SetNeighbours(NeighbourLinks* services);
