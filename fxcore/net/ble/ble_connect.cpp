// The Bluetooth setup service (LUC messages): device check, cloud credentials,
// Wi-Fi provisioning and the confirm request.
#include "fxcore/net/ble/ble_connect.h"
#include "fxcore/core/base/notify.h"

#include "common/app_event.h"
#include "fxcore/core/base/atomic_file.h"
#include "fxcore/core/base/board.h"
#include "fxcore/core/base/system_state.h"
#include "fxcore/core/base/event_queue.h"
#include "fxcore/net/wifi/api_wifi.h"
#include "fxcore/net/ble/ble_connect_build.h"
#include "fxcore/net/ble/ble_connect_queue.h"
#include "fxcore/net/ble/ble_connect_testing.h"
#include "fxcore/net/ble/ble_task.h"
#include "fxcore/net/ble/luc_reply.h"
#include "fxcore/net/ble/uid.h"
#include "fxcore/net/wifi/wifi_task.h"
#include "platform/board/board_path.h"
#include "platform/board/board_shell.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kCredentialDir[] = "/usr/local/R382/UserData/Cloud/";
constexpr char kCredentialPath[] = "/usr/local/R382/UserData/Cloud/lu_credential.dat";
constexpr char kRefreshPath[] = "/usr/local/R382/UserData/Cloud/lu_refresh_token.dat";
constexpr std::size_t kCredentialBytes = 48;

// State shared by the message handlers and the read handler. A message sets read_mode, and the
// next read answers from it: 0x11 gives the device identity, 0x12 the signature, 0x13 one row of
// the Wi-Fi list.
struct Session {
    uint8_t read_mode = 0x11;
    // Sent as the second byte of the 0x12 answer; 0x01 once a challenge has been signed, 0 after a
    // reset.
    uint8_t answered_id = 0;
    uint8_t challenge[32] = {};
    uint8_t signature[32] = {};
    uint8_t list_index = 0;
    uint8_t device_id[12] = {};
    // id_loaded selects the identity bytes, while enabled decides whether messages are handled.
    // They can differ: a failed reload clears only enabled.
    bool id_loaded = false;
    bool enabled = false;
};
Session s_S;

// Blocks the calling thread. An interrupted sleep is not resumed, so 10 ms is not a guaranteed
// minimum.
void s_Sleep10ms(void)
{
    struct timespec ts = {0, 10 * 1000 * 1000};
    nanosleep(&ts, nullptr);
}

// The identity read and the signing key both take their bytes from here, so the id a phone reads
// is the one its challenge is signed for.
const uint8_t* s_DeviceId(void)
{
    return s_S.id_loaded ? s_S.device_id : BleConnectBuild_PlaceholderId();
}

// Expects the message id followed by 32 challenge bytes, 33 in all; extra bytes are ignored, and a
// shorter message gets no reply and leaves the session unchanged. The answer takes two HMAC-SHA256
// steps: the master key over the device id gives a 32-byte device key, and that key over the
// challenge gives the signature.
void s_Challenge(const uint8_t* m, uint16_t n)
{
    if (n < 33) {
        std::printf("[BleTask] Invalid Challenge message length: %zu\n", static_cast<std::size_t>(n));
        return;
    }
    std::memcpy(s_S.challenge, m + 1, 32);
    std::printf("[BleTask] Challenge received. Calculating signature...\n");
    WifiTask_QueueDriverUp();
    const char* master = BleConnectBuild_MasterKey();
    uint8_t key[32];
    unsigned keyLen = 0, sigLen = 0;
    HMAC(EVP_sha256(), master, static_cast<int>(std::strlen(master)), s_DeviceId(), 12, key, &keyLen);
    HMAC(EVP_sha256(), key, static_cast<int>(keyLen), s_S.challenge, 32, s_S.signature, &sigLen);
    // OPENSSL_cleanse is used because a plain memset on a buffer about to go out of scope may be
    // optimized away.
    OPENSSL_cleanse(key, sizeof key);
    // The notification only says that the answer is ready; the signature itself is fetched by a
    // read. The mode must therefore be switched before the notification is queued, or a quick read
    // would still get the identity.
    s_S.read_mode = 0x12;
    s_S.answered_id = 0x01;
    s_Sleep10ms();
    const uint8_t ready[2] = {0x22, 0x01};
    BleConnect_QueueNotify(ready, sizeof ready);
}

