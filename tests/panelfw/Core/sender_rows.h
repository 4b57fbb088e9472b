/*
 * Pairs send calls with the command number and payload bytes that each one must put on the link. A
 * test walks the rows, calls send and compares the queued message with cmd and payload, using what
 * to label a failure. The expected bytes are built here by hand, so a changed layout in a sender
 * shows up as a mismatch.
 */
#pragma once
// The sender table shared by the tty test and the M33 image: one row per
// payload shape, with the bytes the sender must queue.
#include "common/formats/ipc_message.h"
#include "panelfw/Core/ipc_req.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline Bytes U32s(std::initializer_list<uint32_t> words)
{
    Bytes b;
    for (uint32_t w : words) {
        uint8_t p[4];
        IpcMessage_WriteU32(p, w);
        b.insert(b.end(), p, p + 4);
    }
    return b;
}

// Copies at most size - 1 bytes, so the field ends in a zero even when the text is cut; size must
// be at least 1.
inline Bytes TextField(const std::string& s, size_t size)
{
    Bytes b(size, 0);
    std::memcpy(b.data(), s.data(), std::min(s.size(), size - 1));
    return b;
}

struct SenderRow {
    const char* what;
    std::function<int32_t()> send;
    uint32_t cmd;
    Bytes payload;
};

inline std::vector<SenderRow> SenderRows()
{
    const std::string name40(40, 'N');
    const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    Bytes comment(412, 0);
    IpcMessage_WriteU32(&comment[0], 12);
    std::memcpy(&comment[8], "warm lead", 9);
    // A null text asks for a read: the word at offset 4 becomes 1 and the text area stays zero.
    Bytes commentRead(412, 0);
    IpcMessage_WriteU32(&commentRead[0], 12);
    IpcMessage_WriteU32(&commentRead[4], 1);
    Bytes tone(268, 0);
    std::memcpy(&tone[12], "https://example.invalid/tone.wav", 32);
    // The 40-character name is cut to 32 plus a zero, so the password starts at offset 33 and the
    // payload is 97 bytes.
    Bytes wifi = TextField(std::string(name40, 0, 32), 33);
    const Bytes pass = TextField("secret-pass", 64);
    wifi.insert(wifi.end(), pass.begin(), pass.end());
    // Ten categories go in, but the count byte says 8 and the last two are dropped.
    Bytes types = {8, 1, 2, 3, 4, 5, 6, 7, 8};
    const Bytes typesTail = U32s({0x30, 0, 0});
    types.insert(types.end(), typesTail.begin(), typesTail.end());
    // Lambdas that use name40 or ten capture by value, because they run after this function has
    // returned.
    return {
        {"none", [] { return IpcReq_FinishedOpening(); }, 49, {}},
        {"u32", [] { return IpcReq_MasterLvlSet(99); }, 3, U32s({99})},
        {"two words", [] { return IpcReq_EffectChainMove(2, 9); }, 21, U32s({2, 9})},
        {"three words", [] { return IpcReq_ParamValueStep(4, 7, -3); }, 19, U32s({4, 7, 0xFFFFFFFD})},
        {"setting", [] { return IpcReq_TunerCalibSet(440); }, 156, U32s({440})},
        {"ten categories", [=] { return IpcReq_EffectTypeCountGet(ten, 10, 0x30); }, 23, types},
        {"Wi-Fi name of 40", [=] { return IpcReq_WifiConnect(name40.c_str(), "secret-pass"); }, 53, wifi},
        {"rig comment written", [] { return IpcReq_RigComment(12, "warm lead"); }, 278, comment},
        {"rig comment read", [] { return IpcReq_RigComment(12, nullptr); }, 278, commentRead},
        {"tone address", [] { return IpcReq_NamCaptureToneUrl("https://example.invalid/tone.wav"); }, 268, tone},
        {"name read 250", [] { return IpcReq_PatchNameRead(250); }, 64, U32s({0})},
        {"on/off 5", [] { return IpcReq_EffectOnOffSet(3, 5); }, 235, U32s({3, 1})},
        {"unit type", [] { return IpcReq_UnitTypeGet(6); }, 17, U32s({6, 0})},
        {"pedal", [] { return IpcReq_ExpPedalValue(64); }, 194, U32s({1, 64})},
        {"bridge volume", [] { return IpcReq_UsbAudioBridgeSync(-256); }, 258, U32s({0xFFFFFF00})},
    };
}
