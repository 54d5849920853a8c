#include "platform/foundation/HeapMemory.h"

#include <malloc.h>

namespace kestrine::platform::heap {

void keepLargeBlocksApart()
{
    // A fixed threshold also turns off glibc's raising of it.
    mallopt(M_MMAP_THRESHOLD, 2 * 1024 * 1024);
}

void returnFreedMemory()
{
    malloc_trim(0);
}

} // namespace kestrine::platform::heap
