#pragma once
// Whether code waited, told apart from a busy computer: the times the calling
// thread gave up its processor of its own (a sleep, a wait on a lock or a
// condition). Being put off the processor by others does not count.
#include <sys/resource.h>

namespace own_waits {

inline long Count()
{
    struct rusage u = {};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_nvcsw;
}

}  // namespace own_waits
