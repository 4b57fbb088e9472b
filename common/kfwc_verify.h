#pragma once
// The check of a signed firmware container (Kfwc): a 128-byte header, then the
// body. The header is checked first, the body streams through two SHA-256
// digests in blocks of any size, and the final verdict covers, in this order,
// the ECDSA P-256 signature, the target board id and the rollback rule.
// The signed message is the header with bytes 48..123 zeroed, then the body.
// The verification key is the build's OTA_PUBKEY_PEM. Log lines begin "[KfwcVerify] ".
#include <cstddef>
#include <cstdint>

constexpr std::size_t kKfwcHeaderSize = 128;
constexpr std::size_t kKfwcSignatureMax = 72;
constexpr std::size_t kKfwcDigestSize = 32;

using KfwcStatus = uint32_t;
constexpr KfwcStatus kKfwcOk = 0;
constexpr KfwcStatus kKfwcBadHeader = 1;
constexpr KfwcStatus kKfwcRollback = 2;
constexpr KfwcStatus kKfwcBoardMismatch = 3;
constexpr KfwcStatus kKfwcBadSignature = 4;
constexpr KfwcStatus kKfwcInternal = 5;

struct KfwcHeaderInfo {
    uint16_t format_version;
    uint16_t header_size;
    uint32_t fixed_word1;
    uint32_t fixed_word2;
    uint32_t version_code;
    char fw_version_str[17];  // the 16 characters, NUL-terminated
    uint64_t body_size;
    uint32_t key_id;
    uint32_t signature_length;
    uint8_t signature[kKfwcSignatureMax];
    uint8_t target_board_id;
};

struct KfwcVerifyCtx;

// How a baseline version of 0 is judged. fxcore (the default): it blocks every
// container. The recovery receiver: it means no rollback check.
enum class KfwcRollbackRule { kZeroBlocks, kZeroAccepts };
// Set once at the start of a program, before any check.
void KfwcVerify_SetRollbackRule(KfwcRollbackRule rule);

// 0, or 1 on a bad header; fills info when given.
KfwcStatus KfwcVerify_ParseHeader(const uint8_t* data, std::size_t length, KfwcHeaderInfo* info);
// *ctx is set to a new context (0), or null (1 bad header, 5 internal).
KfwcStatus KfwcVerify_Init(KfwcVerifyCtx** ctx, const uint8_t* data, std::size_t length);
// The next body bytes, in order. Length 0 returns 0 whatever data is.
KfwcStatus KfwcVerify_Update(KfwcVerifyCtx* ctx, const void* data, std::size_t length);
// The verdict. baseline: the device's current version code; board_id: the
// device's. body_digest (32 bytes) and info, when given, are filled before the
// verdict, whatever it is. A context is finished once, then freed.
KfwcStatus KfwcVerify_Final(KfwcVerifyCtx* ctx, uint32_t baseline, uint8_t board_id, uint8_t* body_digest,
                            KfwcHeaderInfo* info);
void KfwcVerify_Free(KfwcVerifyCtx* ctx);  // null is ignored
