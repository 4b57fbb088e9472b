// The OTA download task "OtaTsk".
#include "fxcore/net/cloud/lu_cloud_ota.h"

#include "common/kfwc_verify.h"
#include "fxcore/core/base/system_state.h"
#include "fxcore/net/cloud/cloud_job.h"
#include "fxcore/net/cloud/cloud_request.h"
#include "fxcore/net/cloud/cloud_retry.h"
#include "fxcore/net/cloud/lu_cloud_ota_testing.h"

#include <atomic>
#include <cctype>
#include <cjson/cJSON.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <openssl/evp.h>
#include <strings.h>

namespace {

// Downloads a firmware container block by block into one 1 MiB buffer and verifies it while
// streaming. LuCloudOta_ParseUrlPayload turns the JSON offer into an OtaOffer, LuCloudOta_Start
// stores it, and s_TaskOta runs s_Run on copies of the offer and the callbacks. s_Run checks the
// header before calling start, passes the body blocks to feed, and decides on checksum, signature,
// version and board only after the last block. So a consumer must treat fed data as provisional
// until finish reports 0. The baseline has to be set before a run, because 0 blocks it.
constexpr std::size_t kBlockMax = 1024 * 1024;
constexpr int kAttempts = 5;

CloudJob s_Job;
std::mutex s_Lock;  // registration, offer, verified digest
LuCloudOtaRegistration s_Reg{};
OtaOffer s_Offer{};
// Atomic rather than guarded by s_Lock, so it can be set or read while a run is in progress.
std::atomic<uint32_t> s_Baseline{0};
// Holds the digest of the body alone, not of the whole container, and counts only while
// s_VerifiedValid is true.
uint8_t s_Verified[32];
bool s_VerifiedValid = false;

struct Block {
    unsigned char* data;
    std::size_t len;
};

// Collects a range answer; one that would overflow the block is broken off.
std::size_t s_BlockWrite(void* data, std::size_t size, std::size_t count, void* userp)
{
    Block* b = static_cast<Block*>(userp);
    std::size_t n = size * count;
    // Written as a subtraction because len never exceeds kBlockMax, whereas len + n could wrap. A
    // server that ignores the range and sends a larger container is stopped here.
    if (n > kBlockMax - b->len)
        return 0;
    std::memcpy(b->data + b->len, data, n);
    b->len += n;
    return n;
}

// Fetches container bytes first..last into the block over the run's request
// (one handle, so the connection is kept). 0, or -1 after five failed attempts,
// -2 when the signed URL is refused (401/403).
int s_FetchRange(CloudRequest& req, std::size_t first, std::size_t last, Block* block)
{
    // Both ends of an HTTP range are inclusive, so bytes 0-127 are 128 bytes.
    const std::size_t want = last - first + 1;
    char range[48];
    std::snprintf(range, sizeof range, "%zu-%zu", first, last);
    curl_easy_setopt(req.handle(), CURLOPT_RANGE, range);
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        // Each attempt refetches the whole range, so bytes left by a broken one must be dropped or
        // the length check would fail.
        block->len = 0;
        long http = 0;
        const CURLcode rc = req.Perform(&http);
        // The exact length is required as well as the status; a short or overlong answer counts as
        // a failed attempt.
        if (rc == CURLE_OK && (http == 200 || http == 206) && block->len == want)
            return 0;
        // Not retried, because the same signed URL is used for the whole run and a repeat would be
        // refused again.
        if (http == 401 || http == 403) {
            std::printf("[LuCloudOta] Signed URL expired/forbidden (HTTP %ld). Aborting.\n", http);
            return -2;
        }
        std::printf("[LuCloudOta] block %zu- failed (res=%d, http=%ld, got=%zu/%zu). retry %d/%d\n", first,
                    static_cast<int>(rc), http, block->len, want, attempt, kAttempts);
        if (attempt < kAttempts)
            CloudRetry_Wait(attempt);
    }
    return -1;
}

int s_HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

void s_Progress(int progress, const char* status)
{
    LuCloudApi_SetOtaProgress(progress, status);
}

