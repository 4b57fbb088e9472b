/*
 * Judges a signed container with OpenSSL while its body arrives in pieces. Init checks the header,
 * keeps a parsed copy and starts two digests; Update feeds body bytes to both; Final closes them,
 * verifies the signature and then compares the board id and version from the kept header. The
 * rollback rule and the test key are process-wide atomics read during Final, so a change also
 * affects contexts already open. The context belongs to the caller from a successful Init until
 * KfwcVerify_Free, whether or not Final was reached.
 */
#include "common/kfwc_verify.h"

#include "common/formats/le_bytes.h"
#include "common/kfwc_verify_testing.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "common/ota_pubkey.inc"  // kOtaPubkeyPem, made by the build from OTA_PUBKEY_PEM

// One check in progress; it owns both digests. signed_digest covers the header and the body, while
// body_digest covers the body alone and is only handed to the caller, with no part in the verdict.
struct KfwcVerifyCtx {
    EVP_MD_CTX* signed_digest;
    EVP_MD_CTX* body_digest;
    KfwcHeaderInfo info;
};

namespace {
std::atomic<KfwcRollbackRule> s_Rule{KfwcRollbackRule::kZeroBlocks};
// Null selects the built-in key. Only the pointer is kept, so the text must outlive its use.
std::atomic<const char*> s_TestKey{nullptr};

// Shared by KfwcVerify_ParseHeader and KfwcVerify_Init. All tests come before info is touched, so
// a refused header leaves it unchanged.
KfwcStatus s_Check(const uint8_t* data, std::size_t length, KfwcHeaderInfo* info)
{
    if (!data || length < kKfwcHeaderSize)
        return kKfwcBadHeader;
    if (std::memcmp(data, "KFWC", 4) != 0)
        return kKfwcBadHeader;
    if (LeBytes_Get16(data + 6) != kKfwcHeaderSize || LeBytes_Get16(data + 4) != 1 || LeBytes_Get32(data + 8) != 1 ||
        LeBytes_Get32(data + 12) != 1)
        return kKfwcBadHeader;
    uint32_t sig_len = LeBytes_Get32(data + 48);
    // The upper bound keeps the verifier within the 72-byte signature array of KfwcHeaderInfo.
    if (sig_len == 0 || sig_len > kKfwcSignatureMax)
        return kKfwcBadHeader;
    if (info) {
        std::memset(info, 0, sizeof *info);
        info->format_version = LeBytes_Get16(data + 4);
        info->header_size = LeBytes_Get16(data + 6);
        info->fixed_word1 = LeBytes_Get32(data + 8);
        info->fixed_word2 = LeBytes_Get32(data + 12);
        info->version_code = LeBytes_Get32(data + 16);
        // The text may fill all 16 bytes without a terminator, so the 17th is set here.
        std::memcpy(info->fw_version_str, data + 20, 16);
        info->fw_version_str[16] = '\0';
        // Low word first: words 0 and 1 give 4,294,967,296. The high word is widened before the
        // shift, since shifting a 32-bit value by 32 is undefined.
        info->body_size = static_cast<uint64_t>(LeBytes_Get32(data + 36)) | static_cast<uint64_t>(LeBytes_Get32(data + 40)) << 32;
        info->key_id = LeBytes_Get32(data + 44);
        info->signature_length = sig_len;
        std::memcpy(info->signature, data + 52, kKfwcSignatureMax);
        info->target_board_id = data[124];
    }
    return kKfwcOk;
}

bool s_Finish(EVP_MD_CTX* md, uint8_t out[kKfwcDigestSize])
{
    unsigned int n = 0;
    return EVP_DigestFinal_ex(md, out, &n) == 1 && n == kKfwcDigestSize;
}

// 0 valid, 4 not valid, 5 the key or verifier could not be set up.
KfwcStatus s_VerifySignature(const KfwcHeaderInfo& info, const uint8_t digest[kKfwcDigestSize])
{
    const char* pem = s_TestKey.load();
    if (!pem)
        pem = kOtaPubkeyPem;
    // Length -1 makes OpenSSL measure the text up to its terminator.
    BIO* bio = BIO_new_mem_buf(pem, -1);
    EVP_PKEY* key = bio ? PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (!key) {
        std::printf("[KfwcVerify] Public key load failed (placeholder?). Replace OTA_PUBKEY_PEM.\n");
        return kKfwcInternal;
    }
    KfwcStatus st = kKfwcInternal;
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new(key, nullptr);
    // The message is already hashed; naming SHA-256 tells the verifier what kind of digest the 32
    // bytes are.
    if (pctx && EVP_PKEY_verify_init(pctx) == 1 && EVP_PKEY_CTX_set_signature_md(pctx, EVP_sha256()) == 1) {
        // Any result but 1 counts as a bad signature, including the negative ones OpenSSL gives
        // for errors such as a malformed encoding.
        st = EVP_PKEY_verify(pctx, info.signature, info.signature_length, digest, kKfwcDigestSize) == 1
                 ? kKfwcOk
                 : kKfwcBadSignature;
    }
    EVP_PKEY_CTX_free(pctx);
    EVP_PKEY_free(key);
    return st;
}
}  // namespace

