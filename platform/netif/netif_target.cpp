// Interfaces through the kernel's socket ioctls.
#include "platform/netif/netif.h"

#include <cstring>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Runs one interface ioctl on a throw-away socket. true on success.
bool s_Ioctl(const char* name, unsigned long req, struct ifreq* ifr)
{
    // The length check rules out a truncated name, which could match another interface. The
    // callers zero ifr, so the last byte of ifr_name stays the terminator.
    if (!name || std::strlen(name) >= IFNAMSIZ)
        return false;
    std::strncpy(ifr->ifr_name, name, IFNAMSIZ - 1);
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool ok = ioctl(fd, req, ifr) == 0;
    close(fd);
    return ok;
}

}  // namespace

bool NetIf_Exists(const char* name)
{
    return name && if_nametoindex(name) != 0;
}

int NetIf_SetUp(const char* name, bool up)
{
    struct ifreq ifr = {};
    // SIOCSIFFLAGS sets the flags as a whole, so the current ones are fetched first and only
    // IFF_UP is changed.
    if (!s_Ioctl(name, SIOCGIFFLAGS, &ifr))
        return -1;
    if (up)
        ifr.ifr_flags |= IFF_UP;
    else
        ifr.ifr_flags &= ~IFF_UP;
    return s_Ioctl(name, SIOCSIFFLAGS, &ifr) ? 0 : -1;
}

bool NetIf_IsUp(const char* name)
{
    struct ifreq ifr = {};
    return s_Ioctl(name, SIOCGIFFLAGS, &ifr) && (ifr.ifr_flags & IFF_UP);
}

bool NetIf_HasIpv4(const char* name)
{
    struct ifreq ifr = {};
    // The family asks for an IPv4 address; the ioctl fails when the interface has none, and that
    // failure is the answer.
    ifr.ifr_addr.sa_family = AF_INET;
    return s_Ioctl(name, SIOCGIFADDR, &ifr);
}