// 0x01 stored, 0x02 not all bytes in place (the old file stays), 0xFF no file.
uint8_t s_StoreCredentials(const uint8_t* record)
{
    char dir[600];
    // If the path cannot be resolved, the mkdir is skipped and the file replacement below decides
    // the status.
    if (BoardShell_Path(kCredentialDir, dir, sizeof dir) == 0) {
        char cmd[640];
        std::snprintf(cmd, sizeof cmd, "mkdir -p %s", dir);
        BoardShell_Run(cmd);
    }
    int err = 0;
    // Mode 0600 limits the credential file to its owner.
    AtomicFileStage st = AtomicFile_Replace(kCredentialPath, record, kCredentialBytes, &err, 0600);
    if (st == kAtomicTooLong || st == kAtomicOpen)
        return 0xFF;
    if (st != kAtomicOk)
        return 0x02;
    // Runs only after the new credentials are in place, so a failed store keeps the old refresh
    // token next to the old credentials. Having no token to remove is not an error.
    BoardPath refresh(kRefreshPath);
    if (refresh.ok() && unlink(refresh.c_str()) == 0)
        std::printf("[BleTask] Removed stale refresh token (credentials replaced).\n");
    Notify_CloudCredential(1);
    return 0x01;
}

// Needs the id byte plus 48 record bytes, so at least 49. A short message is only logged;
// otherwise the reply carries the status from s_StoreCredentials.
void s_Credentials(const uint8_t* m, uint16_t n)
{
    if (n < 1 + kCredentialBytes) {
        std::printf("[BleTask] Invalid Credentials message length: %zu\n", static_cast<std::size_t>(n));
        return;
    }
    std::printf("[BleTask] Credentials received. Saving to %s ...\n", kCredentialPath);
    const uint8_t status = s_StoreCredentials(m + 1);
    s_Sleep10ms();
    const uint8_t reply[2] = {0x23, status};
    BleConnect_QueueNotify(reply, sizeof reply);
}

bool s_Upper(uint8_t c)
{
    return c >= 'A' && c <= 'Z';
}

// Layout: id, two region letters, secured flag, SSID length, SSID, password length, password. With
// a 4-byte SSID, the name is in bytes 5 to 8, the password length in byte 9 and the password
// starts at byte 10.
void s_WifiConfig(const uint8_t* m, uint16_t n)
{
    if (n < 5) {
        std::printf("[BleTask] Invalid Wi-Fi Config message length: %zu\n", static_cast<std::size_t>(n));
        return;
    }
    // The region stays "00" unless both letters are upper-case ASCII; one bad letter discards
    // both.
    char region[3] = "00";
    if (s_Upper(m[1]) && s_Upper(m[2])) {
        region[0] = static_cast<char>(m[1]);
        region[1] = static_cast<char>(m[2]);
    }
    const uint8_t secured = m[3];
    const unsigned l = m[4];
    char ssid[33] = {};
    // A length outside 1 to 32, or one that runs past the message, leaves the SSID empty, and the
    // connect request is still queued. The password is treated the same way with a limit of 63,
    // which leaves room for the terminator.
    if (l >= 1 && l <= 32 && 5u + l <= n)
        std::memcpy(ssid, m + 5, l);
    char pass[64] = {};
    const unsigned at = (5u + l) % 256u;
    if (at < n) {
        const unsigned p = m[at];
        if (p >= 1 && p <= 63 && at + 1u + p <= n)
            std::memcpy(pass, m + at + 1, p);
    }
    std::printf("[BleConnect] Wi-Fi Config - region:%s SSID len:%u\n", region, l);
    // An empty password is passed as a null pointer, whatever the secured flag says.
    WifiTask_QueueConnectCredentials(region, ssid, pass[0] ? pass : nullptr, secured, LucReply_WifiConnect);
    OPENSSL_cleanse(pass, sizeof pass);
}

