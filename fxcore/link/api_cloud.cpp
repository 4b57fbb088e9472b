// The facade of the cloud client.
#include "fxcore/link/api_cloud.h"

#include "fxcore/link/net_standin.h"
#include "platform/board/board_path.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Keeps track of the cloud client's two files, the credential and the refresh token, and passes
// the connection calls on to the client. Both files are reached through BoardPath, and a path it
// does not accept counts as no credential, or as a failed removal.
constexpr const char* kCredential = "/usr/local/R382/UserData/Cloud/lu_credential.dat";
constexpr const char* kRefreshToken = "/usr/local/R382/UserData/Cloud/lu_refresh_token.dat";
constexpr off_t kCredentialBytes = 48;

// 0 when removed or absent; the errno otherwise.
int s_Remove(const char* path)
{
    BoardPath p(path);
    if (!p.ok())
        return EINVAL;
    // A file already absent counts as removed, so clearing twice succeeds both times.
    if (unlink(p.c_str()) == 0 || errno == ENOENT)
        return 0;
    return errno;
}
}  // namespace

uint32_t API_LuCloud_HasCredential(void)
{
    BoardPath p(kCredential);
    struct stat st;
    // The order matters: st is read only after stat has filled it. A 47-byte file counts as no
    // credential.
    return p.ok() && stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == kCredentialBytes ? 1u : 0u;
}

int API_LuCloud_ClearCredential(void)
{
    int result = 0;
    if (int e = s_Remove(kCredential)) {
        std::printf("[LuCloud] Failed to remove credential (errno=%d)\n", e);
        result = -1;
    }
    // Tried even if the first removal failed, so one stuck file does not keep the other.
    if (int e = s_Remove(kRefreshToken)) {
        std::printf("[LuCloud] Failed to remove refresh token (errno=%d)\n", e);
        result = -1;
    }
    return result;
}

uint32_t API_LuCloud_IsConnected(void) { return LuCloudApi_IsConnected() ? 1u : 0u; }
void API_LuCloud_ConsentGiven(void) { LuCloudApi_ConsentGiven(); }
int API_LuCloud_RequestOta(const char* version) { return LuCloudApi_SendOtaRequest(version); }
