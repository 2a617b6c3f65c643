// The C runtime's heap: _heapmin gives unused pages back. Large blocks were never kept.
#include <malloc.h>

#include "platform/memory_release.h"

void release_free_memory() {
    _heapmin();
}