// The run itself; returns the result code.
int s_Run(const OtaOffer& offer, unsigned char* buf, EVP_MD_CTX* whole, const LuCloudOtaRegistration& reg)
{
    const std::size_t size = static_cast<std::size_t>(offer.size);
    if (size < 129) {
        std::printf("[LuCloudOta] size too small for container.\n");
        return 2;
    }
    s_Progress(0, "downloading");
    // https only: another scheme is refused before any request.
    CloudRequest req;
    const CloudRequest::OpenResult opened = req.Open(offer.url, 60, 0);
    if (opened == CloudRequest::kNotHttps || opened == CloudRequest::kBadUrl) {
        std::printf("[LuCloudOta] Signed URL refused: only https is fetched.\n");
        return 1;
    }
    if (opened != CloudRequest::kOpened)
        return opened == CloudRequest::kNoHandle ? 8 : 1;
    Block block = {buf, 0};
    curl_easy_setopt(req.handle(), CURLOPT_BUFFERSIZE, 512L * 1024);
    curl_easy_setopt(req.handle(), CURLOPT_WRITEFUNCTION, s_BlockWrite);
    curl_easy_setopt(req.handle(), CURLOPT_WRITEDATA, &block);
    if (s_FetchRange(req, 0, kKfwcHeaderSize - 1, &block) != 0 || block.len != kKfwcHeaderSize)
        return 1;
    // The header is copied out because the body blocks overwrite buf.
    uint8_t header[kKfwcHeaderSize];
    std::memcpy(header, buf, kKfwcHeaderSize);
    KfwcHeaderInfo info{};
    if (KfwcVerify_ParseHeader(header, sizeof header, &info) != kKfwcOk) {
        std::printf("[LuCloudOta] Invalid container header.\n");
        return 2;
    }
    const std::size_t body = size - kKfwcHeaderSize;
    if (info.body_size != body) {
        std::printf("[LuCloudOta] body size mismatch: hdr=%llu msg_body=%zu\n",
                    static_cast<unsigned long long>(info.body_size), body);
        return 2;
    }
    // Loaded once, so this early check and KfwcVerify_Final judge against the same value. An equal
    // version passes: baseline 0x01020300 accepts 0x01020300 and refuses 0x01020200.
    const uint32_t baseline = s_Baseline.load();
    if (baseline == 0 || baseline > info.version_code) {
        std::printf("[LuCloudOta] Rollback blocked (early): fw=0x%08X < current=0x%08X\n", info.version_code,
                    baseline);
        return 5;
    }
    KfwcVerifyCtx* ctx = nullptr;
    if (KfwcVerify_Init(&ctx, header, sizeof header) != kKfwcOk)
        return 2;
    // Frees the verify context on every return below this point.
    struct CtxFree {
        KfwcVerifyCtx* c;
        ~CtxFree() { KfwcVerify_Free(c); }
    } ctx_free{ctx};
    // The offer's checksum covers the whole container, so the header is hashed here before the
    // body blocks follow in order.
    if (EVP_DigestUpdate(whole, header, sizeof header) != 1)
        return 8;
    std::printf("[LuCloudOta] header OK: ver=%s (0x%08X) body=%llu key_id=%u\n", info.fw_version_str,
                info.version_code, static_cast<unsigned long long>(info.body_size), info.key_id);
    // Called only after the size and version checks, so an offer refused by them never makes the
    // consumer prepare.
    if (reg.start && reg.start(body, info.fw_version_str, reg.cookie) != 0) {
        std::printf("[LuCloudOta] start_cb requested abort (prepare failed).\n");
        return 7;
    }
    std::size_t block_size = reg.feed ? (reg.first_block ? reg.first_block : kBlockMax) : kBlockMax;
    std::size_t offset = 0;
    int percent = 0;
    while (offset < body) {
        // The size asked for by feed is only a wish: 0 or more than 1 MiB becomes 1 MiB, the
        // capacity of buf. Without feed, a body of 2500000 bytes arrives as 1048576, 1048576 and
        // 402848 bytes.
        std::size_t bs = block_size == 0 || block_size > kBlockMax ? kBlockMax : block_size;
        std::size_t len = body - offset < bs ? body - offset : bs;
        const std::size_t first = kKfwcHeaderSize + offset;
        if (s_FetchRange(req, first, first + len - 1, &block) != 0)
            return 1;
        if (KfwcVerify_Update(ctx, buf, len) != kKfwcOk || EVP_DigestUpdate(whole, buf, len) != 1)
            return 8;
        if (reg.feed) {
            // Starts at 0, so a feed that leaves it alone gets a full-size block next.
            std::size_t next = 0;
            if (reg.feed(buf, len, offset, body, &next, reg.cookie) != 0)
                return 7;
            block_size = next;
        }
        offset += len;
        // Widened to 64 bits because offset * 100 would overflow a 32-bit size_t beyond about 42
        // MB. The blocks of the 2500000-byte example report 41, 83 and 100.
        const int now = static_cast<int>(static_cast<unsigned long long>(offset) * 100 / body);
        if (now != percent) {
            percent = now;
            s_Progress(percent, "downloading");
        }
    }
    s_Progress(100, "verifying");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int dlen = 0;
    if (EVP_DigestFinal_ex(whole, digest, &dlen) != 1 || dlen != 32)
        return 8;
    if (offer.has_checksum && std::memcmp(digest, offer.checksum, 32) != 0) {
        std::printf("[LuCloudOta] checksum mismatch (download corrupted).\n");
        return 3;
    }
    uint8_t body_digest[32];
    const KfwcStatus st = KfwcVerify_Final(ctx, baseline, System_GetPcbId(), body_digest, nullptr);
    switch (st) {
    case kKfwcOk: {
        // The digest is published only here, after every check has passed.
        std::lock_guard<std::mutex> g(s_Lock);
        std::memcpy(s_Verified, body_digest, 32);
        s_VerifiedValid = true;
        return 0;
    }
    case kKfwcBadHeader:
        return 2;
    case kKfwcRollback:
        return 5;
    case kKfwcBoardMismatch:
        std::printf("[LuCloudOta] Board ID mismatch (target_board_id).\n");
        return 6;
    case kKfwcBadSignature:
        std::printf("[LuCloudOta] Signature verification failed.\n");
        return 4;
    default:
        return 8;
    }
}

