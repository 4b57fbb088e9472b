#pragma once
// One image block from the gadget tty: its 128-byte header, then its payload
// read piece by piece through the container check (Kfwc), and the verdict.
#include "fwrescue/recovery_writer.h"

struct KfwcVerifyCtx;

class RecoveryLinkImage final : public RecoveryImageStream, public RecoveryVerdict {
public:
    // size: the announced block, header included.
    RecoveryLinkImage(int fd, long long size);
    ~RecoveryLinkImage();
    RecoveryLinkImage(const RecoveryLinkImage&) = delete;
    RecoveryLinkImage& operator=(const RecoveryLinkImage&) = delete;

    // The header, logged and checked: false when the link failed first (a
    // header that fails its check still counts against the verdict).
    [[nodiscard]] bool ReceiveHeader();

    long long Size() const override;
    [[nodiscard]] int Read(void* out, std::size_t n) override;
    [[nodiscard]] int Drop(long long n) override;
    [[nodiscard]] bool Passed(bool userFile) override;

private:
    int m_Fd;
    long long m_Payload;
    KfwcVerifyCtx* m_Ctx = nullptr;
    bool m_SigFail = false;
};
