// The container check: header rules, what the signature covers, board and
// rollback rules in their order, streaming in any blocks, and the key.
#include "common/kfwc_verify.h"
#include "common/kfwc_verify_testing.h"
#include "support/captured_stdout.h"
#include "support/kfwc_fixture.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// What one run of the check leaves behind: its result, what it printed and the digest of the body.
struct Verdict {
    KfwcStatus status;
    std::string out;
    uint8_t digest[32];
};

// Init, the body in blocks of the given size (0: one block), Final.
Verdict Check(const std::string& c, uint32_t baseline, uint8_t board, std::size_t block = 0)
{
    // Zeroed, so the digest is defined even when Init fails and Final is not reached.
    Verdict v{};
    KfwcVerifyCtx* ctx = nullptr;
    // An ASSERT leaves its function with a plain return, so it ends only this lambda and Check
    // still returns a verdict.
    v.out = Captured([&] {
        v.status = KfwcVerify_Init(&ctx, reinterpret_cast<const uint8_t*>(c.data()), c.size());
        if (v.status != kKfwcOk)
            return;
        const std::string body = c.substr(kKfwcHeaderSize);
        // The last block is cut to what remains: 5003 bytes in blocks of 4096 give 4096 and 907.
        std::size_t step = block ? block : body.size();
        for (std::size_t at = 0; at < body.size(); at += step)
            ASSERT_EQ(KfwcVerify_Update(ctx, body.data() + at, std::min(step, body.size() - at)), kKfwcOk);
        v.status = KfwcVerify_Final(ctx, baseline, board, v.digest, nullptr);
        KfwcVerify_Free(ctx);
    });
    return v;
}

// Works on its own copy, so a test can derive many damaged containers from good_. Put32 below
// changes its argument in place.
std::string Poke(std::string c, std::size_t off, uint8_t byte)
{
    c[off] = static_cast<char>(byte);
    return c;
}

void Put32(std::string& c, std::size_t off, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        c[off + i] = static_cast<char>(v >> (8 * i));
}

class KfwcVerifyTest : public ::testing::Test {
protected:
    // Builds one good container for each test, with a body of 5003 bytes, version 0x01020300 and
    // board 3. The tests need the private half of the built-in key and are skipped without it.
    void SetUp() override
    {
        if (!kfwc::HaveKey())
            GTEST_SKIP() << "the build's key is not a test pair (OTA_PUBKEY_PEM set)";
        KfwcVerify_SetRollbackRule(KfwcRollbackRule::kZeroBlocks);
        payload_ = dir_.file("payload", std::string(5000, 'p') + "end");
        good_ = kfwc::Make(dir_, "--bare " + payload_ + " --version-code 0x01020300 --version-text 103_205_1.4.0 --board-id 3");
    }
    // The key and the rollback rule are settings of the whole process, so both are put back for
    // the next test.
    void TearDown() override { KfwcVerify_SetPublicKeyForTest(nullptr); KfwcVerify_SetRollbackRule(KfwcRollbackRule::kZeroBlocks); }
    kfwc::Dir dir_;
    std::string payload_, good_;
};