void KfwcVerify_SetRollbackRule(KfwcRollbackRule rule)
{
    s_Rule.store(rule);
}

void KfwcVerify_SetPublicKeyForTest(const char* pem)
{
    s_TestKey.store(pem);
}

KfwcStatus KfwcVerify_ParseHeader(const uint8_t* data, std::size_t length, KfwcHeaderInfo* info)
{
    return s_Check(data, length, info);
}

KfwcStatus KfwcVerify_Init(KfwcVerifyCtx** ctx, const uint8_t* data, std::size_t length)
{
    if (!ctx)
        return kKfwcInternal;
    *ctx = nullptr;
    KfwcHeaderInfo info;
    if (s_Check(data, length, &info) != kKfwcOk)
        return kKfwcBadHeader;
    // Either digest may be null here. That is caught below, once c owns both, so one
    // KfwcVerify_Free undoes a partial set-up.
    KfwcVerifyCtx* c = new (std::nothrow) KfwcVerifyCtx{EVP_MD_CTX_new(), EVP_MD_CTX_new(), info};
    if (!c)
        return kKfwcInternal;
    uint8_t zeroed[kKfwcHeaderSize];
    std::memcpy(zeroed, data, sizeof zeroed);
    // The signature cannot cover itself, so its length and bytes are hashed as zeros. The board id
    // at byte 124 and the version code at byte 16 stay as they are and so are covered.
    std::memset(zeroed + 48, 0, 124 - 48);
    if (!c->signed_digest || !c->body_digest || EVP_DigestInit_ex(c->signed_digest, EVP_sha256(), nullptr) != 1 ||
        EVP_DigestInit_ex(c->body_digest, EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(c->signed_digest, zeroed, sizeof zeroed) != 1) {
        KfwcVerify_Free(c);
        return kKfwcInternal;
    }
    *ctx = c;
    return kKfwcOk;
}

KfwcStatus KfwcVerify_Update(KfwcVerifyCtx* ctx, const void* data, std::size_t length)
{
    if (!ctx)
        return kKfwcInternal;
    // Tested before data, so an empty block with a null pointer passes.
    if (length == 0)
        return kKfwcOk;
    if (!data)
        return kKfwcInternal;
    if (EVP_DigestUpdate(ctx->signed_digest, data, length) != 1 || EVP_DigestUpdate(ctx->body_digest, data, length) != 1)
        return kKfwcInternal;
    return kKfwcOk;
}

KfwcStatus KfwcVerify_Final(KfwcVerifyCtx* ctx, uint32_t baseline, uint8_t board_id, uint8_t* body_digest,
                            KfwcHeaderInfo* info)
{
    if (!ctx)
        return kKfwcInternal;
    uint8_t signed_md[kKfwcDigestSize], body_md[kKfwcDigestSize];
    // Finishing closes the digests, so the context takes no further Update or Final.
    if (!s_Finish(ctx->signed_digest, signed_md) || !s_Finish(ctx->body_digest, body_md))
        return kKfwcInternal;
    if (info)
        *info = ctx->info;
    if (body_digest)
        std::memcpy(body_digest, body_md, sizeof body_md);

    // The board id and version are unproven header bytes until the signature holds, so it is
    // judged first.
    KfwcStatus st = s_VerifySignature(ctx->info, signed_md);
    if (st != kKfwcOk)
        return st;
    if (ctx->info.target_board_id != board_id) {
        std::printf("[KfwcVerify] Board mismatch: target=%u device=%u\n", ctx->info.target_board_id, board_id);
        return kKfwcBoardMismatch;
    }
    const uint32_t fw = ctx->info.version_code;
    const bool zero_accepts = s_Rule.load() == KfwcRollbackRule::kZeroAccepts;
    // With baseline 5, versions 5 and 6 pass and 4 is refused. A baseline of 0 would be below or
    // equal to any version, so the rule decides that case instead.
    const bool accept = baseline == 0 ? zero_accepts : baseline <= fw;
    if (!accept) {
        std::printf("[KfwcVerify] Rollback blocked: fw=0x%08X < current=0x%08X\n", fw, baseline);
        return kKfwcRollback;
    }
    return kKfwcOk;
}

void KfwcVerify_Free(KfwcVerifyCtx* ctx)
{
    if (!ctx)
        return;
    EVP_MD_CTX_free(ctx->signed_digest);
    EVP_MD_CTX_free(ctx->body_digest);
    delete ctx;
}
