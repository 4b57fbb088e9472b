// The amp capture and Daze Zazada screens with an editor on a MIDI port:
// its frames, the channel-2 requests and what the panels show.
#include <string>
#include <vector>

#include "support/panel/edit_fixture.h"
#include "support/panel/popup_text.h"

#include "common/formats/device_ids.h"
#include "common/sysex_codec.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/midi/inspection.h"
#include "panelfw/Core/midi/nam_capture.h"
#include "panelfw/Core/midi/play_studio.h"
#include "panelfw/Core/ui_calls.h"
#include "panelfw/ui/capture/capture_ui.h"
#include "panelfw/ui/capture/play_studio_ui.h"
#include "panelfw/ui/edit/edit_objects.h"
#include "panelfw/ui/gui/ui_keypad.h"
#include "panelfw/ui/gui/ui_popup.h"
#include "panelfw/ui/home/home_actions.h"
#include "platform/lvgl/host/lv_host.h"
#include "tests/support/panel_ui_record/ui_record.h"
#include "tests/support/snapshot.h"

// The editor services reach the link's tables and registration; here the
// fixture's recorder is the link, so these go nowhere.
IpcCellHandler g_IpcCh2Table[kIpcCmdCount * kIpcKindCount];
IpcCellHandler g_IpcCh4Table[kIpcMidiCmdCount * kIpcKindCount];
void Ipc_SetChannelHandler(uint32_t, IpcChannelHandler) {}