TEST_F(KfwcVerifyTest, HeaderRules)
{
    struct Case {
        const char* name;
        std::string bytes;
        KfwcStatus want;
    };
    // Each copy gets one changed field. The signature length at offset 48 may be 1 to 72, as the
    // signature's field has 72 bytes. 72 passes here whatever the real length is, because neither
    // ParseHeader nor Init checks the signature.
    std::string sig0 = good_, sig73 = good_, sig72 = good_;
    Put32(sig0, 48, 0);
    Put32(sig73, 48, 73);
    Put32(sig72, 48, 72);
    std::string fixed0 = good_, fixed2 = good_;
    Put32(fixed0, 8, 0);
    Put32(fixed2, 12, 2);
    const std::vector<Case> cases = {
        {"127 bytes", good_.substr(0, 127), kKfwcBadHeader},
        {"magic", Poke(good_, 2, 'X'), kKfwcBadHeader},
        {"format 2", Poke(good_, 4, 2), kKfwcBadHeader},
        {"size 127", Poke(good_, 6, 127), kKfwcBadHeader},
        {"fixed word 0", fixed0, kKfwcBadHeader},
        {"fixed word 2", fixed2, kKfwcBadHeader},
        {"signature length 0", sig0, kKfwcBadHeader},
        {"signature length 73", sig73, kKfwcBadHeader},
        {"signature length 72", sig72, kKfwcOk},
        {"good", good_, kKfwcOk},
    };
    for (const Case& c : cases) {
        KfwcHeaderInfo info;
        EXPECT_EQ(KfwcVerify_ParseHeader(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &info), c.want)
            << c.name;
        // Starts from a value that is not null, to show that a failing Init clears the pointer
        // itself.
        KfwcVerifyCtx* ctx = reinterpret_cast<KfwcVerifyCtx*>(1);
        EXPECT_EQ(KfwcVerify_Init(&ctx, reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.want)
            << c.name;
        EXPECT_EQ(ctx == nullptr, c.want != kKfwcOk) << c.name;
        // After a failed Init this passes null, which Free accepts.
        KfwcVerify_Free(ctx);
    }
    KfwcVerifyCtx* ctx = reinterpret_cast<KfwcVerifyCtx*>(1);
    EXPECT_EQ(KfwcVerify_Init(&ctx, nullptr, 128), kKfwcBadHeader);
    EXPECT_EQ(ctx, nullptr);
    // Without a place for the context the result is kKfwcInternal, whereas missing header bytes
    // count as a bad header.
    EXPECT_EQ(KfwcVerify_Init(nullptr, reinterpret_cast<const uint8_t*>(good_.data()), good_.size()), kKfwcInternal);
    EXPECT_EQ(KfwcVerify_ParseHeader(nullptr, 128, nullptr), kKfwcBadHeader);

    KfwcHeaderInfo info;
    ASSERT_EQ(KfwcVerify_ParseHeader(reinterpret_cast<const uint8_t*>(good_.data()), good_.size(), &info), kKfwcOk);
    EXPECT_EQ(info.version_code, 0x01020300u);
    EXPECT_STREQ(info.fw_version_str, "103_205_1.4.0");
    EXPECT_EQ(info.body_size, 5003u);
    EXPECT_EQ(info.target_board_id, 3);
    EXPECT_EQ(info.key_id, 1u);
}

TEST_F(KfwcVerifyTest, WhatTheSignatureCovers)
{
    // Bytes 48..123 (the signature's length and field) are zeroed in the
    // signed message: padding after the signature may hold anything.
    // Everything else is covered. A DER signature is 70 to 72 bytes: find one with padding.
    std::string padded;
    // The length of a DER signature varies with the signed message. Another key id changes the
    // message, so up to 16 tries are made to get one shorter than 72 bytes.
    for (int id = 1; id <= 16 && padded.empty(); ++id) {
        std::string c = kfwc::Make(dir_, "--bare " + payload_ + " --version-code 0x01020300 --board-id 3 --key-id " +
                                             std::to_string(id));
        if (static_cast<uint8_t>(c[48]) < 72)
            padded = c;
    }
    ASSERT_FALSE(padded.empty());
    // The signature starts at 52 and its field ends at 123. A signature of 70 bytes leaves 122 and
    // 123 as padding, and pad is then 122.
    const std::size_t pad = 52 + static_cast<uint8_t>(padded[48]);
    EXPECT_EQ(Check(Poke(padded, pad, 0xA5), 0x01020300, 3).status, kKfwcOk);
    EXPECT_EQ(Check(Poke(padded, 123, 0xA5), 0x01020300, 3).status, kKfwcOk);
    struct Case {
        const char* name;
        std::size_t off;
    };
    // The offsets lie on both sides of the zeroed range, in the header and in the body. Offset 60
    // is inside the signature itself, where a change fails because the signature no longer
    // matches.
    const std::vector<Case> cases = {
        {"board id", 124},    {"reserved 125", 125}, {"reserved 127", 127}, {"version text", 20},
        {"version code", 16}, {"key id", 44},        {"body byte", 128 + 4000}, {"last body byte", good_.size() - 1},
        {"signature byte", 60},
    };
    // XOR with a value other than zero changes the byte whatever it was, which writing a fixed
    // value would not ensure.
    for (const Case& c : cases)
        EXPECT_EQ(Check(Poke(good_, c.off, static_cast<uint8_t>(good_[c.off] ^ 0x5A)), 0x01020300, 3).status,
                  kKfwcBadSignature)
            << c.name;
}

TEST_F(KfwcVerifyTest, VerdictOrderAndRollback)
{
    const std::string other_board =
        kfwc::Make(dir_, "--bare " + payload_ + " --version-code 0x01020300 --board-id 5");
    struct Case {
        const char* name;
        std::string c;
        uint32_t baseline;
        KfwcRollbackRule rule;
        KfwcStatus want;
        const char* line;
    };
    // The signature is judged first, then the board, then the version. A container for board 5
    // with a version below the baseline reports only the board, and with a damaged body only the
    // signature, without a printed line. The two rules differ just at baseline 0: kZeroBlocks
    // refuses it and kZeroAccepts lets it pass. A lower version is refused under both.
    const std::vector<Case> cases = {
        {"equal", good_, 0x01020300, KfwcRollbackRule::kZeroBlocks, kKfwcOk, ""},
        {"newer", good_, 0x01010000, KfwcRollbackRule::kZeroBlocks, kKfwcOk, ""},
        {"lower", good_, 0x01020301, KfwcRollbackRule::kZeroBlocks, kKfwcRollback,
         "[KfwcVerify] Rollback blocked: fw=0x01020300 < current=0x01020301\n"},
        {"baseline 0, fxcore", good_, 0, KfwcRollbackRule::kZeroBlocks, kKfwcRollback,
         "[KfwcVerify] Rollback blocked: fw=0x01020300 < current=0x00000000\n"},
        {"baseline 0, recovery", good_, 0, KfwcRollbackRule::kZeroAccepts, kKfwcOk, ""},
        {"lower, recovery", good_, 0x02000000, KfwcRollbackRule::kZeroAccepts, kKfwcRollback,
         "[KfwcVerify] Rollback blocked: fw=0x01020300 < current=0x02000000\n"},
        {"other board", other_board, 0x01020300, KfwcRollbackRule::kZeroBlocks, kKfwcBoardMismatch,
         "[KfwcVerify] Board mismatch: target=5 device=3\n"},
        {"other board and lower", other_board, 0x7F000000, KfwcRollbackRule::kZeroBlocks, kKfwcBoardMismatch,
         "[KfwcVerify] Board mismatch: target=5 device=3\n"},
        {"other board, bad signature", Poke(other_board, 200, 0), 0x01020300, KfwcRollbackRule::kZeroBlocks,
         kKfwcBadSignature, ""},
    };
    for (const Case& c : cases) {
        // Set for each case, because the rule is not an argument of Final but a setting that
        // lasts.
        KfwcVerify_SetRollbackRule(c.rule);
        Verdict v = Check(c.c, c.baseline, 3);
        EXPECT_EQ(v.status, c.want) << c.name;
        EXPECT_EQ(v.out, c.line) << c.name;
    }
}

TEST_F(KfwcVerifyTest, AnyBlocksOneVerdictAndTheBodyDigest)
{
    const std::string body = good_.substr(kKfwcHeaderSize);
    uint8_t want[32];
    // The digest covers the body alone, so the 128 header bytes are left out.
    SHA256(reinterpret_cast<const uint8_t*>(body.data()), body.size(), want);
    // One block, single bytes, an uneven size, the 64-byte block of SHA-256 and a large block with
    // a shorter rest must all give the same result.
    for (std::size_t block : {std::size_t(0), std::size_t(1), std::size_t(7), std::size_t(64), std::size_t(4096)}) {
        Verdict v = Check(good_, 0x01020300, 3, block);
        EXPECT_EQ(v.status, kKfwcOk) << block;
        EXPECT_EQ(std::memcmp(v.digest, want, 32), 0) << block;
    }
    // The body digest comes with a failed verdict too.
    std::string bad = Poke(good_, 300, 0);
    // The expected digest is that of the damaged body, so it reports what was received and not
    // what was signed.
    const std::string bad_body = bad.substr(kKfwcHeaderSize);
    SHA256(reinterpret_cast<const uint8_t*>(bad_body.data()), bad_body.size(), want);
    Verdict v = Check(bad, 0x01020300, 3, 100);
    EXPECT_EQ(v.status, kKfwcBadSignature);
    EXPECT_EQ(std::memcmp(v.digest, want, 32), 0);

    KfwcVerifyCtx* ctx = nullptr;
    // The 128 header bytes are enough for Init; the body comes only through Update.
    ASSERT_EQ(KfwcVerify_Init(&ctx, reinterpret_cast<const uint8_t*>(good_.data()), 128), kKfwcOk);
    EXPECT_EQ(KfwcVerify_Update(ctx, nullptr, 0), kKfwcOk);
    // A null pointer is accepted only with length 0. The refused call leaves the context usable,
    // as Final still reaches a verdict below.
    EXPECT_EQ(KfwcVerify_Update(ctx, nullptr, 1), kKfwcInternal);
    EXPECT_EQ(KfwcVerify_Update(nullptr, "x", 1), kKfwcInternal);
    KfwcHeaderInfo info;
    EXPECT_EQ(KfwcVerify_Final(ctx, 1, 3, nullptr, &info), kKfwcBadSignature);  // the body is missing
    // No body was passed in, so this size comes from the header, and it is filled in although the
    // verdict is a failure.
    EXPECT_EQ(info.body_size, 5003u);
    KfwcVerify_Free(ctx);
    KfwcVerify_Free(nullptr);
    EXPECT_EQ(KfwcVerify_Final(nullptr, 1, 3, nullptr, nullptr), kKfwcInternal);
}

TEST_F(KfwcVerifyTest, Keys)
{
    // Correct in form but signed with another key, so it fails as a bad signature and not as a bad
    // header.
    const std::string foreign =
        kfwc::Make(dir_, "--bare " + payload_ + " --version-code 0x01020300 --board-id 3", FX_OTA_WRONG_KEY);
    EXPECT_EQ(Check(foreign, 0x01020300, 3).status, kKfwcBadSignature);

    // A key that cannot be loaded gives kKfwcInternal and its own message, which keeps a faulty
    // key apart from a faulty container. TearDown takes this key away again.
    KfwcVerify_SetPublicKeyForTest("-----BEGIN PUBLIC KEY-----\nnot a key\n-----END PUBLIC KEY-----\n");
    Verdict v = Check(good_, 0x01020300, 3);
    EXPECT_EQ(v.status, kKfwcInternal);
    EXPECT_EQ(v.out, "[KfwcVerify] Public key load failed (placeholder?). Replace OTA_PUBKEY_PEM.\n");
}

}  // namespace
