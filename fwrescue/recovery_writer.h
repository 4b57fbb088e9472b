#pragma once
// The image writers. Each takes the session's update plan, one image's
// stream and its signature verdict, writes the image where the plan says and
// reads it back. They hold no link and send nothing: the session turns the
// status they return into its reply.
#include <cstddef>
#include <cstdint>

// What the session decided for the images of one update.
struct RecoveryUpdatePlan {
    uint32_t mask = 0;         // kTarget* images to write (mirror pairs whole)
    char bank = 0;             // the Linux bank that is not booted: 'A' or 'B'
    int fipTarget = 2;         // the FIP bank to write: 0 or 1 (2 unknown)
    bool userfsClear = false;  // wipe /usr/local before the next user file that passes
};

// One image's payload (its block after the header), read in order while its
// signature check runs.
class RecoveryImageStream {
public:
    virtual long long Size() const = 0;
    // The next n bytes into out, fed to the check: 0, or -1 when the link failed.
    [[nodiscard]] virtual int Read(void* out, std::size_t n) = 0;
    // n bytes received and dropped, not checked: 0, or -1 when the link failed.
    [[nodiscard]] virtual int Drop(long long n) = 0;

protected:
    ~RecoveryImageStream() = default;
};

// The container's verdict over what the stream gave, asked once after its end.
class RecoveryVerdict {
public:
    // true when the signature holds (its log line written; a user file's
    // line has no version).
    [[nodiscard]] virtual bool Passed(bool userFile) = 0;

protected:
    ~RecoveryVerdict() = default;
};

enum class RecoveryWriteStatus {
    kWritten,          // written and read back, or a copy the plan skips
    kSignatureBad,     // the verdict failed; nothing was committed
    kFailed,           // the link, the write or the read-back failed
    kMirrorTolerated,  // a boot copy's write failed; its mirror may carry the update
};

// bootfs, rootfs into the plan's Linux bank.
[[nodiscard]] RecoveryWriteStatus Recovery_WriteUbiVolume(const RecoveryUpdatePlan& plan, const char* partition,
                                                          uint32_t crc, RecoveryImageStream& image,
                                                          RecoveryVerdict& verdict);
// fsbl-1, fsbl-2, fip-1, fip-2 (the FIP copies in the plan's FIP bank); a
// copy outside the plan's mask is received and checked, not written.
[[nodiscard]] RecoveryWriteStatus Recovery_WriteMtdPartition(const RecoveryUpdatePlan& plan, const char* partition,
                                                             uint32_t crc, RecoveryImageStream& image,
                                                             RecoveryVerdict& verdict);
// A user file's target, checked (and its folders made) before its image
// comes: true when it may come, else the refusal is logged.
[[nodiscard]] bool Recovery_PrepareUserFile(const char* path);
// One user file below /usr/local; *cleared when the plan's wipe was done.
[[nodiscard]] RecoveryWriteStatus Recovery_WriteUserFile(const RecoveryUpdatePlan& plan, const char* path,
                                                         uint32_t crc, RecoveryImageStream& image,
                                                         RecoveryVerdict& verdict, bool* cleared);

// 0 when the CRC-32 of the first length bytes of /dev/NAME equals crc. A raw
// flash partition is read through its good erase blocks, as nandwrite wrote it.
[[nodiscard]] int Recovery_VerifyCrc32(const char* name, long long length, uint32_t crc);
