// glibc: freed memory stays in each thread's arena until malloc_trim(0) trims them all. And after
// the first large buffer is freed, glibc raises its mmap threshold to that buffer's size (and its
// trim threshold to twice that), so that later frames come from a thread's heap, whose top is
// then never trimmed. Fixed thresholds keep every large buffer in a mapping of its own, returned
// to the system as soon as it is freed, and let the heaps shrink again.
#include <malloc.h>

#include "platform/memory_release.h"

namespace {
constexpr int LARGE_BUFFER_BYTES = 256 * 1024;
constexpr int TRIM_THRESHOLD_BYTES = 128 * 1024;  // glibc's own default
}  // namespace

void release_free_memory() {
    static const bool thresholds_fixed = mallopt(M_MMAP_THRESHOLD, LARGE_BUFFER_BYTES) == 1 &&
                                         mallopt(M_TRIM_THRESHOLD, TRIM_THRESHOLD_BYTES) == 1;
    (void)thresholds_fixed;
    malloc_trim(0);
}
