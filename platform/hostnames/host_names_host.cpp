// This computer: the board's "/etc/hosts", loopback addresses only.
#include "platform/hostnames/host_names.h"

#include "platform/board/board_path.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Answers name lookups from the board's hosts file and lets only IPv4 loopback addresses out. A
// name that is itself such an address is copied as it is; otherwise the file is searched line by
// line. This check guards both ways, and whatever fails on the way ends as kHostNamesRefused.
bool s_Loopback(const char* addr)
{
    struct in_addr a = {};
    if (inet_pton(AF_INET, addr, &a) != 1)
        return false;
    return (ntohl(a.s_addr) >> 24) == 127;
}

}  // namespace

HostNamesAnswer HostNames_Lookup(const char* name, char* addr, std::size_t size)
{
    if (!name || !*name || !addr || size == 0)
        return kHostNamesRefused;
    if (s_Loopback(name)) {
        if (std::strlen(name) >= size)
            return kHostNamesRefused;
        std::strcpy(addr, name);
        return kHostNamesMapped;
    }
    BoardPath path("/etc/hosts");
    std::FILE* f = path.ok() ? std::fopen(path.c_str(), "r") : nullptr;
    if (!f)
        return kHostNamesRefused;
    HostNamesAnswer answer = kHostNamesRefused;
    char line[512];
    while (answer == kHostNamesRefused && std::fgets(line, sizeof line, f)) {
        // Cuts comments and the line end; a line left blank yields no address and is skipped.
        line[std::strcspn(line, "#\r\n")] = '\0';
        char* save = nullptr;
        char* ip = strtok_r(line, " \t", &save);
        if (!ip || !s_Loopback(ip))
            continue;
        // The remaining words are names for this address, compared without regard to case. An
        // address too long for addr is passed over, and the search goes on.
        for (char* n = strtok_r(nullptr, " \t", &save); n; n = strtok_r(nullptr, " \t", &save)) {
            if (strcasecmp(n, name) == 0 && std::strlen(ip) < size) {
                std::strcpy(addr, ip);
                answer = kHostNamesMapped;
                break;
            }
        }
    }
    std::fclose(f);
    return answer;
}
