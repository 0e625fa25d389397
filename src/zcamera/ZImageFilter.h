// The filter objects' side of the chain: the operations every built-in
// filter class offers, and the one dispatcher registered as their callback
// with the object as user data.
#pragma once

#include <cstdint>
#include <string>

#include "zcamera.h"

namespace zcam {

// Names and status texts are handed over in buffers of this size.
constexpr size_t kFilterTextSize = 256;

// Copies text into such a buffer: at most kFilterTextSize - 1 characters and
// the terminator.
void CopyFilterText(const std::string& text, char* out);

class ZImgFilterObject {
public:
    virtual ~ZImgFilterObject() = default;
    // Writes at most kFilterTextSize characters with the terminator.
    virtual void GetStatusText(char* text) { *text = '\0'; }
    virtual void Reinitialise() {}
    virtual bool IsLevelOk() { return false; }
    virtual uint32_t GetStatistic(intptr_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual uint32_t Message(uint32_t, intptr_t) { return ZC_ERR_NOT_SUPPORTED; }
    virtual void Initialise() {}
    virtual uint32_t Process() { return 0; }

    ZCamera* Camera = nullptr;
    std::string Name;
};

uint32_t ImageFilterDispatch(ZCamera* camera, intptr_t object, uint32_t message, intptr_t parameter);

}  // namespace zcam