namespace {

using Bytes = std::vector<uint8_t>;

// The editor's side of the port: every frame the panel sends it.
std::vector<Bytes> g_frames;
// Copies the bytes, so a recorded frame does not depend on the sender's buffer after the call.
int32_t Send(const uint8_t* b, uint32_t n)
{
    g_frames.emplace_back(b, b + n);
    return 0;
}
// Both editor services get this one port, so their replies all land in g_frames through Send.
// SetUp fills it in again for each test.
MidiPort g_port;

// Wraps data in the SysEx envelope. For example, command 0x53 with data 0x01 gives F0, the
// manufacturer id, 00, the device id, 64, 53, 01, F7. The data bytes must stay below 0x80, as MIDI
// requires between F0 and F7.
Bytes Frame(uint8_t command, const Bytes& data)
{
    Bytes f{0xF0, MidiManufacturerId, 0x00, MidiDeviceId, 0x64, command};
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(0xF7);
    return f;
}
// Written out instead of built by Frame, because it carries 0x00 where Frame puts 0x64. The
// capture tests expect it once on entry and once more on exit.
const Bytes kDone{0xF0, MidiManufacturerId, 0x00, MidiDeviceId, 0x00, 0x00, 0xF7};

// Swapping empties the record, so a call returns the frames since the previous call. A bare call
// throws them away.
std::vector<Bytes> Frames()
{
    std::vector<Bytes> f;
    f.swap(g_frames);
    return f;
}

// A button of the popup by its label.
lv_obj_t* Labelled(lv_obj_t* o, const char* text)
{
    // A null root gives null, so looking for a button while no popup exists ends in ClickPopup's
    // assertion and not in a crash.
    if (!o)
        return nullptr;
    if (lv_obj_check_type(o, &lv_label_class) && std::string(lv_label_get_text(o)) == text)
        return o;
    // Searches depth first and stops at the first label whose text matches exactly.
    for (uint32_t i = 0; i < lv_obj_get_child_count(o); ++i)
        if (lv_obj_t* hit = Labelled(lv_obj_get_child(o, static_cast<int32_t>(i)), text))
            return hit;
    return nullptr;
}
// The label sits inside its button, so the click goes to the label's parent. The pending result is
// applied at once, which lets the caller check the outcome on its next line. A failed assertion
// returns from this helper alone, and the test goes on.
void ClickPopup(const char* label)
{
    lv_obj_t* l = Labelled(Ui_PopupBox(), label);
    ASSERT_NE(l, nullptr) << label;
    lv_obj_send_event(lv_obj_get_parent(l), LV_EVENT_CLICKED, nullptr);
    Ui_PopupApplyPending();
}

// Plays the editor on one side and fxcore on the other. What the panel does can be seen in three
// places: frames to the editor (Frames), requests on the link (Take, CaptureOps) and the UI
// variables and screens. The first two are emptied by reading, so the order of checks in a test
// matters.
class CaptureUi : public EditFixture {
protected:
    void SetUp() override
    {
        EditFixture::SetUp();
        g_UiKeypad.keypad = Ui_CreateKeypad();
        lv_indev_set_group(g_UiKeypad.keypad, keypad_group);
        g_port = {};
        g_port.kind = kMidiPortBle;
        g_port.send = Send;
        g_port.largestChunk = 256;
        // The services keep their state outside the fixture, so it has to be reset or one test's
        // session would carry over into the next.
        NamCapture_Reset();
        PlayStudio_Reset();
        PlayStudioUi_Reset();
        Api_SetNamCaptureCallback(nullptr);
        UiRecord_Clear();
        UiRecord_ResetAnswers();
        Ui_ReturnHome();
        Ui_FlowTick();
        set_var_ui_mode(0);
        // Emptied last, so that whatever the resets and the way Home sent is not counted against
        // the test.
        g_Sent.clear();
        g_frames.clear();
    }
    void TearDown() override
    {
        // Leaves inspection even if a test stopped early with it on, since that would make the
        // next test's studio entry be refused.
        Inspection_Exit();
        EditFixture::TearDown();
        Ui_PopupForget();
    }
    // The editor's message on the port.
    void Editor(uint8_t command, const Bytes& data)
    {
        // Command 0x57 goes to the capture service and any other command to the studio service,
        // both with g_port as the port to answer on.
        const Bytes m = Frame(command, data);
        if (command == 0x57)
            NamCapture_Handle(&g_port, m.data(), static_cast<int32_t>(m.size()));
        else
            PlayStudio_Handle(&g_port, m.data(), static_cast<int32_t>(m.size()));
    }
    // The capture requests (cmd 268) sent since the last call: their ops.
    std::vector<uint32_t> CaptureOps()
    {
        // Take empties the whole record, so requests with other commands are dropped here too and
        // cannot be checked afterwards.
        std::vector<uint32_t> ops;
        for (const SentRequest& r : Take())
            if (r.cmd == 268 && !r.words.empty())
                ops.push_back(r.words[0]);
        return ops;
    }
    bool Shows(int32_t left, int32_t right)
    {
        return lv_display_get_screen_active(disp[0]) == Ui_Object(static_cast<uint32_t>(left)) &&
               lv_display_get_screen_active(disp[1]) == Ui_Object(static_cast<uint32_t>(right));
    }
    // The editor asks for the capture and the Main task opens it.
    void EnterCapture()
    {
        // The request alone does not open the screens: CaptureUi_Enter does the Main task's part,
        // and the flow tick then loads them. Entry must answer with the single done frame and send
        // op 8.
        Editor(0x57, {0x00});
        ASSERT_EQ(CaptureUi_Enter(), 0);
        Ui_FlowTick();
        ASSERT_EQ(Frames(), std::vector<Bytes>{kDone});
        ASSERT_EQ(CaptureOps(), std::vector<uint32_t>{8});
        // the tone's address takes the port again for the progress frames
        Editor(0x57, {0x02, 'u'});
        // Drops what the address message sent, so a test starts with no requests recorded.
        Take();
    }
    // The editor enters Daze Zazada; 1 when the panel took it.
    bool EnterStudio()
    {
        Editor(0x53, {0x01});
        const std::vector<Bytes> f = Frames();
        // The answer is read before the tick that changes the screens, so frames sent during the
        // tick stay recorded for the test. Data 0x02 means accepted; a refusal carries 0x00.
        Ui_FlowTick();
        return f == std::vector<Bytes>{Frame(0x53, {0x02})};
    }
};

TEST_F(CaptureUi, RefusedOutsideHomeWithNothingSent)
{
    // 17 and 18 are the modes of the capture and studio screens themselves, so entering over a
    // running session is refused as well.
    for (int32_t mode : {1, 7, 11, 16, 17, 18}) {
        set_var_ui_mode(mode);
        Editor(0x57, {0x00});
        EXPECT_EQ(CaptureUi_Enter(), -1) << mode;
        EXPECT_TRUE(Take().empty()) << mode;
        EXPECT_TRUE(Frames().empty()) << mode;
        EXPECT_FALSE(Shows(kNam_Capture_L, kNam_Capture_R)) << mode;
        EXPECT_EQ(Api_NamCaptureCallback(), nullptr) << mode;
        // Clears the refused request, so the next mode is tested from the same start.
        NamCapture_Reset();
    }
}

TEST_F(CaptureUi, StepsSetTextsAndPanelStates)
{
    EnterCapture();
    EXPECT_TRUE(Shows(kNam_Capture_L, kNam_Capture_R));
    EXPECT_EQ(get_var_ui_mode(), 17);
    EXPECT_STREQ(get_var_right_screen_name(), "Nam_Capture_R");
    EXPECT_STREQ(get_var_capture_status_text(), "Loading");
    EXPECT_EQ(NamCapture_PanelState(), 1u);
    EXPECT_EQ(get_var_cursor_visible(), 0);
    EXPECT_EQ(Api_NamCaptureCallback(), &CaptureUi_OnProgress);
    // the editor's steps as the Main task runs them, and fxcore's results
    struct Step {
        void (*step)();       // an editor command, or
        uint32_t op, phase;   // fxcore's notification
        const char* text;
        // The value 55 is written before every row. A row that expects 55 therefore shows that the
        // step left the progress alone, and one that expects 0 shows that it was reset.
        int32_t busy, done, progress;  // progress: 55 where kept
        // Follows the text: 1 Loading, 2 Ready, 3 Recording, 4 Recorded, 5 Uploading, 6 Done.
        uint32_t state;
        // The exact ops of the requests sent by the step; an empty list means that none may go
        // out.
        std::vector<uint32_t> sent;
    };
    // The rows depend on their order, as each starts from the state the one before left. The
    // second Record, for instance, is ignored because the first set busy. Busy also stays 1
    // through "Recorded" and drops when the upload is done.
    const Step steps[] = {
        {nullptr, 6, 0, "Ready", 0, 0, 0, 2, {}},                // the tone is loaded
        {CaptureUi_Record, 0, 0, "Recording", 1, 0, 0, 3, {3}},
        {CaptureUi_Record, 0, 0, "Recording", 1, 0, 55, 3, {}},  // busy: once
        {nullptr, 6, 1, "Recorded", 1, 0, 0, 4, {}},
        {CaptureUi_Upload, 0, 0, "Uploading", 1, 0, 0, 5, {4}},
        {nullptr, 6, 2, "Done", 0, 1, 55, 6, {}},
        {CaptureUi_Ready, 0, 0, "Ready", 0, 0, 0, 2, {10}},      // the next capture
    };
    for (const Step& s : steps) {
        set_var_capture_progress(55);
        if (s.step)
            s.step();
        else
            CaptureUi_OnProgress(s.op, s.phase, 100);
        const std::string at = s.text;
        EXPECT_STREQ(get_var_capture_status_text(), s.text) << at;
        EXPECT_EQ(get_var_capture_busy(), s.busy) << at;
        EXPECT_EQ(get_var_capture_done(), s.done) << at;
        EXPECT_EQ(NamCapture_PanelState(), s.state) << at;
        EXPECT_EQ(get_var_capture_progress(), s.progress) << at;
        EXPECT_EQ(CaptureOps(), s.sent) << at;
    }
    // the right panel draws the state and its progress
    CaptureUi_OnProgress(5, 1, 40);
    // OnProgress changes variables; the label and the bar take the new values when their screen is
    // ticked. Op 5 carries a percentage, so the status remains "Ready" from the last row.
    Ui_TickScreen(kNam_Capture_R);
    EXPECT_STREQ(lv_label_get_text(Ui_ObjectNamed("nam_capture_status_r")), "Ready");
    EXPECT_EQ(lv_bar_get_value(Ui_ObjectNamed("nam_capture_progress_r")), 40);
}

TEST_F(CaptureUi, ProgressStepAndResultFramesReachTheEditor)
{
    EnterCapture();
    uint8_t level[5];
    // A MIDI data byte holds seven bits, so a 32-bit level needs five of them; 300 would not fit
    // into one.
    SysEx_Encode32(300, level);
    CaptureUi_OnProgress(7, 1, 300);  // the input level
    CaptureUi_OnProgress(5, 1, 42);   // a step's percent
    EXPECT_EQ(get_var_capture_progress(), 42);
    CaptureUi_OnProgress(6, 1, 0);    // recorded
    CaptureUi_OnProgress(9, 1, 0);    // no such kind
    // Four notifications give three frames: op 7 is relayed as 0x05, op 5 as 0x09 and op 6 as
    // 0x0A, while op 9 is dropped.
    const std::vector<Bytes> want = {
        Frame(0x57, {0x05, 0x01, level[0], level[1], level[2], level[3], level[4]}),
        Frame(0x57, {0x09, 0x01, 42}),
        Frame(0x57, {0x0A, 0x01, 0x00}),
    };
    EXPECT_EQ(Frames(), want);
    // outside the capture nothing is relayed or changed
    set_var_ui_mode(0);
    CaptureUi_OnProgress(5, 1, 77);
    CaptureUi_OnProgress(6, 2, 0);
    EXPECT_TRUE(Frames().empty());
    // Zero and not 42, because "Recorded" had already reset the progress; the 77 sent outside the
    // capture must not get through.
    EXPECT_EQ(get_var_capture_progress(), 0);
    EXPECT_STREQ(get_var_capture_status_text(), "Recorded");
}

TEST_F(CaptureUi, CancelAsksUntilDoneAndYesLeavesForHome)
{
    EnterCapture();
    action_capture_cancel();
    EXPECT_TRUE(PopupSays(Ui_PopupBox(), "Cancel capture?"));
    EXPECT_TRUE(PopupSays(Ui_PopupBox(), "Capture"));
    ClickPopup("No");
    EXPECT_FALSE(Ui_IsPopupShown());
    EXPECT_EQ(get_var_ui_mode(), 17);
    EXPECT_TRUE(CaptureOps().empty());
    // the panel button: the first press shows the cursor, the next one asks
    Ui_InjectKey(kUiKeyButtonOn);
    EXPECT_EQ(get_var_cursor_visible(), 1);
    EXPECT_FALSE(Ui_IsPopupShown());
    Ui_InjectKey(kUiKeyButtonOn);
    ASSERT_TRUE(PopupSays(Ui_PopupBox(), "Cancel capture?"));
    ClickPopup("Yes");
    EXPECT_FALSE(Ui_IsPopupShown());
    EXPECT_EQ(CaptureOps(), std::vector<uint32_t>{9});
    // The mode changes as soon as Yes is applied, but the screens follow at the next flow tick.
    EXPECT_EQ(get_var_ui_mode(), 0);
    Ui_FlowTick();
    EXPECT_TRUE(Shows(kHome_L, kHome_R));
    EXPECT_EQ(Api_NamCaptureCallback(), nullptr);
    // Reading the frame here also clears the way for the second EnterCapture, which asserts that
    // its own done frame is the only one recorded.
    EXPECT_EQ(Frames(), std::vector<Bytes>{kDone});  // the editor hears the exit
    // after "Done" the close control leaves at once
    EnterCapture();
    CaptureUi_OnProgress(6, 2, 0);
    lv_obj_send_event(Ui_ObjectNamed("nam_capture_close"), LV_EVENT_CLICKED, nullptr);
    EXPECT_FALSE(Ui_IsPopupShown());
    EXPECT_EQ(CaptureOps(), std::vector<uint32_t>{9});
    EXPECT_EQ(get_var_ui_mode(), 0);
}

TEST_F(CaptureUi, FootswitchesChangeNothing)
{
    EnterCapture();
    for (uint32_t key = kUiKeyFsw1On; key <= kUiKeyFsw34; ++key) {
        Ui_InjectKey(key);
        EXPECT_TRUE(Shows(kNam_Capture_L, kNam_Capture_R)) << key;
        EXPECT_EQ(get_var_ui_mode(), 17) << key;
        EXPECT_STREQ(get_var_capture_status_text(), "Loading") << key;
        EXPECT_EQ(get_var_cursor_visible(), 0) << key;
        EXPECT_FALSE(Ui_IsPopupShown()) << key;
    }
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(Frames().empty());
    // the encoder shows the cursor on the close control, the only place
    Ui_InjectKey(kUiKeyEncoder);
    Ui_InjectKey(kUiKeyEncoder);
    EXPECT_EQ(get_var_cursor_visible(), 1);
    EXPECT_EQ(get_var_cursor_pos(), 0);
}

TEST_F(CaptureUi, StudioRefusedWhileBusyInspectedOrInInspectionMenu)
{
    // Static, so the lambdas below can use it without a capture; a lambda with a capture would not
    // convert to the plain function pointers in the table.
    static const PopupButton ok[] = {{"OK", nullptr, 0}};
    const struct {
        // on creates a condition that must block the studio and off removes it, so that the next
        // row tests its own condition alone.
        const char* what;
        void (*on)();
        void (*off)();
    } refusals[] = {
        {"popup", [] { Ui_ShowPopup(0, 1, "Title", "Text", ok, 1, 0); }, [] { Ui_ClosePopup(0); }},
        {"busy", [] { Ui_BusyOverlayBegin(5000, 0); }, [] { Ui_BusyOverlayFinish(0); }},
        {"inspection", [] { Inspection_Enter(); }, [] { Inspection_Exit(); }},
        {"mode 16", [] { set_var_ui_mode(16); }, [] { set_var_ui_mode(0); }},
    };
    for (const auto& r : refusals) {
        r.on();
        Editor(0x53, {0x01});
        EXPECT_EQ(Frames(), std::vector<Bytes>{Frame(0x53, {0x00})}) << r.what;
        EXPECT_EQ(PlayStudio_IsActive(), 0u) << r.what;
        Ui_FlowTick();
        EXPECT_TRUE(Shows(kHome_L, kHome_R)) << r.what;
        r.off();
        // Drops requests caused by setting up or removing the condition.
        Take();
    }
    // With all four conditions lifted the same message is accepted, so the refusals above came
    // from the conditions and not from the message.
    ASSERT_TRUE(EnterStudio());
    EXPECT_TRUE(Shows(kPlay_Studio_L, kPlay_Studio_R));
    EXPECT_EQ(get_var_ui_mode(), 18);
    EXPECT_STREQ(get_var_right_screen_name(), "Play_Studio_R");
    // the editor ends it: Home
    Editor(0x53, {0x00});
    Ui_FlowTick();
    EXPECT_TRUE(Shows(kHome_L, kHome_R));
    // When the editor ends the session it gets no exit frame back. Leaving from the panel does
    // send one, as StudioKeys checks.
    EXPECT_TRUE(Frames().empty());
}

TEST_F(CaptureUi, StudioEntryStopsARunningTuner)
{
    // the tuner running (where its logic is linked): TunerModeSet 1, then 0 at the entry
    auto tunerModes = [this] {
        std::vector<uint32_t> modes;
        for (const SentRequest& r : Take())
            if (r.cmd == 47 && !r.words.empty())
                modes.push_back(r.words[0]);
        return modes;
    };
    // The slot is null where the tuner's logic is not linked. The test then still checks the entry
    // and expects no tuner request.
    const FlowAction tunerEnter = Ui_ActionTable()[34];
    if (tunerEnter) {
        tunerEnter();
        EXPECT_EQ(tunerModes(), std::vector<uint32_t>{1});
    }
    set_var_cursor_visible(1);
    set_var_cursor_pos(3);
    // The cursor and tracks get values other than zero first, otherwise their reset on entry could
    // not be seen. 5 is binary 101, the bits of pads 1 and 3.
    set_var_play_studio_tracks(5);
    ASSERT_TRUE(EnterStudio());
    EXPECT_EQ(tunerModes(), tunerEnter ? std::vector<uint32_t>{0} : std::vector<uint32_t>{});
    EXPECT_TRUE(Shows(kPlay_Studio_L, kPlay_Studio_R));
    EXPECT_EQ(get_var_cursor_visible(), 0);
    EXPECT_EQ(get_var_cursor_pos(), 0);
    EXPECT_EQ(get_var_play_studio_tracks(), 0);
    EXPECT_FALSE(lv_obj_has_state(Ui_ObjectNamed("play_studio_panel1_bg"), LV_STATE_CHECKED));
}

TEST_F(CaptureUi, HeldPadSendsModeTwoOnceAndReleaseZero)
{
    ASSERT_TRUE(EnterStudio());
    // The data is 0x03, the track counted from 0, and the mode: 1 pressed, 2 held, 0 released.
    // Track 1 is therefore the pad named play_studio_panel2.
    const Bytes kOn = Frame(0x53, {0x03, 1, 1}), kLong = Frame(0x53, {0x03, 1, 2}), kOff = Frame(0x53, {0x03, 1, 0});
    lv_obj_t* pad = Ui_ObjectNamed("play_studio_panel2");
    lv_obj_t* bg = Ui_ObjectNamed("play_studio_panel2_bg");
    // every way a touch ends
    for (lv_event_code_t end : {LV_EVENT_RELEASED, LV_EVENT_PRESS_LOST, LV_EVENT_INDEV_RESET}) {
        lv_obj_send_event(pad, LV_EVENT_PRESSED, nullptr);
        EXPECT_EQ(Frames(), std::vector<Bytes>{kOn});
        EXPECT_TRUE(lv_obj_has_state(bg, LV_STATE_CHECKED));
        // One bit per track: 1 << 1 is 2.
        EXPECT_EQ(get_var_play_studio_tracks(), 2);
        // A press counts as held from 800 ms on. At 799 ms nothing is sent, one more millisecond
        // sends the held frame, and a further 500 ms must not send it again.
        Advance(799);
        lv_obj_send_event(pad, LV_EVENT_PRESSING, nullptr);
        EXPECT_TRUE(Frames().empty());
        Advance(1);
        lv_obj_send_event(pad, LV_EVENT_PRESSING, nullptr);
        Advance(500);
        lv_obj_send_event(pad, LV_EVENT_PRESSING, nullptr);
        EXPECT_EQ(Frames(), std::vector<Bytes>{kLong});
        lv_obj_send_event(pad, end, nullptr);
        lv_obj_send_event(pad, end, nullptr);  // once
        EXPECT_EQ(Frames(), std::vector<Bytes>{kOff});
        EXPECT_FALSE(lv_obj_has_state(bg, LV_STATE_CHECKED));
        EXPECT_EQ(get_var_play_studio_tracks(), 0);
        EXPECT_EQ(PlayStudio_Touch().pressedMask, 0u);
    }
    // a short press: on and off only; a second entry hooks the pads once
    ASSERT_TRUE(EnterStudio());
    lv_obj_send_event(pad, LV_EVENT_PRESSED, nullptr);
    Advance(100);
    lv_obj_send_event(pad, LV_EVENT_PRESSING, nullptr);
    lv_obj_send_event(pad, LV_EVENT_RELEASED, nullptr);
    EXPECT_EQ(Frames(), (std::vector<Bytes>{kOn, kOff}));
}

TEST_F(CaptureUi, StudioKeys)
{
    ASSERT_TRUE(EnterStudio());
    Ui_FlowTick();
    Take();  // Home's save on leaving
    // The keys come in threes per track, listed as press, hold, release: 33, 35, 34 for track 0,
    // then 36, 38, 37 for track 1, up to 44 for track 3. Keys from 45 on must send nothing.
    const struct {
        uint32_t key;
        int32_t track, mode;  // -1: nothing sent
    } keys[] = {
        {33, 0, 1}, {35, 0, 2}, {34, 0, 0}, {36, 1, 1}, {38, 1, 2}, {37, 1, 0}, {39, 2, 1}, {41, 2, 2},
        {40, 2, 0}, {42, 3, 1}, {44, 3, 2}, {43, 3, 0}, {45, -1, 0}, {46, -1, 0}, {47, -1, 0}, {49, -1, 0},
        {51, -1, 0},
    };
    for (const auto& k : keys) {
        Ui_InjectKey(k.key);
        const std::vector<Bytes> want =
            k.track < 0 ? std::vector<Bytes>{}
                        : std::vector<Bytes>{Frame(0x53, {0x03, uint8_t(k.track), uint8_t(k.mode)})};
        EXPECT_EQ(Frames(), want) << k.key;
        // The previous track has been released by the time the next is pressed, so at most one bit
        // is set: track 2 gives 4 while down and 0 after the release.
        if (k.track >= 0)
            EXPECT_EQ(get_var_play_studio_tracks(), k.mode ? 1 << k.track : 0) << k.key;
        EXPECT_TRUE(Shows(kPlay_Studio_L, kPlay_Studio_R)) << k.key;
        EXPECT_EQ(get_var_ui_mode(), 18) << k.key;
        // In the studio the keys talk to the editor alone, so any request on the link is a
        // failure.
        for (const SentRequest& r : Take())
            ADD_FAILURE() << k.key << " sent " << r.cmd;
    }
    EXPECT_TRUE(Take().empty());
    // the panel button shows the cursor, then leaves for Home with the exit message
    Ui_InjectKey(kUiKeyButtonOff);
    EXPECT_EQ(get_var_cursor_visible(), 1);
    EXPECT_TRUE(Frames().empty());
    // The encoder has no use on this screen, but its key must still consume the delta; a 3 left
    // behind could act on a later screen.
    set_var_encoder_delta(3);
    Ui_InjectKey(kUiKeyEncoder);
    EXPECT_EQ(get_var_encoder_delta(), 0);
    Ui_InjectKey(kUiKeyButtonOff);
    EXPECT_EQ(Frames(), std::vector<Bytes>{Frame(0x53, {0x00})});
    EXPECT_EQ(PlayStudio_IsActive(), 0u);
    Ui_FlowTick();
    EXPECT_TRUE(Shows(kHome_L, kHome_R));
    // the close control leaves the same way
    ASSERT_TRUE(EnterStudio());
    lv_obj_send_event(Ui_ObjectNamed("play_studio_close"), LV_EVENT_CLICKED, nullptr);
    Ui_FlowTick();
    EXPECT_EQ(Frames(), std::vector<Bytes>{Frame(0x53, {0x00})});
    EXPECT_TRUE(Shows(kHome_L, kHome_R));
}

class CapturePictures : public CaptureUi {
protected:
    // Runs the flow, both screen ticks and LVGL's timers three times, moving the clock 10 ms a
    // round so that timers fall due. The final refresh draws what is still pending at once, so the
    // picture does not depend on when the display timer last ran.
    void Settle()
    {
        for (int k = 0; k < 3; ++k) {
            Ui_FlowTick();
            Ui_TickScreen(kUiScreenIndexLeft);
            Ui_TickScreen(kUiScreenIndexRight);
            Advance(10);
            lv_timer_handler();
        }
        lv_refr_now(nullptr);
    }
    // Saves both displays first as PNG files, then compares each by name with the reference
    // pictures in FX_CAPTURE_SNAPSHOTS.
    void Png(const char* left, const char* right)
    {
        for (int p = 0; p < 2; ++p) {
            const std::string name = p ? right : left;
            EXPECT_TRUE(LvHost_SaveDisplayPng(disp[p], SnapshotOutPath(name).c_str())) << name;
            EXPECT_TRUE(SnapshotMatches(name, FX_CAPTURE_SNAPSHOTS));
        }
    }
    // The screens that Settle ticks. A test that moves on to the studio must change both before it
    // calls Settle, or the capture screens would be updated instead.
    int32_t kUiScreenIndexLeft = kNam_Capture_L, kUiScreenIndexRight = kNam_Capture_R;
};

TEST_F(CapturePictures, CaptureRecordingAndStudioWithAPadDown)
{
    EnterCapture();
    CaptureUi_OnProgress(6, 0, 0);
    CaptureUi_Record();
    CaptureUi_OnProgress(5, 1, 40);
    // Brings the cursor up, so that it is part of the picture.
    Ui_InjectKey(kUiKeyEncoder);
    Settle();
    Png("Nam_Capture_L", "Nam_Capture_R");
    CaptureUi_Exit();
    Ui_FlowTick();
    // Discards the frame sent on leaving the capture; EnterStudio expects its acceptance to be the
    // only frame recorded.
    Frames();
    set_var_wifi_state(3);
    set_var_power_status(2);
    set_var_bt_connected(1);
    ASSERT_TRUE(EnterStudio());
    lv_obj_send_event(Ui_ObjectNamed("play_studio_panel3"), LV_EVENT_PRESSED, nullptr);
    kUiScreenIndexLeft = kPlay_Studio_L;
    kUiScreenIndexRight = kPlay_Studio_R;
    Settle();
    Png("Play_Studio_L", "Play_Studio_R");
}

TEST_F(CapturePictures, BluetoothIconFollowsTheLinkAlone)
{
    set_var_wifi_state(2);
    set_var_power_status(3);
    ASSERT_TRUE(EnterStudio());
    kUiScreenIndexLeft = kPlay_Studio_L;
    kUiScreenIndexRight = kPlay_Studio_R;
    std::vector<uint8_t> shot[2];
    uint32_t w = 0, h = 0;
    // Takes two pictures of the right panel that differ in the Bluetooth link alone, with Wi-Fi
    // and power left as they are.
    for (int32_t link : {0, 1}) {
        set_var_bt_connected(link);
        Settle();
        EXPECT_EQ(lv_obj_has_flag(Ui_ObjectNamed("play_studio_bluetooth"), LV_OBJ_FLAG_HIDDEN), link == 0);
        const std::string path = SnapshotOutPath(link ? "play_studio_r_bt_on" : "play_studio_r_bt_off");
        ASSERT_TRUE(LvHost_SaveDisplayPng(disp[1], path.c_str()));
        ASSERT_TRUE(LvHost_ReadPng(path.c_str(), &shot[link], &w, &h));
    }
    // Equal sizes keep the comparison below within both buffers, since w and h come from the
    // second picture.
    ASSERT_EQ(shot[0].size(), shot[1].size());
    lv_obj_t* icon = Ui_ObjectNamed("play_studio_bluetooth");
    lv_area_t a;
    lv_obj_get_coords(icon, &a);
    uint32_t inside = 0, outside = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Four bytes per pixel, row by row: at a width of 320, pixel x 2, y 1 starts at (320 +
            // 2) * 4 = 1288.
            const size_t i = (size_t(y) * w + x) * 4;
            const bool same = std::equal(&shot[0][i], &shot[0][i] + 4, &shot[1][i]);
            // LVGL areas include their x2 and y2 edges, hence <= on both sides.
            const bool in = int32_t(x) >= a.x1 && int32_t(x) <= a.x2 && int32_t(y) >= a.y1 && int32_t(y) <= a.y2;
            (in ? inside : outside) += same ? 0 : 1;
        }
    // The icon must change at least one pixel within its own area, and the link must not alter
    // anything elsewhere on the panel.
    EXPECT_GT(inside, 0u);
    EXPECT_EQ(outside, 0u);
}

}  // namespace
