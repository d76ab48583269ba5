#include "model/Worker.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orv {

QThreadPool& largeDecodeThread()
{
    static QThreadPool* pool = [] {
        auto* one = new QThreadPool; // lives as long as the process, like the common pool
        one->setMaxThreadCount(1);
        one->setExpiryTimeout(-1); // kept, and with it its memory pool, from one decode to the next
        return one;
    }();
    return *pool;
}

void giveBackFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace orv
