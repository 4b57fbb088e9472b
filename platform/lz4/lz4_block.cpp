#include "platform/lz4/lz4_block.h"

#include <cstddef>
#include <cstring>

// The rules follow liblz4's block decoder, which decides near the ends of the
// buffers by how much room is left: far from the output's end (64 bytes) it
// takes a first, faster road with its own limits, then a second one; both are
// kept here so that the same streams pass and fail.
namespace {
constexpr std::ptrdiff_t kMinMatch = 4;
constexpr std::ptrdiff_t kLastLiterals = 5;
constexpr std::ptrdiff_t kMfLimit = 12;
constexpr std::ptrdiff_t kFastLoopDistance = 64;

struct Cursor {
    const uint8_t* ip;
    const uint8_t* iend;
    uint8_t* op;
    uint8_t* ostart;
    uint8_t* oend;
};

// Extra length bytes after a literal count of 15: refused when the input is
// nearly used up; reading stops there.
bool LiteralLength(Cursor& c, std::size_t* len)
{
    if (c.iend - c.ip <= 15)
        return false;
    unsigned s;
    do {
        s = *c.ip++;
        *len += s;
        if (c.iend - c.ip < 15)
            break;
    } while (s == 255);
    return true;
}

// Extra length bytes of a match: the last four input bytes are never length.
bool MatchLength(Cursor& c, std::size_t* len)
{
    unsigned s;
    do {
        if (c.ip >= c.iend)
            return false;
        s = *c.ip++;
        *len += s;
        if (c.iend - c.ip < kLastLiterals - 1)
            return false;
    } while (s == 255);
    return true;
}

void CopyMatch(Cursor& c, std::size_t offset, std::size_t len)
{
    const uint8_t* m = c.op - offset;
    for (std::size_t i = 0; i < len; ++i)  // overlapping copies repeat the pattern
        c.op[i] = m[i];
    c.op += len;
}

std::size_t ReadOffset(Cursor& c)
{
    const std::size_t o = static_cast<std::size_t>(c.ip[0]) | (static_cast<std::size_t>(c.ip[1]) << 8);
    c.ip += 2;
    return o;
}

bool OffsetOk(const Cursor& c, std::size_t offset) { return offset <= static_cast<std::size_t>(c.op - c.ostart); }

// A literal run near an end must close the block exactly.
int LastLiterals(Cursor& c, std::size_t len)
{
    if (static_cast<std::ptrdiff_t>(len) != c.iend - c.ip || static_cast<std::ptrdiff_t>(len) > c.oend - c.op)
        return -1;
    std::memmove(c.op, c.ip, len);
    c.op += len;
    return static_cast<int>(c.op - c.ostart);
}
}  // namespace

int Lz4_DecompressSafe(const char* src, char* dst, int src_size, int dst_capacity)
{
    if (!src || src_size <= 0 || dst_capacity < 0 || (!dst && dst_capacity > 0))
        return -1;
    Cursor c;
    c.ip = reinterpret_cast<const uint8_t*>(src);
    c.iend = c.ip + src_size;
    c.op = c.ostart = reinterpret_cast<uint8_t*>(dst);
    c.oend = c.op + dst_capacity;
    if (dst_capacity == 0)
        return (src_size == 1 && *c.ip == 0) ? 0 : -1;

    unsigned token = 0;
    std::size_t lit = 0, mlen = 0, offset = 0;
    enum { kToken, kSafeLiterals, kSafeMatch, kCopyMatch } step = kToken;

    // First road: far from the output's end.
    if (c.oend - c.op >= kFastLoopDistance) {
        for (;;) {
            token = *c.ip++;
            lit = token >> 4;
            if (lit == 15) {
                if (!LiteralLength(c, &lit))
                    return -1;
                if (static_cast<std::ptrdiff_t>(lit) > c.oend - c.op - 32 ||
                    static_cast<std::ptrdiff_t>(lit) > c.iend - c.ip - 32) {
                    step = kSafeLiterals;
                    break;
                }
            } else if (c.iend - c.ip < 17) {
                step = kSafeLiterals;
                break;
            }
            std::memcpy(c.op, c.ip, lit);
            c.ip += lit;
            c.op += lit;
            offset = ReadOffset(c);
            mlen = token & 15;
            if (mlen == 15) {
                if (!OffsetOk(c, offset) || !MatchLength(c, &mlen))
                    return -1;
            }
            mlen += kMinMatch;
            if (static_cast<std::ptrdiff_t>(mlen) >= c.oend - c.op - kFastLoopDistance) {
                step = kSafeMatch;
                break;
            }
            if (!OffsetOk(c, offset))
                return -1;
            CopyMatch(c, offset, mlen);
        }
    }

    // Second road.
    for (;;) {
        if (step == kToken) {
            if (c.ip >= c.iend)
                return -1;
            token = *c.ip++;
            lit = token >> 4;
            if (lit != 15 && c.iend - c.ip > 16 && c.oend - c.op >= 32) {
                std::memcpy(c.op, c.ip, lit);
                c.op += lit;
                c.ip += lit;
                mlen = token & 15;
                offset = ReadOffset(c);
                if (mlen != 15 && offset >= 8 && OffsetOk(c, offset)) {
                    CopyMatch(c, offset, mlen + kMinMatch);
                    continue;
                }
                step = kCopyMatch;
            } else {
                if (lit == 15 && !LiteralLength(c, &lit))
                    return -1;
                step = kSafeLiterals;
            }
        }
        if (step == kSafeLiterals) {
            if (static_cast<std::ptrdiff_t>(lit) > c.oend - c.op - kMfLimit ||
                static_cast<std::ptrdiff_t>(lit) > c.iend - c.ip - (2 + 1 + kLastLiterals))
                return LastLiterals(c, lit);
            std::memcpy(c.op, c.ip, lit);
            c.ip += lit;
            c.op += lit;
            offset = ReadOffset(c);
            mlen = token & 15;
            step = kCopyMatch;
        }
        if (step == kCopyMatch) {
            if (mlen == 15 && !MatchLength(c, &mlen))
                return -1;
            mlen += kMinMatch;
            step = kSafeMatch;
        }
        // kSafeMatch
        if (!OffsetOk(c, offset))
            return -1;
        if (static_cast<std::ptrdiff_t>(mlen) > c.oend - c.op - kLastLiterals)
            return -1;
        CopyMatch(c, offset, mlen);
        step = kToken;
    }
}
