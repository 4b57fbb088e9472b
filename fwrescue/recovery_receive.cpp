// One image block from the gadget tty, checked while it arrives.
#include "fwrescue/recovery_receive.h"

#include "common/kfwc_verify.h"
#include "fwrescue/recovery_link.h"
#include "fwrescue/recovery_port.h"

#include <cstdio>

namespace {
// Reads one image block in order: ReceiveHeader starts the container check with the header, Read
// gathers payload and feeds it to that check, and Passed closes it with the verdict. A failed
// check does not stop the reading but is remembered in m_SigFail, because the payload still has to
// leave the tty before the next line can be read. Link failures come back separately, as false or
// -1.
constexpr std::size_t kPiece = 1024;
}  // namespace

// An announced 1128 bytes leave a payload of 1000.
RecoveryLinkImage::RecoveryLinkImage(int fd, long long size)
    : m_Fd(fd), m_Payload(size - static_cast<long long>(kKfwcHeaderSize))
{
}

RecoveryLinkImage::~RecoveryLinkImage()
{
    // Frees the check when the transfer broke off before Passed, which otherwise frees and clears
    // it.
    if (m_Ctx)
        KfwcVerify_Free(m_Ctx);
}

bool RecoveryLinkImage::ReceiveHeader()
{
    uint8_t header[kKfwcHeaderSize];
    if (Recovery_RxGather(m_Fd, header, sizeof header, kRecoveryWaitMs) != 0) {
        std::printf("Update header receive failed\n");
        return false;
    }
    std::printf("Update Header (%u bytes):\n", static_cast<unsigned>(sizeof header));
    for (std::size_t i = 0; i < sizeof header; ++i)
        std::printf("%02X %s", header[i], (i + 1) % 16 == 0 ? "\n" : "");
    if (KfwcVerify_Init(&m_Ctx, header, sizeof header) != kKfwcOk) {
        // Null marks that no check is running: Read then only gathers, and Passed reports a bad
        // header.
        m_Ctx = nullptr;
        std::printf("KFWC header verify failed\n");
    }
    m_SigFail = m_Ctx == nullptr;
    return true;
}

long long RecoveryLinkImage::Size() const
{
    return m_Payload;
}

int RecoveryLinkImage::Read(void* out, std::size_t n)
{
    if (Recovery_RxGather(m_Fd, out, n, kRecoveryWaitMs) != 0)
        return -1;
    // A failed update counts as a bad signature.
    if (m_Ctx && KfwcVerify_Update(m_Ctx, out, n) != kKfwcOk)
        m_SigFail = true;
    return 0;
}

// Dropped bytes leave the link without entering the check. 2500 bytes go in pieces of 1024, 1024
// and 452.
int RecoveryLinkImage::Drop(long long n)
{
    unsigned char buf[kPiece];
    while (n > 0) {
        const std::size_t k = n < static_cast<long long>(kPiece) ? static_cast<std::size_t>(n) : kPiece;
        if (Recovery_RxGather(m_Fd, buf, k, kRecoveryWaitMs) != 0)
            return -1;
        n -= static_cast<long long>(k);
    }
    return 0;
}

// The context is used up here, so a second call returns false. An earlier failed update keeps the
// result false even when KfwcVerify_Final succeeds.
bool RecoveryLinkImage::Passed(bool userFile)
{
    const unsigned board = static_cast<unsigned>(Recovery_GetBoardId());
    KfwcStatus rc = kKfwcBadHeader;
    KfwcHeaderInfo info = {};
    if (m_Ctx) {
        rc = KfwcVerify_Final(m_Ctx, 0, static_cast<uint8_t>(board), nullptr, &info);
        KfwcVerify_Free(m_Ctx);
        m_Ctx = nullptr;
    }
    if (rc != kKfwcOk) {
        m_SigFail = true;
        std::printf("KFWC verify failed: result=%d\n", static_cast<int>(rc));
    } else if (userFile) {
        std::printf("KFWC verify OK: board_id=%u\n", board);
    } else {
        std::printf("KFWC verify OK: version=%s (code=0x%08X), board_id=%u\n", info.fw_version_str,
                    info.version_code, board);
    }
    return !m_SigFail;
}
