// The encrypted Wi-Fi credential file: AES-256-GCM under a key that HKDF-SHA256
// derives from the unit's id and the build's binding constant and salt.
#include "fxcore/net/wifi/wifi_cred_store.h"

#include "common/formats/le_bytes.h"
#include "fxcore/core/base/atomic_file.h"
#include "fxcore/net/ble/uid.h"
#include "fxcore/net/wifi/wifi_cred_build.h"
#include "platform/board/board_path.h"
#include "platform/board/board_tool.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keeps a list of up to eight records in one encrypted file and offers load, insert, remove and
// clear on it. Nothing is cached: a reader decrypts the file anew, and an insert or removal
// decrypts the list, edits it in memory and writes the whole of it back. s_Lock spans that read
// and write, so two changes cannot lose each other. Records stay in order of insertion with the
// newest last, and the code that picks the latest or drops the oldest rests on that. Local buffers
// with keys or passphrases are wiped before they are released.
constexpr char kLog[] = "[WifiCredStore] ";
constexpr char kDir[] = "/usr/local/R382/wifi";
constexpr char kFile[] = "/usr/local/R382/wifi/creds.bin";
constexpr char kMagic[4] = {'K', 'W', 'C', '1'};
constexpr std::size_t kRecord = sizeof(WifiCredRecord);
constexpr std::size_t kNonce = 12;
constexpr std::size_t kTag = 16;
// The magic, a byte that must be 1 and a zero byte. After them come the nonce, a 32-bit
// little-endian length, the ciphertext and the tag.
constexpr std::size_t kHeader = 6;
constexpr std::size_t kMaxCipher = 4 + kRecord * kWifiCredMax;  // 812
// 6 + 12 + 4 + 812 + 16 = 850 bytes for a full list; an empty one takes 42.
constexpr std::size_t kMaxFile = kHeader + kNonce + 4 + kMaxCipher + kTag;
// Goes into the key derivation: a changed label gives another key, and existing files no longer
// decrypt.
constexpr char kInfo[] = "r382-wifi-cred-v1";

std::mutex s_Lock;

void s_Log(const char* what)
{
    std::fprintf(stderr, "%s%s\n", kLog, what);
}

// Forces a terminator into the last byte of each text field, so that string functions stay inside
// a record whatever its bytes were.
void s_Terminate(WifiCredRecord* r)
{
    r->ssid[32] = '\0';
    r->passphrase[63] = '\0';
    r->region[2] = '\0';
}

uint32_t s_U32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Wipes a secret buffer when it goes out of scope.
template <std::size_t N>
struct Secret {
    uint8_t b[N] = {};
    ~Secret() { OPENSSL_cleanse(b, N); }
};

int s_DeriveKey(uint8_t key[32])
{
    // 44 bytes of key material: the unit's id in the first 12, the build's constant in the other
    // 32.
    Secret<44> ikm;
    if (UID_Get(ikm.b) != 0) {
        s_Log("UID_Get failed");
        return -1;
    }
    std::memcpy(ikm.b + 12, WifiCredBuild_Binding(), 32);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
    // In and out: the room in key on entry, the bytes produced on return, which must again be 32.
    std::size_t outLen = 32;
    bool ok = ctx && EVP_PKEY_derive_init(ctx) > 0 && EVP_PKEY_CTX_set_hkdf_md(ctx, EVP_sha256()) > 0 &&
              EVP_PKEY_CTX_set1_hkdf_salt(ctx, WifiCredBuild_Salt(), 16) > 0 &&
              EVP_PKEY_CTX_set1_hkdf_key(ctx, ikm.b, sizeof ikm.b) > 0 &&
              EVP_PKEY_CTX_add1_hkdf_info(ctx, reinterpret_cast<const unsigned char*>(kInfo),
                                          sizeof kInfo - 1) > 0 &&
              EVP_PKEY_derive(ctx, key, &outLen) > 0 && outLen == 32;
    EVP_PKEY_CTX_free(ctx);
    // A failed derivation leaves no partial key with the caller.
    if (!ok)
        OPENSSL_cleanse(key, 32);
    return ok ? 0 : -1;
}

