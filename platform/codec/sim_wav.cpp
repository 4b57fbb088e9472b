// WAV reading and writing of the simulated codec.
#include "platform/codec/sim_wav.h"

#include "common/formats/le_bytes.h"
#include "platform/board/fd_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Parses a WAV file down to its sample data and serves frames as mono doubles or stereo 32-bit
// integers, and writes 48 kHz stereo 32-bit WAV files. On the reading side, SimWav_Open walks the
// chunks and leaves the descriptor at the first sample; both read functions then share ReadFrames,
// which moves that file position and framesRead forward together. On the writing side,
// SimWav_Create must come first, SimWav_Append adds frames and refreshes the header, and
// SimWav_Finish closes the file. An fd below zero marks either struct as not open.
bool ReadAll(int fd, void* buf, std::size_t n)
{
    uint8_t* p = static_cast<uint8_t*>(buf);
    while (n > 0) {
        const ssize_t r = read(fd, p, n);
        // A signal can interrupt the read before any byte arrives, so this is retried rather than
        // reported as a failure.
        if (r < 0 && errno == EINTR)
            continue;
        // End of file before n bytes counts as failure too, so callers never use a partly filled
        // buffer.
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// Copies the text, cut to size, so callers may pass a local buffer. The -1 lets SimWav_Open report
// and return in one statement.
int Refuse(char* why, std::size_t size, const char* text)
{
    std::snprintf(why, size, "%s", text);
    return -1;
}

}  // namespace

// Returns 0 with the descriptor owned by in, or -1 with the reason in why. Every failure after the
// open closes the descriptor here, and in->fd is assigned only once all checks have passed.
int SimWav_Open(SimWavIn* in, const char* path, char* why, std::size_t size)
{
    *in = SimWavIn{};
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Refuse(why, size, std::strerror(errno));
    uint8_t riff[12];
    if (!ReadAll(fd, riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
        close(fd);
        return Refuse(why, size, "not a WAV file");
    }
    bool haveFmt = false;
    uint16_t format = 0, channels = 0, bits = 0, align = 0;
    uint32_t rate = 0;
    for (;;) {
        uint8_t hdr[8];
        if (!ReadAll(fd, hdr, 8)) {
            close(fd);
            return Refuse(why, size, haveFmt ? "no data chunk" : "not a WAV file (no format chunk)");
        }
        const uint32_t len = LeBytes_Get32(hdr + 4);
        if (std::memcmp(hdr, "fmt ", 4) == 0) {
            uint8_t fmt[40] = {};
            // The length is bounded before the read because it comes from the file and fmt holds
            // only 40 bytes. The fields used below need at least 16.
            if (len < 16 || len > sizeof fmt || !ReadAll(fd, fmt, len)) {
                close(fd);
                return Refuse(why, size, "not a WAV file (bad format chunk)");
            }
            // The pad byte after an odd-sized chunk is not counted in len; left unread, it would
            // shift the next chunk header by one byte.
            if (len & 1)
                lseek(fd, 1, SEEK_CUR);
            format = LeBytes_Get16(fmt);
            channels = LeBytes_Get16(fmt + 2);
            rate = LeBytes_Get32(fmt + 4);
            align = LeBytes_Get16(fmt + 12);
            bits = LeBytes_Get16(fmt + 14);
            // The extensible format keeps the real format code in the first two bytes of a 16-byte
            // GUID at offset 24, hence the need for 40 bytes. If the other 14 bytes differ from
            // the PCM family's, format becomes 0 and is refused at the data chunk.
            if (format == 0xFFFE && len >= 40) {
                static const uint8_t kPcmGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
                const uint16_t sub = LeBytes_Get16(fmt + 24);
                format = std::memcmp(fmt + 26, kPcmGuidTail, sizeof kPcmGuidTail) == 0 ? sub : 0;
            }
            haveFmt = true;
            continue;
        }
        if (std::memcmp(hdr, "data", 4) == 0) {
            if (!haveFmt) {
                close(fd);
                return Refuse(why, size, "not a WAV file (data before format)");
            }
            char text[160];
            if (format == 3) {
                close(fd);
                return Refuse(why, size, "floating-point samples; only 16, 24 or 32-bit integer PCM is supported");
            }
            if (format != 1) {
                std::snprintf(text, sizeof text, "compressed or unknown sample format %u; only 16, 24 or 32-bit integer PCM is supported", format);
                close(fd);
                return Refuse(why, size, text);
            }
            if (rate != 48000) {
                std::snprintf(text, sizeof text, "%u Hz; only 48000 Hz is supported", rate);
                close(fd);
                return Refuse(why, size, text);
            }
            if (bits != 16 && bits != 24 && bits != 32) {
                std::snprintf(text, sizeof text, "%u-bit samples; only 16, 24 or 32-bit integer PCM is supported", bits);
                close(fd);
                return Refuse(why, size, text);
            }
            if (channels != 1 && channels != 2) {
                std::snprintf(text, sizeof text, "%u channels; only mono or stereo is supported", channels);
                close(fd);
                return Refuse(why, size, text);
            }
            // For 24-bit stereo the block must be 2 * 24 / 8 = 6 bytes. The earlier checks on bits
            // and channels also ensure that align is not zero in the division below.
            if (align != channels * bits / 8) {
                close(fd);
                return Refuse(why, size, "not a WAV file (bad block size)");
            }
            in->fd = fd;
            in->channels = channels;
            in->bits = bits;
            in->frames = len / align;
            in->framesRead = 0;
            return 0;
        }
        // Skip any other chunk (padded to an even length).
        if (lseek(fd, static_cast<off_t>(len) + (len & 1), SEEK_CUR) < 0) {
            close(fd);
            return Refuse(why, size, "not a WAV file");
        }
    }
}

namespace {

// A sample of the file's width in the upper bits of a 32-bit word.
int32_t Sample(const uint8_t* p, uint32_t bits)
{
    // Shifting as unsigned keeps the sign bit in place: 0x8000 becomes 0x80000000, the most
    // negative value. For 24 bits, the bytes 01 02 03 become 0x03020100.
    if (bits == 16)
        return static_cast<int32_t>(static_cast<uint32_t>(LeBytes_Get16(p)) << 16);
    if (bits == 24)
        return static_cast<int32_t>((p[0] << 8) | (p[1] << 16) | (static_cast<uint32_t>(p[2]) << 24));
    return static_cast<int32_t>(LeBytes_Get32(p));
}

// Reads up to n frames in chunks; every frame read goes to take(its bytes,
// its index in this read). A short read ends the data.
template <typename Take>
std::size_t ReadFrames(SimWavIn* in, std::size_t n, Take take)
{
    if (in->fd < 0 || in->framesRead >= in->frames)
        return 0;
    // Stops at the end of the data chunk, so chunks that follow it are not read as samples.
    if (n > in->frames - in->framesRead)
        n = static_cast<std::size_t>(in->frames - in->framesRead);
    const std::size_t frameBytes = (in->bits / 8) * in->channels;
    uint8_t buf[4096 * 8];
    std::size_t done = 0;
    while (done < n) {
        std::size_t chunk = n - done;
        // Only whole frames go into the buffer: with 6-byte frames, 32768 / 6 gives 5461 frames,
        // or 32766 bytes.
        if (chunk * frameBytes > sizeof buf)
            chunk = sizeof buf / frameBytes;
        if (!ReadAll(in->fd, buf, chunk * frameBytes)) {
            // Marks the input as used up, so later calls return 0 without touching the file.
            in->framesRead = in->frames;
            break;
        }
        for (std::size_t f = 0; f < chunk; ++f)
            take(buf + f * frameBytes, done + f);
        done += chunk;
        in->framesRead += chunk;
    }
    return done;
}

}  // namespace

// Averages the channels of each frame. Dividing by 2^31 maps full scale to -1.0 up to just below
// 1.0, whatever the file's sample width.
std::size_t SimWav_ReadMono(SimWavIn* in, double* out, std::size_t n)
{
    const std::size_t bytesPerSample = in->bits / 8;
    return ReadFrames(in, n, [&](const uint8_t* frame, std::size_t i) {
        double sum = 0.0;
        for (uint32_t c = 0; c < in->channels; ++c)
            sum += Sample(frame + c * bytesPerSample, in->bits) / 2147483648.0;
        out[i] = sum / in->channels;
    });
}

// Writes two values per frame, so out needs room for 2 * n. A mono file has its one channel copied
// to both sides.
std::size_t SimWav_ReadStereo(SimWavIn* in, int32_t* out, std::size_t n)
{
    const std::size_t bytesPerSample = in->bits / 8;
    return ReadFrames(in, n, [&](const uint8_t* frame, std::size_t i) {
        for (uint32_t c = 0; c < 2; ++c)
            out[2 * i + c] = Sample(frame + (in->channels == 2 ? c : 0) * bytesPerSample, in->bits);
    });
}

void SimWav_Close(SimWavIn* in)
{
    if (in->fd >= 0)
        close(in->fd);
    // Makes a second close harmless and later reads return 0.
    in->fd = -1;
}

namespace {

// Rewrites all 44 header bytes from out->frames. pwrite leaves the file position alone, so
// appending continues where it stopped.
bool WriteHeader(SimWavOut* out)
{
    const uint64_t bytes64 = out->frames * 8;
    // The size at offset 4 is 36 + bytes, so the data size is capped 36 below the 32-bit maximum
    // to keep that sum from wrapping.
    const uint32_t bytes = bytes64 > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu - 36 : static_cast<uint32_t>(bytes64);
    uint8_t h[44];
    std::memcpy(h, "RIFF", 4);
    LeBytes_Put32(h + 4, 36 + bytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    LeBytes_Put32(h + 16, 16);
    LeBytes_Put16(h + 20, 1);
    LeBytes_Put16(h + 22, 2);
    LeBytes_Put32(h + 24, 48000);
    LeBytes_Put32(h + 28, 48000 * 8);
    LeBytes_Put16(h + 32, 8);
    LeBytes_Put16(h + 34, 32);
    std::memcpy(h + 36, "data", 4);
    LeBytes_Put32(h + 40, bytes);
    return pwrite(out->fd, h, sizeof h, 0) == static_cast<ssize_t>(sizeof h);
}

}  // namespace

int SimWav_Create(SimWavOut* out, const char* path)
{
    *out = SimWavOut{};
    out->fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out->fd < 0)
        return -1;
    // The header write did not move the position, so the seek puts the first samples after it
    // rather than over it.
    if (!WriteHeader(out) || lseek(out->fd, 44, SEEK_SET) != 44) {
        close(out->fd);
        out->fd = -1;
        return -1;
    }
    return 0;
}

// Takes n interleaved stereo frames, that is 2 * n values. Returns 0, also for n of zero, or -1 if
// not open or if a write fails.
int SimWav_Append(SimWavOut* out, const int32_t* frames, std::size_t n)
{
    if (out->fd < 0)
        return -1;
    if (n == 0)
        return 0;
    uint8_t buf[4096 * 8];
    std::size_t done = 0;
    while (done < n) {
        std::size_t chunk = n - done;
        if (chunk > 4096)
            chunk = 4096;
        // Stores each value as little-endian bytes regardless of the host's order. A full chunk of
        // 4096 frames at 8 bytes fills buf exactly.
        for (std::size_t i = 0; i < chunk * 2; ++i)
            LeBytes_Put32(buf + 4 * i, static_cast<uint32_t>(frames[2 * done + i]));
        if (!FdIo_WriteAll(out->fd, buf, chunk * 8))
            return -1;
        done += chunk;
    }
    // Frames are counted only after all their bytes are written, and the header follows at once,
    // so its sizes match the data even if SimWav_Finish is never reached.
    out->frames += n;
    return WriteHeader(out) ? 0 : -1;
}

void SimWav_Finish(SimWavOut* out)
{
    if (out->fd >= 0) {
        WriteHeader(out);
        close(out->fd);
    }
    out->fd = -1;
}
