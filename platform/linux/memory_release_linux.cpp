// glibc keeps freed memory in each thread's arena; malloc_trim(0) trims every arena.
#include <malloc.h>

#include "platform/memory_release.h"

void release_free_memory() {
    malloc_trim(0);
}
