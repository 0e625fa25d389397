// What the pins tell the stream class and how a client's format is agreed:
// the pin descriptions, data intersection and the format given at open.
#pragma once

#include <cstdint>

#include "mqcam1/DeviceContext.h"
#include "StreamClass.h"

namespace mqcam1 {

// SRB_GET_STREAM_INFO.
NTSTATUS GetStreamInfo(DeviceContext* context, streamclass::HW_STREAM_REQUEST_BLOCK* srb);

// SRB_GET_DATA_INTERSECTION; the answer's size goes to the SRB's
// ActualBytesTransferred.
NTSTATUS GetDataIntersection(DeviceContext* context, streamclass::HW_STREAM_REQUEST_BLOCK* srb);

// The format given at open matches one of the pin's ranges and the camera
// took its mode.
bool AcceptOpenFormat(DeviceContext* context, const streamclass::KSDATAFORMAT* format, uint32_t pin);

// At the first open, after the stored settings are loaded: the stored
// window, binning and rate of each pin are programmed into its range of the
// stored bits per pixel, which moves to the front.
NTSTATUS ApplyDefaultFormats(DeviceContext* context);

// The camera lost its state: the video format in front is programmed again.
NTSTATUS ReinstallVideoFormat(DeviceContext* context);

}  // namespace mqcam1
