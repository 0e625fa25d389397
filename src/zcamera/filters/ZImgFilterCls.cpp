/*
 * Holds the parts of the filter base that need no template: copying the status under its lock,
 * bounding names and sizes, and passing a filter to the camera's chain.
 */
#include "zcamera/filters/ZImgFilterCls.h"

#include <algorithm>
#include <cstring>

namespace zcam {

void ZStatusText::CopyTo(char* text) const {
    std::lock_guard lock(lock_);
    CopyFilterText(text_, text);
}

std::string ZImgFilterCls::FileName(const ZC_FltFileRecord& record) {
    // The name may fill its array without a terminator; a negative length gives an empty name.
    const size_t limit = std::min<size_t>(record.Length > 0 ? size_t(record.Length) : 0, sizeof record.Name);
    return std::string(record.Name, strnlen(record.Name, limit));
}

size_t ZImgFilterCls::FrameRoom() const {
    return Camera ? size_t{Camera->GetMaxWidth()} * Camera->GetMaxHeight() : 0;
}

uint32_t ZImgFilterCls::MaxPixelValue() const {
    return Camera ? std::min<uint32_t>(Camera->GetMaxPixelValue(), 65535) : 65535;
}

uint32_t QueueFilterObject(ZCamera* camera, std::unique_ptr<ZImgFilterCls> filter) {
    if (!camera || !filter) return 0;
    // The pointer is released only after this call.
    const int32_t id = camera->AddImageFilter(ImageFilterDispatch, reinterpret_cast<intptr_t>(filter.get()));
    filter.release();  // the chain owns it now
    return static_cast<uint32_t>(id);
}

}  // namespace zcam
