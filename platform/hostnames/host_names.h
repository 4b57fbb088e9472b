#pragma once
// Where a network peer's host name leads.
//
// On this computer names resolve only through the board's "/etc/hosts" and
// only to loopback addresses (127.0.0.0/8), so nothing leaves the machine;
// the caller hands the address to its library as a fixed resolve entry and
// TLS still checks the name. On the instrument the system resolver serves.
#include <cstddef>

enum HostNamesAnswer {
    kHostNamesRefused = -1,  // not to be contacted from this build
    kHostNamesSystem = 0,    // resolve it the usual way
    kHostNamesMapped = 1,    // addr holds the address to use
};

HostNamesAnswer HostNames_Lookup(const char* name, char* addr, std::size_t size);