// Rewinds the list and switches reads to it, so the following reads start at the first row. No
// scan is queued while a connect is running; the phone is told at once how many rows the previous
// scan left.
void s_Scan(void)
{
    std::printf("[BleTask] Wi-Fi Scan Requested.\n");
    s_S.list_index = 0;
    s_S.read_mode = 0x13;
    if (!API_Wifi_IsConnecting()) {
        WifiTask_QueueScanList(LucReply_WifiScan);
        return;
    }
    const unsigned count = WifiTask_ScanCount();
    std::printf("[BleTask] connect in progress, reply with the previous scan result (%u)\n", count);
    const uint8_t reply[3] = {0x25, 0x01, static_cast<uint8_t>(count)};
    BleConnect_QueueNotify(reply, sizeof reply);
}

// Each read returns one row and moves on to the next, so a phone gets the whole list by reading as
// often as the count says.
void s_ReadList(int fd, unsigned connection)
{
    const unsigned count = WifiTask_ScanCount();
    if (count == 0) {
        const uint8_t empty[7] = {0x13, 0, 0, 0, 0, 0, 0};
        BleTask_GattReadReply(fd, connection, 0x0014, empty, sizeof empty);
        std::printf("[BleTask] Sent Read Response: Handle=0x%04X, Len=%d\n", 0x14, 7);
        return;
    }
    // The list may have become shorter since the last read, so an index past its end starts over.
    if (s_S.list_index >= count)
        s_S.list_index = 0;
    WifiListEntry e;
    // A failed lookup answers with a single byte and leaves the index where it is, so the next
    // read tries the same row.
    if (WifiTask_ScanEntryGet(s_S.list_index, &e) != 0) {
        const uint8_t error = 0x0A;
        BleTask_GattReadReply(fd, connection, 0x0014, &error, 1);
        std::printf("[BleTask] Sent Read Response Error (Unknown mode: 0x%02X)\n", s_S.read_mode);
        return;
    }
    // Seven header bytes and up to 31 name bytes. The name is sent without a terminator, its
    // length being in byte 6: a 5-byte name makes a 12-byte answer.
    uint8_t v[7 + 31];
    const std::size_t len = strnlen(e.name, 31);
    v[0] = 0x13;
    v[1] = s_S.list_index;
    v[2] = static_cast<uint8_t>(count);
    v[3] = e.state;
    v[4] = e.secured;
    v[5] = static_cast<uint8_t>(e.signal);
    v[6] = static_cast<uint8_t>(len);
    std::memcpy(v + 7, e.name, len);
    BleTask_GattReadReply(fd, connection, 0x0014, v, static_cast<uint16_t>(7 + len));
    std::printf("[BleTask] Sent Read Response: Handle=0x%04X, Len=%d\n", 0x14, static_cast<int>(7 + len));
    std::printf("[BleConnect] -> Returned Wi-Fi Info: [%d/%d] %s\n", s_S.list_index + 1, static_cast<int>(count), e.name);
    // With 3 rows the index runs 0, 1, 2 and back to 0.
    s_S.list_index = static_cast<uint8_t>((s_S.list_index + 1) % count);
}

}  // namespace

// Reads into a local buffer so that a failure cannot damage an id loaded earlier. On failure
// messages are refused, but reads are still answered.
void BleConnect_LoadDeviceId(void)
{
    uint8_t id[12];
    if (UID_Get(id) == 0) {
        std::memcpy(s_S.device_id, id, sizeof id);
        s_S.id_loaded = true;
        s_S.enabled = true;
    } else {
        s_S.enabled = false;
    }
}

// Puts back the state before loading: s_DeviceId returns the placeholder, and messages are refused
// until a load succeeds.
void BleConnect_ForgetDeviceIdForTest(void)
{
    std::memset(s_S.device_id, 0, sizeof s_S.device_id);
    s_S.id_loaded = false;
    s_S.enabled = false;
}

