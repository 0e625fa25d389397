/*
 * Turns the chain's messages into calls on a filter object, whose address travels as the
 * callback's user value. ImageFilterDispatch deals with a null object and with exceptions,
 * Dispatch picks the method by message number, and CopyFilterText bounds a text going out. FltAdd
 * has to come first and FltRemove last, since the latter deletes the object.
 */
#include "zcamera/ZImageFilter.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace zcam {

void CopyFilterText(const std::string& text, char* out) {
    const size_t n = std::min(text.size(), kFilterTextSize - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

namespace {

uint32_t Dispatch(ZCamera* camera, ZImgFilterObject* object, uint32_t message, intptr_t parameter) {
    switch (message) {
        case FltAdd:
            // Set first, so that Initialise can already use the camera.
            object->Camera = camera;
            object->Initialise();
            return 0;
        case FltRemove:
            // ZFilterChain::Finish clears the callback before it sends this, so no later message
            // of the chain reaches the freed object.
            delete object;
            return 0;
        case FltProcess:
            return object->Process();
        case FltGetName:
            // bounded: the caller's buffer holds kFilterTextSize characters
            if (parameter) CopyFilterText(object->Name, reinterpret_cast<char*>(parameter));
            return 0;
        case FltGetStatus:
            if (parameter) {
                // One byte over the limit and zeroed: a text of 256 characters is cut to 255 by
                // the terminator set at index 255.
                char text[kFilterTextSize + 1] = {};
                object->GetStatusText(text);
                text[kFilterTextSize - 1] = '\0';
                std::memcpy(reinterpret_cast<char*>(parameter), text, std::strlen(text) + 1);
            }
            return 0;
        case FltGeometryChanged:
            object->Reinitialise();
            return 0;
        case FltIsLevelOk:
            return object->IsLevelOk() ? 1 : 0;
        case FltGetStatistic:
            return object->GetStatistic(parameter);
        default:
            return object->Message(message, parameter);
    }
}

}  // namespace

uint32_t ImageFilterDispatch(ZCamera* camera, intptr_t user, uint32_t message, intptr_t parameter) {
    auto* object = reinterpret_cast<ZImgFilterObject*>(user);
    // A null object has nothing to delete, so its removal counts as done, while other messages
    // fail.
    if (!object) return message == FltRemove ? 0 : uint32_t{ZC_ERR_FAILED};
    // A filter short of memory fails its message; nothing leaves the chain's call.
    try {
        return Dispatch(camera, object, message, parameter);
    } catch (const std::exception&) {
        return ZC_ERR_FAILED;
    }
}

}  // namespace zcam
