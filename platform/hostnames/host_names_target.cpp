// The instrument: the system's resolver.
#include "platform/hostnames/host_names.h"

HostNamesAnswer HostNames_Lookup(const char* name, char* addr, std::size_t size)
{
    (void)addr;
    (void)size;
    return (name && *name) ? kHostNamesSystem : kHostNamesRefused;
}
