/*
 * Plays a container into the registered image apply through its start, feed and finish callbacks,
 * while the same body bytes go through the container check. OtaFeed_Run only wraps an in-memory
 * container as a reader for OtaFeed_Stream, which does the work. A refused header goes to finish
 * with code 2 and start is not called; after that, the first non-zero code ends the feeding and is
 * what finish gets.
 */
#include "ota_feed.h"

#include "common/kfwc_verify.h"
#include "fxcore/net/cloud/lu_cloud_ota_testing.h"

#include <algorithm>
#include <cstring>
#include <vector>

OtaFeedRun OtaFeed_Stream(const uint8_t header[128], std::size_t body, const OtaFeedRead& read, uint32_t baseline,
                          uint8_t board_id, const std::string& extra, const std::function<void()>& ready)
{
    OtaFeedRun run;
    const LuCloudOtaRegistration reg = LuCloudOta_Registration();
    KfwcVerifyCtx* ctx = nullptr;
    KfwcHeaderInfo info{};
    if (KfwcVerify_Init(&ctx, header, 128) != kKfwcOk || KfwcVerify_ParseHeader(header, 128, &info) != kKfwcOk) {
        run.finish_code = 2;
        reg.finish(run.finish_code, "1.4.0", reg.cookie);
        return run;
    }
    constexpr std::size_t kMax = 1 << 20;
    std::vector<uint8_t> buf(kMax);
    if (ready)
        ready();
    int code = 0;
    if (reg.start(body, info.fw_version_str, reg.cookie) != 0)
        code = 7;
    std::size_t block = reg.first_block, off = 0;
    while (code == 0 && off < body) {
        // Capped by the rest of the body and by the buffer: for 300 body bytes, a first block of
        // 128 and then an answer of 0, the lengths are 128 and 172.
        std::size_t len = std::min(body - off, block == 0 || block > kMax ? kMax : block);
        run.peak_block = std::max(run.peak_block, len);
        if (!read(buf.data(), off, len)) {
            code = 1;
            break;
        }
        KfwcVerify_Update(ctx, buf.data(), len);
        std::size_t next = 0;
        run.feed_rc = reg.feed(buf.data(), len, off, body, &next, reg.cookie);
        if (run.feed_rc != 0)
            code = 7;
        block = next;
        off += len;
    }
    // The extra bytes go to feed alone, at offset body; they skip KfwcVerify_Update, so the
    // verdict below does not cover them.
    if (code == 0 && !extra.empty()) {
        std::size_t next = 0;
        run.feed_rc = reg.feed(reinterpret_cast<const uint8_t*>(extra.data()), extra.size(), off, body, &next,
                               reg.cookie);
        if (run.feed_rc != 0)
            code = 7;
    }
    if (code == 0) {
        const KfwcStatus st = KfwcVerify_Final(ctx, baseline, board_id, nullptr, nullptr);
        code = st == kKfwcOk ? 0 : st == 1 ? 2 : st == 2 ? 5 : st == 3 ? 6 : st == 4 ? 4 : 8;
    }
    KfwcVerify_Free(ctx);
    run.finish_code = code;
    reg.finish(code, "1.4.0", reg.cookie);
    return run;
}

OtaFeedRun OtaFeed_Run(const std::string& c, uint32_t baseline, uint8_t board_id, const std::string& extra)
{
    uint8_t header[128] = {};
    // A container under 128 bytes leaves the header's tail zero and the body empty.
    std::memcpy(header, c.data(), std::min<std::size_t>(c.size(), 128));
    const std::size_t body = c.size() > 128 ? c.size() - 128 : 0;
    return OtaFeed_Stream(
        header, body,
        [&](uint8_t* buf, std::size_t off, std::size_t len) {
            std::memcpy(buf, c.data() + 128 + off, len);
            return true;
        },
        baseline, board_id, extra);
}