// AES-256-GCM with a 12-byte IV and no additional data; encrypts or decrypts
// len bytes of in into out, making (enc) or checking the tag. true on success.
bool s_Gcm(bool enc, const uint8_t key[32], const uint8_t* iv, const uint8_t* in, std::size_t len,
           uint8_t* out, uint8_t tag[kTag])
{
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int n = 0, fin = 0;
    // The order matters: cipher and direction first without a key, then the IV length, and only
    // then key and IV. The final -1 keeps the direction already chosen.
    bool ok = c && EVP_CipherInit_ex(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, enc ? 1 : 0) > 0 &&
              EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, int(kNonce), nullptr) > 0 &&
              EVP_CipherInit_ex(c, nullptr, nullptr, key, iv, -1) > 0 &&
              EVP_CipherUpdate(c, out, &n, in, int(len)) > 0 && std::size_t(n) == len;
    // Decryption needs the expected tag before the final call, because that call does the
    // comparison. Until it succeeds, out holds unverified plaintext that the caller must not use.
    if (ok && !enc)
        ok = EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, int(kTag), tag) > 0;
    if (ok)
        ok = EVP_CipherFinal_ex(c, out + n, &fin) > 0 && fin == 0;
    // The tag exists only after the final call, so encryption fetches it last.
    if (ok && enc)
        ok = EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, int(kTag), tag) > 0;
    EVP_CIPHER_CTX_free(c);
    return ok;
}

// Creates a missing folder with exactly mode.
bool s_MakeDir(const char* path, mode_t mode)
{
    BoardPath real(path);
    if (!real.ok())
        return false;
    // mkdir applies the umask to the mode, so chmod sets it again. A folder that already exists
    // keeps the mode it has.
    if (mkdir(real.c_str(), mode) == 0)
        return chmod(real.c_str(), mode) == 0;
    return errno == EEXIST;
}

// Reads the list; any failure is an empty list. Lock held.
void s_Read(WifiCredRecord* records, std::size_t capacity, std::size_t* count)
{
    *count = 0;
    BoardPath path(kFile);
    int fd = path.ok() ? open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0)
        return;
    uint8_t file[kMaxFile + 1];
    std::size_t have = 0;
    // Reads until end of file or a full buffer, since one read may return less than asked. An
    // interrupted read is repeated; another error ends the loop, and the checks below judge what
    // has arrived.
    for (ssize_t n; have < sizeof file && (n = read(fd, file + have, sizeof file - have)) != 0;) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        have += std::size_t(n);
    }
    close(fd);
    if (have < kHeader || std::memcmp(file, kMagic, 4) != 0 || file[4] != 1) {
        s_Log("bad header -> treat as empty");
        return;
    }
    std::size_t at = kHeader;
    if (have < at + kNonce + 4)
        return;
    const uint8_t* nonce = file + at;
    uint32_t n = s_U32(file + at + kNonce);
    at += kNonce + 4;
    // The length comes from the file and is checked before use: at least the 4-byte count, at most
    // 812, and with the tag inside the bytes really read.
    if (n < 4 || n > kMaxCipher || have < at + n + kTag)
        return;
    Secret<32> key;
    if (s_DeriveKey(key.b) != 0)
        return;
    Secret<kMaxCipher> plain;
    uint8_t tag[kTag];
    std::memcpy(tag, file + at + n, kTag);
    if (!s_Gcm(false, key.b, nonce, file + at, n, plain.b, tag)) {
        s_Log("decrypt/auth failed -> treat as empty");
        return;
    }
    uint32_t stored = s_U32(plain.b);
    // The count must fit the decrypted length too: 2 records need n of at least 4 + 2 * 101 = 206.
    if (stored > kWifiCredMax || n < 4 + kRecord * stored)
        return;
    // With a smaller capacity the caller gets the oldest records, not the newest.
    std::size_t take = stored < capacity ? stored : capacity;
    for (std::size_t i = 0; i < take; ++i) {
        std::memcpy(&records[i], plain.b + 4 + kRecord * i, kRecord);
        s_Terminate(&records[i]);
    }
    *count = take;
}

