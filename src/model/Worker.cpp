#include "model/Worker.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orv {

void giveBackFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace orv