void* s_TaskOta(void*)
{
    OtaOffer offer;
    LuCloudOtaRegistration reg;
    {
        // The run works on these copies, so callbacks registered later take effect with the next
        // run.
        std::lock_guard<std::mutex> g(s_Lock);
        offer = s_Offer;
        reg = s_Reg;
    }
    std::printf("[LuCloudOta] Task_Ota started. size=%zu (container)\n", static_cast<std::size_t>(offer.size));
    auto* buf = static_cast<unsigned char*>(std::malloc(kBlockMax));
    EVP_MD_CTX* whole = EVP_MD_CTX_new();
    // Stays 8 when the buffer or the digest context could not be set up.
    int result = 8;
    if (buf && whole && EVP_DigestInit_ex(whole, EVP_sha256(), nullptr) == 1)
        result = s_Run(offer, buf, whole, reg);
    EVP_MD_CTX_free(whole);
    std::free(buf);
    if (result == 0) {
        std::printf("[LuCloudOta] Verify OK. Hand off to upper layer for apply.\n");
        s_Progress(100, "completed");
    } else {
        std::printf("[LuCloudOta] OTA failed: result=%d\n", result);
        s_Progress(0, "failed");
    }
    std::fflush(stdout);
    // Called without s_Lock held, so finish can fetch the new digest through
    // LuCloudOta_VerifiedDigestGet.
    if (reg.finish)
        reg.finish(result, offer.version, reg.cookie);
    s_Job.Done();
    return nullptr;
}

}  // namespace

void LuCloudOta_SetApplyCallbacks(LuCloudOtaFeedCb feed, LuCloudOtaFinishCb finish, std::size_t first_block,
                                  void* cookie)
{
    std::lock_guard<std::mutex> g(s_Lock);
    s_Reg.feed = feed;
    s_Reg.finish = finish;
    s_Reg.first_block = first_block;
    s_Reg.cookie = cookie;
}

void LuCloudOta_SetStartCallback(LuCloudOtaStartCb start)
{
    std::lock_guard<std::mutex> g(s_Lock);
    s_Reg.start = start;
}

LuCloudOtaRegistration LuCloudOta_Registration(void)
{
    std::lock_guard<std::mutex> g(s_Lock);
    return s_Reg;
}

