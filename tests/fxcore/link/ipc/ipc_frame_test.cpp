// Framing of the receive stream: whole messages in order however the bytes
// arrive, and the drop-everything rule for an oversized header.
#include "fxcore/link/ipc/ipc_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Msg(uint32_t cmd, uint32_t kind, uint32_t length, uint8_t fill = 0xA5)
{
    Bytes b(kIpcHeaderSize + (length <= kIpcMaxPayload ? length : 0));
    IpcMessage_WriteU32(b.data() + 0, cmd);
    IpcMessage_WriteU32(b.data() + 4, kind);
    IpcMessage_WriteU32(b.data() + 8, 0);
    IpcMessage_WriteU32(b.data() + 12, length);
    for (std::size_t i = kIpcHeaderSize; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(fill + i);
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct Framer {
    IpcFrameBuf buf;
    std::vector<Bytes> got;
    Framer() { IpcFrame_Reset(&buf); }

    static void Sink(const uint8_t* m, uint32_t size, void* ctx)
    {
        static_cast<Framer*>(ctx)->got.emplace_back(m, m + size);
    }
    // Feeds bytes as one read (split when larger than the room, as reads are).
    int Read(const Bytes& b)
    {
        int last = 0;
        std::size_t off = 0;
        while (off < b.size()) {
            std::size_t room = 0;
            uint8_t* space = IpcFrame_Space(&buf, &room);
            std::size_t n = std::min(room, b.size() - off);
            std::memcpy(space, b.data() + off, n);
            last = IpcFrame_Commit(&buf, n, Sink, this);
            off += n;
        }
        return last;
    }
};

}  // namespace

TEST(IpcFrame, WholeMessagesInOrderForEveryWayTheBytesArrive)
{
    const Bytes a = Msg(4, REQ, 0);
    const Bytes b = Msg(19, REQ, 12);
    const Bytes c = Msg(7, NTF, kIpcMaxPayload);
    const Bytes stream = Cat({a, b, c});
    // Every split of the stream into two reads, and byte-by-byte reads.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        Framer f;
        f.Read(Bytes(stream.begin(), stream.begin() + cut));
        f.Read(Bytes(stream.begin() + cut, stream.end()));
        ASSERT_EQ(f.got.size(), 3u) << "cut " << cut;
        EXPECT_EQ(f.got[0], a);
        EXPECT_EQ(f.got[1], b);
        EXPECT_EQ(f.got[2], c);
        EXPECT_EQ(f.buf.fill, 0u);
    }
    Framer f;
    for (uint8_t byte : stream)
        f.Read(Bytes{byte});
    ASSERT_EQ(f.got.size(), 3u);
    EXPECT_EQ(f.got[2], c);
}

TEST(IpcFrame, PartialMessageWaitsAndHeaderOnlyIsSixteenBytes)
{
    Framer f;
    const Bytes m = Msg(30, REQ, 100);
    EXPECT_EQ(f.Read(Bytes(m.begin(), m.begin() + 15)), 0);  // not even a header
    EXPECT_EQ(f.Read(Bytes(m.begin() + 15, m.begin() + 60)), 0);
    EXPECT_TRUE(f.got.empty());
    EXPECT_EQ(f.Read(Bytes(m.begin() + 60, m.end())), 1);
    ASSERT_EQ(f.got.size(), 1u);
    EXPECT_EQ(f.got[0], m);

    EXPECT_EQ(f.Read(Msg(0, NTF, 0)), 1);
    EXPECT_EQ(f.got[1].size(), kIpcHeaderSize);
}

