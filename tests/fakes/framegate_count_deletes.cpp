// Built into a variant of the virtual camera's library whose own delete is
// renamed fgDeleteCameraCounted: the exported fgDeleteCamera counts its calls
// and forwards them, and fgDeleteCount tells the count.
#include <atomic>

#include "framegate/framegate.h"

#undef fgDeleteCamera

namespace {
std::atomic<int> g_deletes{0};
}

extern "C" FRAMEGATE_API void fgDeleteCamera(void* camera) {
    ++g_deletes;
    fgDeleteCameraCounted(camera);
}

extern "C" FRAMEGATE_API int fgDeleteCount() { return g_deletes.load(); }
