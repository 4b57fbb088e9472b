#pragma once
// Editor-command cases that need no link answers: frame builders, the
// factory inspection items and RigSet's echo rules. Shared by the host test
// and the M33 image; the caller brought the link up (requests go out unread).
#include "common/formats/device_ids.h"
#include "common/formats/ipc_message.h"
#include "common/sysex_codec.h"
#include "panelfw/Core/midi/efx_editor.h"
#include "panelfw/Core/midi/efx_list.h"
#include "panelfw/Core/midi/inspection.h"
#include "panelfw/Core/midi/midi_data.h"
#include "panelfw/Core/midi/nam_capture.h"
#include "panelfw/Core/midi/play_studio.h"
#include "panelfw/Core/midi/rig_set.h"
#include "panelfw/Core/midi/sysex.h"
#include "panelfw/Core/power.h"
#include "support/panel/test_port.h"
#include "tests/support/panel_ui_record/ui_record.h"

#include <gtest/gtest.h>

namespace editor_rows {

constexpr uint8_t M = MidiManufacturerId;

inline Bytes Editor(const Bytes& data)
{
    Bytes b{0xF0, M, 0x00, 0x6E, 0x64};
    b.insert(b.end(), data.begin(), data.end());
    b.push_back(0xF7);
    return b;
}

inline Bytes Ask(TestPort& t, const Bytes& msg)
{
    t.sent.clear();
    t.raw.clear();
    t.Feed(msg);
    return t.All();
}

inline void CheckBuilders()
{
    uint8_t f[kDisplayRecord];
    EXPECT_EQ(EfxEditor_BuildDisplayRecord(f, 3, 5, 64 + 3 * 128, "12.5 dB\xE9"), kDisplayRecord);
    Bytes want{0xF0, M, 0x00, 0x6E, 0x64, 0x01, 3, 5, 0, 64, 3, '1', '2', '.', '5', ' ', 'd', 'B', 0x69};
    want.resize(43, 0);
    want.push_back(0xF7);
    EXPECT_EQ(Bytes(f, f + kDisplayRecord), want);
    uint8_t p[15];
    EfxEditor_BuildPrmChange(p, 13, 7, 0x89ABCDEF);
    EXPECT_EQ(Bytes(p, p + 15),
              (Bytes{0xF0, M, 0x00, 0x6E, 0x64, 0x20, 0x00, 13, 7, 0x6F, 0x1B, 0x2F, 0x4D, 0x08, 0xF7}));
    // Capture chunks: 12 header bytes, 480 packed, CRC, F7; the last holds 300 bytes.
    static uint8_t pixels[2 * kCaptureWidth * kCaptureHeight];
    for (uint32_t i = 0; i < sizeof pixels; i++)
        pixels[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    static uint8_t chunk[512];
    const struct {
        uint32_t index, length, frame;
    } rows[] = {{0, 420, 498}, {7, 420, 498}, {365, 300, 12 + 343 + 6}};
    for (const auto& r : rows) {
        const uint32_t n = EfxEditor_BuildCaptureChunk(chunk, 1, pixels, sizeof pixels, r.index);
        ASSERT_EQ(n, r.frame) << r.index;
        EXPECT_EQ(Bytes(chunk, chunk + 8), (Bytes{0xF0, M, 0x00, 0x00, 0x64, 0x50, 0x03, 0x01}));
        EXPECT_EQ((chunk[8] << 7) | chunk[9], static_cast<int>(r.index));
        EXPECT_EQ((chunk[10] << 7) | chunk[11], static_cast<int>(r.length));
        uint8_t out[420];
        ASSERT_EQ(SysEx_UnpackMsb(out, sizeof out, chunk + 12, n - 12 - 6), static_cast<int32_t>(r.length));
        EXPECT_EQ(0, std::memcmp(out, pixels + r.index * 420, r.length));
        EXPECT_EQ(SysEx_Decode7(chunk + n - 6, 5), SysEx_Crc32(pixels + r.index * 420, r.length));
        EXPECT_EQ(chunk[n - 1], 0xF7);
    }
}

inline void CheckInspectionItems()
{
    Inspection_Reset();
    const struct {
        uint32_t reading, scaled;
    } scale[] = {{0, 0}, {1, 0}, {4, 0}, {5, 1}, {512, 64}, {1023, 127}, {1024, 127}, {5000, 127}};
    for (const auto& s : scale)
        EXPECT_EQ(Inspection_Scale(s.reading), s.scaled) << s.reading;
    // Read items after start: pedal and level 64, switch 0, no test.
    Power_BatteryStart(1023);
    const int32_t fresh[] = {64, 0, 64, 127, 0};
    for (uint32_t i = 0; i < 5; i++)
        EXPECT_EQ(Inspection_ReadItem(i), fresh[i]) << i;
    EXPECT_EQ(Inspection_ReadItem(6), -1);
    // Button events: level, pedal, control switch; then the reset items.
    const AppEvent level{0, 4, 10, 100, 0}, pedal{0, 4, 11, 17, 0}, ctrl{0, 0, 6, 0, 0};
    Inspection_OnButtonEvent(&level);
    Inspection_OnButtonEvent(&pedal);
    Inspection_OnButtonEvent(&ctrl);
    EXPECT_EQ(Inspection_ReadItem(2), 100);
    EXPECT_EQ(Inspection_ReadItem(0), 17);
    EXPECT_EQ(Inspection_ReadItem(1), 1);
    const struct {
        uint32_t item, readItem;
        int32_t after;
    } resets[] = {{0, 0, 64}, {1, 1, 0}, {2, 2, 64}, {3, 2, 64}, {9, 2, 64}};
    for (const auto& r : resets) {
        Inspection_ResetItem(r.item);
        EXPECT_EQ(Inspection_ReadItem(r.readItem), r.after) << r.item;
    }
    // The loop-back's receive side: good bytes 1, others -1 read as 2.
    Power_BatteryStart(0);
}

inline void CheckRigSetEchoes(TestPort& editor)
{
    RigSet_Reset();
    SysEx_SetEditorPort(&editor.port);
    auto bpm = [](uint32_t v) {
        Bytes d{0x51, 0x00, 0x02};
        uint8_t g[2];
        SysEx_Encode14(v, g);
        d.insert(d.end(), g, g + 2);
        return Editor(d);
    };
    const struct {
        uint32_t tempo;
        bool passes;
    } tempos[] = {{39, false}, {40, true}, {120, true}, {250, true}, {251, false}};
    for (const auto& t : tempos) {
        const uint32_t before = RigSet_EchoCount(1);
        Ask(editor, bpm(t.tempo));
        EXPECT_EQ(RigSet_EchoCount(1), before + (t.passes ? 1 : 0)) << t.tempo;
    }
    RigSet_ClearEcho();
    // Editor's change: echo 1; the panel's own: echo 0; an answer to the panel's read: nothing.
    Ask(editor, bpm(120));
    editor.sent.clear();
    RigSet_TxBpm(120);
    RigSet_TxBpm(121);
    RigSet_CountBpmRead();
    RigSet_TxBpm(122);
    ASSERT_EQ(editor.sent.size(), 2u);
    EXPECT_EQ(editor.sent[0], (Bytes{0xF0, M, 0x00, 0x6E, 0x64, 0x51, 0x01, 0x02, 0x78, 0x00, 0xF7}));
    EXPECT_EQ(editor.sent[1], (Bytes{0xF0, M, 0x00, 0x6E, 0x64, 0x51, 0x00, 0x02, 0x79, 0x00, 0xF7}));
    // Two requests for one scene volume: two echoes.
    editor.sent.clear();
    Ask(editor, Editor({0x51, 0x00, 0x03, 0x02, 100, 0}));
    Ask(editor, Editor({0x51, 0x00, 0x03, 0x02, 101, 0}));
    Ask(editor, Editor({0x51, 0x00, 0x03, 0x04, 100, 0}));  // scene 4: ignored
    Ask(editor, Editor({0x51, 0x00, 0x03, 0x01, 121, 0}));  // over 120: ignored
    RigSet_TxSceneVolume(2, 100);
    RigSet_TxSceneVolume(2, 101);
    RigSet_TxSceneVolume(2, 102);
    ASSERT_EQ(editor.sent.size(), 3u);
    EXPECT_EQ(editor.sent[0][6], 1);
    EXPECT_EQ(editor.sent[1][6], 1);
    EXPECT_EQ(editor.sent[2][6], 0);
    // A failed answer only takes the echo.
    Ask(editor, Editor({0x51, 0x00, 0x06, 0x01}));
    editor.sent.clear();
    RigSet_TxFswMode(1, 3);
    EXPECT_TRUE(editor.sent.empty());
    EXPECT_EQ(RigSet_EchoCount(10), 0u);
    // No editor port: counters are still consumed.
    Ask(editor, bpm(130));
    RigSet_CountRigVolumeRead();
    SysEx_SetEditorPort(nullptr);
    RigSet_TxBpm(130);
    RigSet_TxRigVolume(10);
    EXPECT_EQ(RigSet_EchoCount(1), 0u);
    EXPECT_EQ(RigSet_ReadCount(0), 0u);
    SysEx_SetEditorPort(&editor.port);
    // Names: 32 characters at most, trailing spaces gone, high bytes as '?'.
    editor.sent.clear();
    RigSet_TxRigName("Clean \xC3\xA9 ", 40);
    RigSet_TxProgramName(1, "0123456789012345678901234567890123456789", 40);
    ASSERT_EQ(editor.sent.size(), 2u);
    EXPECT_EQ(editor.sent[0], (Bytes{0xF0, M, 0x00, 0x6E, 0x64, 0x51, 0x00, 0x08, 'C', 'l', 'e', 'a', 'n', ' ', '?', '?', 0xF7}));
    EXPECT_EQ(editor.sent[1].size(), 9u + 1 + 32);
    // Session open clears both arrays.
    Ask(editor, bpm(120));
    RigSet_CountSceneVolumeRead(3);
    Ask(editor, Bytes{0xF0, M, 0x00, 0x6E, 0x50, 0xF7});
    for (uint32_t i = 0; i < kRigSetCounters; i++) {
        EXPECT_EQ(RigSet_EchoCount(i), 0u) << i;
        EXPECT_EQ(RigSet_ReadCount(i), 0u) << i;
    }
    SysEx_SetEditorPort(nullptr);
}

// NamCapture's gates: op x capture active x screen state. A step that passes
// answers status 0 at once (3, 4, 6, 7, 8) and/or takes the port, which the
// screen's next open or close then acknowledges (0, 1, 2, 6, 7, 8).
inline void CheckCaptureGates(TestPort& t)
{
    const Bytes done{0xF0, M, 0x00, 0x6E, 0x00, 0x00, 0xF7};
    auto passes = [](uint32_t op, bool active, uint32_t state) {
        switch (op) {
        case 0: return !active;
        case 1: return active;
        case 2: return active && state == kNamCaptureLoading;
        case 3:
        case 4:
        case 6: return active && state == kNamCaptureReady;
        case 7: return active && state == kNamCaptureRecorded;
        case 8: return active && (state == kNamCaptureRecorded || state == kNamCaptureDone);
        default: return false;
        }
    };
    for (uint32_t op = 0; op <= 9; op++) {
        for (bool active : {false, true}) {
            for (uint32_t state : {1u, 2u, 4u, 6u}) {
                NamCapture_Reset();
                NamCapture_SetActive(active);
                NamCapture_SetPanelState(state);
                Bytes d{0x57, static_cast<uint8_t>(op)};
                if (op >= 2 && op <= 4)
                    d.push_back('u');
                const Bytes got = Ask(t, Editor(d));
                const bool ok = passes(op, active, state);
                const bool answers = ok && (op == 3 || op == 4 || op >= 6);
                const bool takes = ok && op != 3 && op != 4;
                EXPECT_EQ(got, answers ? done : Bytes{}) << op << " " << active << " " << state;
                t.sent.clear();
                NamCapture_SetActive(active);
                EXPECT_EQ(t.All(), takes ? done : Bytes{}) << op << " " << active << " " << state;
                t.sent.clear();
                NamCapture_SetActive(active);  // acknowledged once
                EXPECT_TRUE(t.sent.empty());
            }
        }
    }
    // A step too short for its byte: nothing.
    NamCapture_Reset();
    NamCapture_SetActive(1);
    NamCapture_SetPanelState(kNamCaptureReady);
    EXPECT_TRUE(Ask(t, Editor({0x57, 0x03})).empty());
    // The notifications go to the port of the last accepted step.
    Ask(t, Editor({0x57, 0x06}));
    t.sent.clear();
    NamCapture_TxProgress(1, 0x12345);
    NamCapture_TxStepState(2, 0x85);
    NamCapture_TxResult(0, 3);
    ASSERT_EQ(t.sent.size(), 3u);
    EXPECT_EQ(t.sent[0], (Bytes{0xF0, M, 0x00, 0x6E, 0x64, 0x57, 0x05, 1, 0x45, 0x46, 0x04, 0, 0, 0xF7}));
    EXPECT_EQ(t.sent[1], (Bytes{0xF0, M, 0x00, 0x6E, 0x64, 0x57, 0x09, 2, 0x05, 0xF7}));
    EXPECT_EQ(t.sent[2], (Bytes{0xF0, M, 0x00, 0x6E, 0x64, 0x57, 0x0A, 0, 3, 0xF7}));
    NamCapture_SetActive(0);
    t.sent.clear();
    NamCapture_TxResult(0, 3);  // the port was forgotten
    EXPECT_TRUE(t.sent.empty());
    NamCapture_Reset();
}

// PlayStudio: enter accepted or refused, exit, pad reports only while active.
inline void CheckPlayStudio(TestPort& t)
{
    PlayStudio_Reset();
    const Bytes accepted{0xF0, M, 0x00, 0x6E, 0x64, 0x53, 0x02, 0xF7};
    const Bytes refused{0xF0, M, 0x00, 0x6E, 0x64, 0x53, 0x00, 0xF7};
    UiRecord_SetAnswer("PlayStudio_Enter", 0);
    EXPECT_EQ(Ask(t, Editor({0x53, 0x01})), refused);
    EXPECT_EQ(PlayStudio_IsActive(), 0u);
    t.sent.clear();
    PlayStudio_SendControl(1, 2);
    EXPECT_TRUE(t.sent.empty());
    UiRecord_SetAnswer("PlayStudio_Enter", 1);
    EXPECT_EQ(Ask(t, Editor({0x53, 0x01})), accepted);
    EXPECT_EQ(PlayStudio_IsActive(), 1u);
    t.sent.clear();
    PlayStudio_SendControl(0x85, 7);
    EXPECT_EQ(t.All(), (Bytes{0xF0, M, 0x00, 0x6E, 0x64, 0x53, 0x03, 0x05, 7, 0xF7}));
    EXPECT_TRUE(Ask(t, Editor({0x53, 0x05})).empty());  // other ops ignored
    EXPECT_TRUE(Ask(t, Editor({0x53, 0x00})).empty());
    EXPECT_EQ(PlayStudio_IsActive(), 0u);
    // Leaving on the panel tells the application once.
    Ask(t, Editor({0x53, 0x01}));
    t.sent.clear();
    PlayStudio_ExitLocal();
    PlayStudio_ExitLocal();
    EXPECT_EQ(t.All(), refused);
    UiRecord_SetAnswer("PlayStudio_Enter", 0);
    PlayStudio_Reset();
}

// The list commands' answers: change payload bounds, sync busy and apply
// results, usage data cut to the port's chunk, category pages and summary,
// the edited flag.
inline void CheckEfxList(TestPort& t)
{
    EfxList_Reset();
    auto change = [](uint32_t n) {
        Bytes d{0x58, 0x12};
        d.resize(2 + n, 0x11);
        return Editor(d);
    };
    EXPECT_TRUE(Ask(t, change(kEfxListChangeMax)).empty());
    const Bytes refused{0xF0, M, 0x00, 0x6E, 0x64, 0x58, 0x13, 0x02, 0x7F, 0x7F, 0x00, 0x00, 0x00, 0x00, 0xF7};
    EXPECT_EQ(Ask(t, change(kEfxListChangeMax + 1)), refused);
    EXPECT_EQ(Ask(t, Editor({0x58, 0x12})), refused);
    // Sync: a running apply gives 6 at once; apply result 9 gives 6, others 2, 0 nothing.
    auto sync = [](uint8_t fill) { return Editor({0x58, 0x14, fill, fill, fill}); };
    const struct {
        uint32_t result;
        int32_t code;  // -1: no frame
    } applied[] = {{0, -1}, {9, 6}, {3, 2}};
    for (const auto& a : applied) {
        EXPECT_TRUE(Ask(t, sync(1)).empty());
        Bytes busy{0xF0, M, 0x00, 0x6E, 0x64, 0x58, 0x15, 0x06, 0x00, 0x7F, 0x7F, 0xF7};
        EXPECT_EQ(Ask(t, sync(2)), busy);  // the window is the first apply's
        t.sent.clear();
        MidiData_Applied(a.result);
        if (a.code < 0) {
            EXPECT_TRUE(t.sent.empty());
        } else {
            busy[7] = static_cast<uint8_t>(a.code);
            EXPECT_EQ(t.All(), busy) << a.result;
        }
    }
    t.sent.clear();
    EfxList_SyncResult(0, 1, 4);
    EXPECT_EQ(t.All(), (Bytes{0xF0, M, 0x00, 0x6E, 0x64, 0x58, 0x15, 0, 1, 4, 0, 0xF7}));
    // Usage data: a 20-byte chunk carries 7 bytes, a 13-byte one none.
    const uint8_t data[32] = {0x81, 2, 3, 4, 5, 6, 7, 8, 9};
    const struct {
        int32_t chunk;
        uint32_t bytes;
    } chunks[] = {{20, 7}, {14, 1}, {13, 0}, {512, 32}};
    for (const auto& c : chunks) {
        t.port.largestChunk = c.chunk;
        Ask(t, Editor({0x5D, 5, 0, 0, 0, 20, 0}));
        t.sent.clear();
        EfxList_UsageData(5, data, sizeof data);
        if (c.bytes == 0) {
            EXPECT_TRUE(t.sent.empty());
            continue;
        }
        const Bytes f = t.All();
        ASSERT_EQ(f.size(), 13u + c.bytes) << c.chunk;
        EXPECT_EQ(Bytes(f.begin(), f.begin() + 12), (Bytes{0xF0, M, 0x00, 0x6E, 0x64, 0x5E, 5, 0, 0, 0,
                                                           static_cast<uint8_t>(c.bytes), 0}));
        EXPECT_EQ(f[12], 0x01);
    }
    t.port.largestChunk = 512;
    // Category answers: a page for another k and a summary of a low byte 2 are not taken.
    uint8_t answer[kEfxListCategoryAnswer] = {};
    IpcMessage_WriteU32(answer + 340, 1234);
    Ask(t, Editor({0x63, 5}));
    answer[2] = 3;
    EXPECT_EQ(EfxList_CategoryAnswer(answer, sizeof answer), 0u);
    answer[2] = 5;
    IpcMessage_WriteU32(answer, 0x00050107);  // byte 2 is the page
    IpcMessage_WriteU32(answer + 4 + 24 * 13, 77);
    t.sent.clear();
    EXPECT_EQ(EfxList_CategoryAnswer(answer, sizeof answer), 1u);
    const Bytes page = t.All();
    ASSERT_EQ(page.size(), 43u);
    EXPECT_EQ(page[6], 5);
    EXPECT_EQ(SysEx_Decode7(&page[7], 5), 1234u);
    EXPECT_EQ(SysEx_Decode7(&page[12], 2), 0x0107u);
    EXPECT_EQ(SysEx_Decode7(&page[40], 2), 77u);
    EXPECT_EQ(EfxList_CategoryAnswer(answer, sizeof answer), 0u);  // answered once
    Ask(t, Editor({0x59}));
    answer[2] = 13;
    EXPECT_EQ(EfxList_CategoryAnswer(answer, sizeof answer), 0u);
    answer[2] = 14;
    t.sent.clear();
    EXPECT_EQ(EfxList_CategoryAnswer(answer, sizeof answer), 1u);
    EXPECT_EQ(t.All(), (Bytes{0xF0, M, 0x00, 0x6E, 0x64, 0x5A, 0x52, 0x09, 0, 0, 0, 0xF7}));
    // Edited: the query's answer once; a change to the editor port.
    EXPECT_EQ(EfxList_EditedAnswer(1), 0u);
    Ask(t, Editor({0x5F}));
    t.sent.clear();
    EXPECT_EQ(EfxList_EditedAnswer(1), 1u);
    EXPECT_EQ(t.All(), (Bytes{0xF0, M, 0x00, 0x6E, 0x64, 0x60, 0x01, 0xF7}));
    SysEx_SetEditorPort(&t.port);
    t.sent.clear();
    EfxList_EditedChanged(0);
    EXPECT_EQ(t.All(), (Bytes{0xF0, M, 0x00, 0x6E, 0x64, 0x60, 0x00, 0xF7}));
    SysEx_SetEditorPort(nullptr);
    // Usage done: the size in four groups.
    Ask(t, Editor({0x5B}));
    t.sent.clear();
    EfxList_UsageDone(0x81, (3u << 21) | 0x80);
    EXPECT_EQ(t.All(), (Bytes{0xF0, M, 0x00, 0x6E, 0x64, 0x5C, 0x01, 0x00, 0x01, 0x00, 0x03, 0xF7}));
    EfxList_Reset();
}

}  // namespace editor_rows
