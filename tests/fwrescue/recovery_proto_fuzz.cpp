// The line reader and the target, info, user-file and clear parsers on
// arbitrary bytes from the host.
#include "fwrescue/recovery_link.h"
#include "fwrescue/recovery_proto.h"

#include <cstdint>
#include <cstring>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 60000)
        return 0;
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    // A pipe holds 64 KiB: the whole input fits before it is read.
    if (size && write(fds[1], data, size) != static_cast<ssize_t>(size)) {
        close(fds[0]);
        close(fds[1]);
        return 0;
    }
    // The write end stays open: a closed one is a hang-up, which ends the reading at once.
    Recovery_RxClear();
    char line[kRecoveryLineSize];
    int n;
    while ((n = Recovery_RecvLine(fds[0], line, 0)) >= 0) {
        if (static_cast<std::size_t>(n) >= kRecoveryLineSize || line[n] != '\0')
            __builtin_trap();
        const char* params = nullptr;
        RecoveryCommand c = Recovery_MatchCommand(line, &params);
        uint32_t mask = 0, crc = 0, flag = 0;
        long long length = 0;
        char version[kRecoveryVersionTextSize];
        char part[kRecoveryPartitionSize];
        char path[kRecoveryPathSize];
        switch (c) {
        case RecoveryCommand::kUpdateTarget:
            if (Recovery_ParseTarget(params, &mask, version) == 0 && std::strlen(version) > 31)
                __builtin_trap();
            Recovery_MaskPaired(mask);
            break;
        case RecoveryCommand::kUpdateInfo:
            if (Recovery_ParseInfo(params, part, &length, &crc) == 0)
                Recovery_PartitionBit(part);
            break;
        case RecoveryCommand::kUpdateUserFile:
            Recovery_ParseUserFile(params, path, &length, &crc);
            break;
        case RecoveryCommand::kUserfsClear:
            Recovery_ParseClear(params, &flag);
            break;
        default:
            // Every parser takes any line.
            Recovery_ParseTarget(line, &mask, version);
            Recovery_ParseInfo(line, part, &length, &crc);
            Recovery_ParseUserFile(line, path, &length, &crc);
            Recovery_ParseClear(line, &flag);
            break;
        }
    }
    close(fds[0]);
    close(fds[1]);
    return 0;
}