// Clears what belongs to one connection, so the next one starts at the identity answer and cannot
// read the previous signature. The device id and the enabled flag belong to the board and are
// kept.
void BleConnect_Reset(void)
{
    s_S.read_mode = 0x11;
    s_S.answered_id = 0;
    OPENSSL_cleanse(s_S.challenge, sizeof s_S.challenge);
    OPENSSL_cleanse(s_S.signature, sizeof s_S.signature);
    s_S.list_index = 0;
    BleTask_ClientConfigClear();
    std::printf("[BleConnect] State reset for new connection\n");
}

// The first byte selects the handler, and each handler checks its own length. Without a device id
// everything is dropped without a reply, including messages meant for the registered callback.
void BleConnect_OnMessage(const uint8_t* m, uint16_t n)
{
    if (!m || n == 0)
        return;
    std::printf("\n[BleTask] Received LUC Message: 0x%02X\n", m[0]);
    if (!s_S.enabled) {
        std::printf("[BleConnect] UID unavailable. LU Connect is disabled.\n");
        return;
    }
    switch (m[0]) {
    case 0x01:
        s_Challenge(m, n);
        break;
    case 0x02:
        s_Credentials(m, n);
        break;
    case 0x03:
        s_WifiConfig(m, n);
        break;
    case 0x04:
        s_Scan();
        break;
    case 0x05:
        // Byte 1 is the list index; a message without it is ignored without a reply.
        if (n >= 2) {
            std::printf("[BleTask] Request to connect to saved network index: %d\n", m[1]);
            WifiTask_QueueConnectListed(m[1], LucReply_WifiConnect);
        }
        break;
    case 0x06:
        if (n >= 2) {
            std::printf("[BleTask] Request to remove saved network index: %d\n", m[1]);
            WifiTask_QueueRemoveListed(m[1], LucReply_WifiRemove);
        }
        break;
    case 0x07: {
        std::printf("[BleConnect] Connection confirm requested (0x07) -> show dialog\n");
        // Only posts an event to the application queue; nothing is sent back to the phone here.
        const AppEvent ev = AppEvent_Make(1, 4, 18, 0, 0);
        EventQueue_Post(&ev);
        break;
    }
    default:
        // Other ids go to the registered callback, if there is one, with the id byte still in
        // front.
        if (auto fn = BleTask_LucCallback())
            fn(m, n);
        break;
    }
}

// Reading does not change the mode, so the identity or the signature can be read repeatedly; only
// the list moves on between reads.
void BleConnect_OnRead(int fd, unsigned connection)
{
    switch (s_S.read_mode) {
    case 0x11: {
        // 21 bytes: the mode, 12 id bytes, then the model and the board as 4 bytes each, lowest
        // byte first. A model of 0x01020304 is sent as 04 03 02 01. The board is masked to 8 bits,
        // so its upper three bytes are zero.
        uint8_t v[21];
        v[0] = 0x11;
        std::memcpy(v + 1, s_DeviceId(), 12);
        const uint32_t model = Board_GetModelId(), board = System_GetPcbId() & 0xFFu;
        for (int i = 0; i < 4; ++i) {
            v[13 + i] = static_cast<uint8_t>(model >> (8 * i));
            v[17 + i] = static_cast<uint8_t>(board >> (8 * i));
        }
        BleTask_GattReadReply(fd, connection, 0x0014, v, sizeof v);
        std::printf("[BleTask] Sent Read Response: Handle=0x%04X, Len=%d\n", 0x14, 21);
        break;
    }
    case 0x12: {
        uint8_t v[34];
        v[0] = 0x12;
        v[1] = s_S.answered_id;
        std::memcpy(v + 2, s_S.signature, 32);
        BleTask_GattReadReply(fd, connection, 0x0014, v, sizeof v);
        std::printf("[BleTask] Sent Read Response: Handle=0x%04X, Len=%d\n", 0x14, 34);
        break;
    }
    case 0x13:
        s_ReadList(fd, connection);
        break;
    default: {
        const uint8_t error = 0x0A;
        BleTask_GattReadReply(fd, connection, 0x0014, &error, 1);
        std::printf("[BleTask] Sent Read Response Error (Unknown mode: 0x%02X)\n", s_S.read_mode);
        break;
    }
    }
}