// Encrypts and replaces the file. Lock held.
int s_Write(const WifiCredRecord* records, std::size_t count)
{
    Secret<32> key;
    uint8_t nonce[kNonce];
    // The key is the same at each write, and GCM must not see a nonce twice under one key, so each
    // write draws a new one.
    if (s_DeriveKey(key.b) != 0 || RAND_bytes(nonce, int(kNonce)) != 1)
        return -1;
    if (count > kWifiCredMax)
        count = kWifiCredMax;
    std::size_t n = 4 + kRecord * count;
    Secret<kMaxCipher> plain;
    LeBytes_Put32(plain.b, uint32_t(count));
    if (count > 0)
        std::memcpy(plain.b + 4, records, kRecord * count);

    uint8_t file[kMaxFile];
    std::memcpy(file, kMagic, 4);
    file[4] = 1;
    file[5] = 0;
    std::memcpy(file + kHeader, nonce, kNonce);
    LeBytes_Put32(file + kHeader + kNonce, uint32_t(n));
    uint8_t* cipher = file + kHeader + kNonce + 4;
    // The tag goes directly behind the ciphertext, where s_Read looks for it.
    if (!s_Gcm(true, key.b, nonce, plain.b, n, cipher, cipher + n))
        return -1;

    // Parent first, as mkdir makes one level only.
    s_MakeDir("/usr/local/R382", 0755);
    s_MakeDir(kDir, 0700);
    // Only the used part is written: one record gives 22 + 105 + 16 = 143 bytes.
    AtomicFileStage stage = AtomicFile_Replace(kFile, file, kHeader + kNonce + 4 + n + kTag, nullptr, 0600);
    if (stage == kAtomicRename) {
        s_Log("rename failed");
        return -1;
    }
    if (stage == kAtomicOpen || stage == kAtomicTooLong) {
        s_Log("open for write failed");
        return -1;
    }
    if (stage != kAtomicOk) {
        s_Log("write failed");
        return -1;
    }
    // The file is already replaced here, so the outcome of sync does not change the result.
    const char* sync[] = {"sync", nullptr};
    BoardTool_Run(sync);
    return 0;
}

// The list as read under the lock, wiped when it goes.
struct Snapshot {
    WifiCredRecord records[kWifiCredMax];
    std::size_t count = 0;
    Snapshot()
    {
        // Held for the read only. The mutex is not recursive, so code that already holds s_Lock
        // must not make a Snapshot.
        std::lock_guard<std::mutex> hold(s_Lock);
        s_Read(records, kWifiCredMax, &count);
    }
    ~Snapshot() { OPENSSL_cleanse(records, sizeof records); }
};

}  // namespace

int WifiCredStore_Load(WifiCredRecord* records, std::size_t capacity, std::size_t* count)
{
    if (!records || !count || capacity == 0)
        return -1;
    std::lock_guard<std::mutex> hold(s_Lock);
    s_Read(records, capacity, count);
    return 0;
}

int WifiCredStore_Upsert(const WifiCredRecord* record)
{
    if (!record || record->ssid[0] == '\0')
        return -1;
    // A terminated copy, so the comparison below and the stored record do not depend on the
    // caller's terminators.
    WifiCredRecord fresh = *record;
    s_Terminate(&fresh);
    std::lock_guard<std::mutex> hold(s_Lock);
    // One slot more than the file may hold: eight kept records and the new one.
    WifiCredRecord list[kWifiCredMax + 1];
    std::size_t count = 0;
    s_Read(list, kWifiCredMax, &count);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (std::strcmp(list[i].ssid, fresh.ssid) != 0)
            list[kept++] = list[i];
    // With 8 other networks stored, kept is 8, the new record makes 9, and writing from index 1
    // drops the oldest. If the name was among the 8, kept is 7 and all 8 are written. Either way
    // the new record ends up last.
    std::size_t from = kept == kWifiCredMax ? 1 : 0;
    list[kept++] = fresh;
    int ret = s_Write(list + from, kept - from);
    OPENSSL_cleanse(list, sizeof list);
    OPENSSL_cleanse(&fresh, sizeof fresh);
    return ret;
}

int WifiCredStore_Remove(const char* ssid)
{
    if (!ssid)
        return -1;
    std::lock_guard<std::mutex> hold(s_Lock);
    WifiCredRecord list[kWifiCredMax];
    std::size_t count = 0;
    s_Read(list, kWifiCredMax, &count);
    std::size_t kept = 0;
    // The stored name is terminated within its 33 bytes, so a longer ssid with the same beginning
    // does not match. An unknown name removes nothing, yet the list is still rewritten and the
    // result is that of the write.
    for (std::size_t i = 0; i < count; ++i)
        if (std::strncmp(list[i].ssid, ssid, sizeof list[i].ssid) != 0)
            list[kept++] = list[i];
    int ret = s_Write(list, kept);
    OPENSSL_cleanse(list, sizeof list);
    return ret;
}

int WifiCredStore_Clear(void)
{
    std::lock_guard<std::mutex> hold(s_Lock);
    return s_Write(nullptr, 0);
}

int WifiCredStore_LatestRegion(char out[3])
{
    if (!out)
        return -1;
    Snapshot list;
    // Three bytes either way, with the terminator. The snapshot has room for the full list, so its
    // last record is the newest one.
    std::memcpy(out, list.count == 0 ? "00" : list.records[list.count - 1].region, 3);
    return 0;
}

bool WifiCredStore_HasAny(void)
{
    // Decrypts the whole list to answer; the temporary is wiped at the end of the statement.
    return Snapshot().count > 0;
}