TEST(IpcFrame, OversizedHeaderDropsEverythingHeldThenTheNextReadIsFramedAfresh)
{
    struct Case {
        const char* what;
        uint32_t bad_length;
    } cases[] = {{"481", 481}, {"4096", 4096}, {"all ones", 0xFFFFFFFFu}};
    for (const Case& c : cases) {
        Framer f;
        // A valid message after the bad header in the same read is lost with it.
        Bytes bad = Msg(4, REQ, 0);
        IpcMessage_WriteU32(bad.data() + 12, c.bad_length);
        EXPECT_EQ(f.Read(Cat({bad, Msg(5, REQ, 8)})), -1) << c.what;
        EXPECT_TRUE(f.got.empty()) << c.what;
        EXPECT_EQ(f.buf.fill, 0u) << c.what;
        // The next message that starts a read is delivered.
        EXPECT_EQ(f.Read(Msg(6, REQ, 4)), 1) << c.what;
        ASSERT_EQ(f.got.size(), 1u) << c.what;
        EXPECT_EQ(IpcMessage_ReadU32(f.got[0].data()), 6u) << c.what;
    }

    // Messages before the bad header in the same read are delivered; a bad
    // header completed by the next read drops what that read brought.
    Framer f;
    const Bytes a = Msg(1, REQ, 3);
    Bytes bad = Msg(0, 0, 0);
    IpcMessage_WriteU32(bad.data() + 12, 481);
    f.Read(Cat({a, Bytes(bad.begin(), bad.begin() + 8)}));
    ASSERT_EQ(f.got.size(), 1u);
    EXPECT_EQ(f.Read(Cat({Bytes(bad.begin() + 8, bad.end()), Msg(2, REQ, 0)})), -1);
    EXPECT_EQ(f.got.size(), 1u);
    EXPECT_EQ(f.buf.fill, 0u);
}

TEST(IpcFrame, NoSearchForAHeaderAfterGarbage)
{
    // Four stray bytes shift the framing: what follows is read from where they
    // started, so the request inside is not seen as itself.
    Framer f;
    f.Read(Cat({Bytes{1, 2, 3, 4}, Msg(5, REQ, 0)}));
    ASSERT_EQ(f.got.size(), 1u);
    EXPECT_EQ(IpcMessage_ReadU32(f.got[0].data()), 0x04030201u);
    EXPECT_EQ(f.buf.fill, 4u);  // the request's length field, held as the start of a header
}

TEST(IpcFrame, RandomBytesInRandomReadsStayInBounds)
{
    std::mt19937 rng(382);
    for (int round = 0; round < 200; ++round) {
        Framer f;
        std::size_t total = 0, delivered = 0;
        for (int r = 0; r < 50; ++r) {
            Bytes b(rng() % 1200);
            for (auto& x : b)
                x = static_cast<uint8_t>(rng());
            // Small length fields now and then, so messages do get framed.
            if (b.size() >= 16 && rng() % 2)
                IpcMessage_WriteU32(b.data() + 12, rng() % 600);
            total += b.size();
            f.Read(b);
            ASSERT_LT(f.buf.fill, kIpcFrameBufSize);
        }
        for (const Bytes& m : f.got) {
            ASSERT_GE(m.size(), kIpcHeaderSize);
            ASSERT_LE(m.size(), kIpcItemSize);
            ASSERT_EQ(m.size(), kIpcHeaderSize + IpcMessage_ReadU32(m.data() + 12));
            delivered += m.size();
        }
        ASSERT_LE(delivered + f.buf.fill, total);
    }
}

TEST(IpcMessage, ItemsCarryTheHeaderLittleEndianAndRefuseOversizedPayloads)
{
    uint8_t payload[kIpcMaxPayload + 1] = {9, 8, 7};
    uint8_t item[kIpcItemSize];
    IpcMessage m = {0x01020304u, NTF, 0xA0B0C0D0u, 3, payload};
    ASSERT_EQ(IpcMessage_ToItem(&m, item), kIpcHeaderSize + 3);
    const uint8_t want[] = {4, 3, 2, 1, 2, 0, 0, 0, 0xD0, 0xC0, 0xB0, 0xA0, 3, 0, 0, 0, 9, 8, 7};
    EXPECT_EQ(0, std::memcmp(item, want, sizeof want));
    IpcMessage back = IpcMessage_UnpackHeader(item);
    EXPECT_EQ(back.cmd, m.cmd);
    EXPECT_EQ(back.status, m.status);
    EXPECT_EQ(back.data, item + kIpcHeaderSize);

    m.length = kIpcMaxPayload;
    EXPECT_EQ(IpcMessage_ToItem(&m, item), kIpcItemSize);
    m.length = kIpcMaxPayload + 1;
    EXPECT_EQ(IpcMessage_ToItem(&m, item), 0u);
    // Null data: header only, length 0.
    m.length = 7;
    m.data = nullptr;
    ASSERT_EQ(IpcMessage_ToItem(&m, item), kIpcHeaderSize);
    EXPECT_EQ(IpcMessage_ReadU32(item + 12), 0u);
    EXPECT_EQ(IpcMessage_UnpackHeader(item).data, nullptr);
}
