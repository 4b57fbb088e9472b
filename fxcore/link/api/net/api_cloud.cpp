// The facade of the cloud client.
#include "fxcore/link/api/net/api_cloud.h"

#include "fxcore/net/cloud/lu_cloud_api.h"
#include "fxcore/net/cloud/lu_cloud_ota.h"
#include "platform/board/board_path.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Passes the cloud calls on to the link, upload, download and update modules, and keeps no state
// of its own. The work done here is on the two credential files, which are checked and removed
// through BoardPath, and on the version text that becomes the rollback baseline. Connection state
// is turned into 0 or 1 for the callers.
constexpr const char* kCredential = "/usr/local/R382/UserData/Cloud/lu_credential.dat";
constexpr const char* kRefreshToken = "/usr/local/R382/UserData/Cloud/lu_refresh_token.dat";
// The exact size of a complete credential; a shorter or longer file counts as none.
constexpr off_t kCredentialBytes = 48;

// 0 when removed or absent; the errno otherwise.
int s_Remove(const char* path)
{
    BoardPath p(path);
    // A path that cannot be resolved is reported as an error number, so callers handle it like a
    // failed removal.
    if (!p.ok())
        return EINVAL;
    // An absent file counts as removed, so clearing twice succeeds both times.
    if (unlink(p.c_str()) == 0 || errno == ENOENT)
        return 0;
    return errno;
}
}  // namespace

uint32_t API_LuCloud_HasCredential(void)
{
    BoardPath p(kCredential);
    struct stat st;
    // The order matters: st is filled only once stat has succeeded. A directory or other
    // non-regular file under that name is refused.
    return p.ok() && stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == kCredentialBytes ? 1u : 0u;
}

// The second file is tried even when the first could not be removed. One failure is enough for -1,
// and each failure prints its own line.
int API_LuCloud_ClearCredential(void)
{
    int result = 0;
    if (int e = s_Remove(kCredential)) {
        std::printf("[LuCloud] Failed to remove credential (errno=%d)\n", e);
        result = -1;
    }
    if (int e = s_Remove(kRefreshToken)) {
        std::printf("[LuCloud] Failed to remove refresh token (errno=%d)\n", e);
        result = -1;
    }
    return result;
}

int API_LuCloud_Init(const char* server)
{
    // The update side is initialised before the link starts. The value returned is the link's
    // alone.
    OtaApply_Init();
    return LuCloudApi_Start(server);
}

int API_LuCloud_Stop(void) { return LuCloudApi_Stop(); }
void API_LuCloud_SetOtaCallback(void (*callback)(int, const char*, const char*)) { LuCloudApi_SetOtaCallback(callback); }
void API_LuCloud_RequestStatus(const char* state) { LuCloudApi_RequestStatus(state); }
uint32_t API_LuCloud_IsConnected(void) { return LuCloudApi_IsConnected() ? 1u : 0u; }
void API_LuCloud_SetBattery(int percent) { LuCloudApi_SetBattery(percent); }
void API_LuCloud_SendCommandAck(const char* reference, const char* status) { LuCloudApi_SendCommandAck(reference, status); }
// Goes through the ordinary acknowledgement, so a change there applies to both names.
void API_LuCloud_Wake(const char* reference, const char* status) { API_LuCloud_SendCommandAck(reference, status); }

int API_LuCloud_UploadStart(const char* path) { return LuCloudUpload_Start(path); }
int API_LuCloud_UploadIdGet(char* buffer, std::size_t size) { return LuCloudUpload_IdGet(buffer, size); }
int API_LuCloud_UploadQueryStatus(const char* upload_id, UploadStatus* status)
{
    return LuCloudUpload_QueryStatus(upload_id, status);
}
int API_LuCloud_UploadAbort(const char* upload_id) { return LuCloudUpload_Abort(upload_id); }
// The cookie is handed on untouched together with the callback.
void API_LuCloud_DownloadSetCallbacks(LuCloudDownloadFn callback, void* cookie)
{
    LuCloudDownload_SetCallbacks(callback, cookie);
}
int API_LuCloud_DownloadStart(const char* file_id, const char* destination)
{
    return LuCloudDownload_Start(file_id, destination);
}

void API_LuCloud_ConsentGiven(void) { LuCloudApi_ConsentGiven(); }
int API_LuCloud_RequestOta(const char* version) { return LuCloudApi_SendOtaRequest(version); }
void API_LuCloud_SetOtaProgress(int progress, const char* status) { LuCloudApi_SetOtaProgress(progress, status); }
// The caller provides room for all 32 bytes.
int API_LuCloud_VerifiedDigestGet(uint8_t out[32]) { return LuCloudOta_VerifiedDigestGet(out); }
void API_LuCloud_SetBaseline(uint32_t code) { LuCloudOta_SetBaseline(code); }

// Turns the version text into a number and sets it as the baseline. Code 0 means that the text
// gave no version; it is set as well, and only the printed line differs.
void API_LuCloud_SetRollbackBaseline(const char* system_version)
{
    const uint32_t code = LuCloudOta_ParseVersion(system_version);
    LuCloudOta_SetBaseline(code);
    if (code == 0)
        std::printf("[LuCloud][WARN] Anti-rollback disabled (could not derive version code).\n");
    else
        std::printf("[LuCloud] Anti-rollback baseline: %s (0x%08X)\n", system_version, code);
}

// The result and progress listeners are registered separately, each with its own cookie.
void API_LuCloud_SetOtaResultCallback(OtaApplyResultCb callback, void* cookie)
{
    OtaApply_SetResultCallback(callback, cookie);
}
void API_LuCloud_SetOtaProgressCallback(OtaApplyProgressCb callback, void* cookie)
{
    OtaApply_SetProgressCallback(callback, cookie);
}