int LuCloudOta_ParseUrlPayload(const char* json, OtaOffer* offer)
{
    if (!offer)
        return -1;
    // Cleared first, so a rejected payload leaves an empty URL, which LuCloudOta_Start refuses.
    std::memset(offer, 0, sizeof *offer);
    cJSON* root = json ? cJSON_Parse(json) : nullptr;
    if (!root)
        return -1;
    int rc = -1;
    cJSON* url = cJSON_GetObjectItem(root, "url");
    cJSON* size = cJSON_GetObjectItem(root, "size");
    if (cJSON_IsString(url) && url->valuestring && cJSON_IsNumber(size) && size->valuedouble >= 1 &&
        std::strlen(url->valuestring) < sizeof offer->url) {
        std::snprintf(offer->url, sizeof offer->url, "%s", url->valuestring);
        offer->size = static_cast<uint64_t>(size->valuedouble);
        cJSON* ver = cJSON_GetObjectItem(root, "version");
        if (cJSON_IsString(ver) && ver->valuestring)
            std::snprintf(offer->version, sizeof offer->version, "%s", ver->valuestring);
        cJSON* sum = cJSON_GetObjectItem(root, "checksum");
        if (cJSON_IsString(sum) && sum->valuestring) {
            const char* p = sum->valuestring;
            if (strncasecmp(p, "sha256:", 7) == 0)
                p += 7;
            std::size_t n = 0;
            for (; n < 32; ++n) {
                // The second digit is read only if the first is valid, which keeps the loop from
                // reading past the end of a short text. "ab" gives 10 << 4 | 11 = 171.
                int hi = s_HexDigit(p[2 * n]), lo = hi < 0 ? -1 : s_HexDigit(p[2 * n + 1]);
                if (hi < 0 || lo < 0)
                    break;
                offer->checksum[n] = static_cast<uint8_t>(hi << 4 | lo);
            }
            // Set only for exactly 64 hex digits; p[64] is read only once all 64 have been seen.
            offer->has_checksum = n == 32 && p[64] == '\0';
        }
        rc = 0;
    }
    cJSON_Delete(root);
    return rc;
}

int LuCloudOta_Start(const OtaOffer* offer)
{
    if (!offer || !offer->url[0] || offer->size < 129) {
        std::printf("[LuCloudOta] Invalid params.\n");
        return -1;
    }
    return s_Job.Start("OtaTsk", s_TaskOta, "[LuCloudOta] Already running.\n", [&] {
        std::lock_guard<std::mutex> g(s_Lock);
        s_Offer = *offer;
        // Invalidates the digest of an earlier run, so it cannot be taken for that of the new
        // offer.
        s_VerifiedValid = false;
        return true;
    });
}

void LuCloudOta_SetBaseline(uint32_t code)
{
    s_Baseline = code;
}

uint32_t LuCloudOta_GetBaseline(void)
{
    return s_Baseline;
}

// Reads up to three decimal parts of 0 to 255 and ignores what follows them: "1.2.3" and
// "1.2.3-rc1" both give 0x01020300, and "1.2" gives 0x01020000. "1.256" gives 0, which as a
// baseline blocks updates.
uint32_t LuCloudOta_ParseVersion(const char* text)
{
    if (!text || !std::isdigit(static_cast<unsigned char>(text[0]))) {
        std::printf("[LuCloudOta] cannot parse version \"%s\". Cloud OTA will be rejected.\n", text ? text : "");
        return 0;
    }
    uint32_t parts[3] = {0, 0, 0};
    const char* p = text;
    for (int i = 0; i < 3; ++i) {
        unsigned long v = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            v = v * 10 + static_cast<unsigned long>(*p++ - '0');
            // Checked after each digit, so v stays small and a long run of digits cannot overflow
            // it.
            if (v > 255) {
                std::printf("[LuCloudOta] version part out of range in \"%s\"\n", text);
                return 0;
            }
        }
        parts[i] = static_cast<uint32_t>(v);
        // A dot counts only with a digit behind it, so "1.2." ends after the second part.
        if (i < 2 && p[0] == '.' && std::isdigit(static_cast<unsigned char>(p[1])))
            ++p;
        else
            break;
    }
    return parts[0] << 24 | parts[1] << 16 | parts[2] << 8;
}

int LuCloudOta_VerifiedDigestGet(uint8_t out[32])
{
    std::lock_guard<std::mutex> g(s_Lock);
    if (!out || !s_VerifiedValid)
        return -1;
    std::memcpy(out, s_Verified, 32);
    return 0;
}

int LuCloudOta_IsRunning(void)
{
    return s_Job.Busy() ? 1 : 0;
}

void LuCloudOta_Join(void)
{
    s_Job.Join();
}
