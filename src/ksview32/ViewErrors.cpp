/*
 * Turns a numeric status into message text and copies it into a caller's buffer. Codes 0 to 24
 * index a fixed table. Codes 101 to 104 go through a second lookup that prefers the pending code
 * of the virtual buffer table in the global state, so the text can depend on the last table
 * operation as well as on the code passed in. The pending code is only read here, so asking for a
 * text does not clear it.
 */
#include "ksview32/ViewErrors.h"

#include <algorithm>
#include <cstring>

#include "ksview32/ViewState.h"

namespace ksview {

namespace {

// The position is the status code, so a message inserted or removed in the middle shifts the text
// of every later code: entry 12, for example, is the undefined plot type. The size has to stay in
// step with the limit of 24 in ViewErrorMessage.
const char* const kViewMessages[25] = {
    "No Error.",
    "This version of ZERUDExx.DLL does not support that command. Try Installing latest software again.",
    "This version of ZERUDExx.DLL does not support that PLOT command. Try Installing latest software again.",
    "PROGRAMMING ERROR: Program attempted to use a View Window that had not been Opened. Call Technical Support.",
    "Program attempted to use an unallocated View Buffer. Try freeing up some RAM if memory is tight.",
    "PROGRAMMING ERROR: lParam1 is invalid. Call Technical Support.",
    "Program attempted to use Image buffer before it was defined. Try freeing up some RAM if memory is tight.",
    "Windows Clipboard is being controlled by another application. Try closing other applications.",
    "Problem allocating memory (Not enough free Global Memory). Try freeing up some RAM if memory is tight.",
    "PROGRAMMING ERROR: Invalid handle to window.",
    "Incompatible driver version. Try Installing latest software again.",
    "PROGRAMMING ERROR: This error code was undocumented at time software was written. Call Technical Support.",
    "An undefined plot type was requested. Try Installing latest software again.",
    "PROGRAMMING ERROR: A Virtual Buffer not yet defined for that handle.",
    "PROGRAMMING ERROR: Virtual Buffer # invalid must be 0-31. Call Technical Support.",
    "PROGRAMMING ERROR: Img structure is not valid. Call Technical Support.",
    "PROGRAMMING ERROR: Logical palette not defined yet! Call Technical Support.",
    "PROGRAMMING ERROR: Zoom settings must be set before calling this view function. Please Report this error to Marquell Technical Support.",
    "PROGRAMMING ERROR: Image Structure passed to VARIVOxx.DLL was NULL. Please Report this error to Marquell Technical Support.",
    "PROGRAMMING ERROR: Size of Profile is smaller than Image size. Please Report this error to Marquell Technical Support.",
    "Can't draw the Aperture because it intersects the edge of the view.",
    "Can't draw the Aperture because it's Center is outside the zoom/view area.",
    "Can't draw the Aperture because it's Size is larger that the zoom/view area.",
    "Can't draw the Circular aperture because the data says that it is an ellipse.",
    "This program requires at least a 256 color display driver. Please upgrade your display driver to display 256 colors or more.",
};

// The default text serves pending codes with no case of their own, such as the 105 that Allocate
// records when the kit fails for a reason other than a full table or lack of memory.
const char* BufferMessage(uint16_t code) {
    switch (code) {
        case kVBuffTableFull:
            return "Virtual Buffer Table Full. Please Report this error to Marquell technical support.";
        case kVBuffNoMemory:
            return "Unable to allocate memory for a virtual buffer. Program functionality may be compromised. Save your data and close this program. Free up more memory by closing other programs. Then re-run this program.";
        case kVBuffNotFound:
            return "An expected memory buffer could not be found. Please Report this error to Marquell technical support.";
        case kVBuffCountMismatch:
            return "The number of memory buffer's allocated does not equal the number of memory buffer's freedup. Restart Windows.";
        case kVBuffHeapError:
            return "PROGRAMMER ERROR: heapmin() reported an error while trying to return free memory to the system. Please Report this error to Marquell Technical Support.";
        default:
            return "Unknown Virtual Buffer allocation error. Please Report this error to Marquell Technical Support.";
    }
}

// Answers negative codes, 25 to 100 and everything above 104.
const char kUnknownViewError[] =
    "PROGRAMMING ERROR: Unknown View error. Please Report this error to Marquell Technical Support.";

}  // namespace

// With code 103 and pending 101 the result is the table-full text; with code 103 and pending 0 it
// is the not-found text. Code 105 is outside both ranges and gets the general unknown text, even
// though it can occur as a pending code.
const char* ViewErrorMessage(int32_t code, uint16_t pending) {
    if (code >= 0 && code <= 24) return kViewMessages[code];
    if (code >= kVBuffTableFull && code <= kVBuffCountMismatch) {
        // The text follows the pending buffer error; with none pending (a
        // later table operation succeeded) the code speaks for itself.
        return BufferMessage(pending != 0 ? pending : uint16_t(code));
    }
    return kUnknownViewError;
}

uint16_t viewErrorText(int32_t code, char* buffer, int32_t length) {
    // A null buffer or a length of 1 or less leaves the buffer untouched and still answers 0.
    if (!buffer || length <= 1) return kViewOk;
    const char* message = ViewErrorMessage(code, State().Buffers.Pending());
    // At most length - 1 characters are copied: a length of 10 takes the first 9 of a longer
    // message.
    const size_t n = std::min(size_t(length - 1), std::strlen(message));
    std::memcpy(buffer, message, n);
    return kViewOk;
}

}  // namespace ksview
