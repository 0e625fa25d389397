#include "ZImgFilterCls.h"

namespace zcam {

uint32_t QueueFilterObject(ZCamera* camera, std::unique_ptr<ZImgFilterCls> filter) {
    if (!camera || !filter) return 0;
    const int32_t id = camera->AddImageFilter(ImageFilterDispatch, reinterpret_cast<intptr_t>(filter.get()));
    filter.release();  // the chain owns it now
    return static_cast<uint32_t>(id);
}

}  // namespace zcam
