#include "ota_feed.h"

#include "common/kfwc_verify.h"
#include "fxcore/net/lu_cloud_ota.h"

#include <algorithm>
#include <vector>

OtaFeedRun OtaFeed_Run(const std::string& c, uint32_t baseline, uint8_t board_id, const std::string& extra)
{
    OtaFeedRun run;
    const LuCloudOtaRegistration reg = LuCloudOta_StandinRegistration();
    KfwcVerifyCtx* ctx = nullptr;
    KfwcHeaderInfo info{};
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(c.data());
    if (KfwcVerify_Init(&ctx, bytes, c.size()) != kKfwcOk || KfwcVerify_ParseHeader(bytes, c.size(), &info) != kKfwcOk) {
        run.finish_code = 2;
        reg.finish(run.finish_code, "1.4.0", reg.cookie);
        return run;
    }
    const std::size_t body = c.size() - kKfwcHeaderSize;
    constexpr std::size_t kMax = 1 << 20;
    int code = 0;
    if (reg.start(body, info.fw_version_str, reg.cookie) != 0)
        code = 7;
    std::size_t block = reg.first_block, off = 0;
    while (code == 0 && off < body) {
        std::size_t len = std::min(body - off, block == 0 || block > kMax ? kMax : block);
        run.peak_block = std::max(run.peak_block, len);
        KfwcVerify_Update(ctx, bytes + kKfwcHeaderSize + off, len);
        std::size_t next = 0;
        run.feed_rc = reg.feed(bytes + kKfwcHeaderSize + off, len, off, body, &next, reg.cookie);
        if (run.feed_rc != 0)
            code = 7;
        block = next;
        off += len;
    }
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
