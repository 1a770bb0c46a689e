#include "core/heap_policy.hpp"

#include <cstdlib>  // defines __GLIBC__ with the C library' own headers

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qivo {

void return_large_blocks_when_freed() {
#if defined(__GLIBC__)
    // A fixed threshold also turns off the library's own adjustment of it.
    (void)::mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
}

}  // namespace qivo
