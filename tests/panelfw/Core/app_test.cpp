// The Main task's event handlers as a table of cases: what reaches the user
// interface (the recorder's log), the board (pins, LEDs, panels) and fxcore.
#include "panelfw/Core/midi/inspection.h"
#include "panelfw/Core/ap_timer.h"
#include "panelfw/Core/reply/api_reply.h"
#include "panelfw/Core/app.h"
#include "panelfw/Core/backlight.h"
#include "panelfw/Core/ctp.h"
#include "panelfw/Core/event.h"
#include "tests/support/panel_ui_record/midi_hooks_standin.h"
#include "panelfw/Core/i3c.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/lcd.h"
#include "panelfw/Core/led.h"
#include "support/panel/link_fixture.h"
#include "panelfw/Core/port_inputs.h"
#include "panelfw/Core/port_pins.h"
#include "panelfw/Core/power.h"
#include "panelfw/Core/spi.h"
#include "panelfw/Core/ui_calls.h"
#include "tests/support/panel_ui_record/ui_record.h"
#include "platform/panel_board/board_gpio.h"
#include "platform/panel_board/board_lcd.h"
#include "platform/panel_board/board_led.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Splits a case's answers: Inspection_IsActive goes to the MIDI hooks, other names to the
// recorder. The hooks are reset first, but the recorder's earlier answers stay, so a caller that
// needs a clean start must zero them itself.
void MidiHooksSetForTest(const std::vector<std::pair<const char*, int32_t>>& answers)
{
    MidiHooks_Reset();
    for (const auto& a : answers) {
        if (std::string(a.first) == "Inspection_IsActive")
            MidiHooks_Set(a.first, static_cast<uint32_t>(a.second));
        else
            UiRecord_SetAnswer(a.first, a.second);
    }
}

// Reads a pin by its board name: "PD2" is parsed into a port and a pin number, and the result is
// that pin's present level.
int Level(const char* pin)
{
    int port = 0, n = 0;
    BoardGpio_Parse(pin, &port, &n);
    return BoardGpio_Read(port, n);
}

// One line of a board log. A line "1500 PD2 0" becomes us 1500 and text "PD2 0".
struct BoardLine {
    uint64_t us;
    std::string text;
};

// One message as fxcore receives it. The kind is kept because a request and a notification can
// carry the same command, as at power-off.
struct Req {
    uint32_t cmd, kind;
    std::vector<uint8_t> payload;
};

// Calls the event handlers directly with made-up events and observes the recorder's log, the
// board's state and the messages on the UI channel. No Main loop takes events from the queue, so
// an event that a handler posts stays there for TakeShutdown to find.
class AppTest : public PanelLinkTest {
protected:
    void SetUp() override
    {
        PanelLinkTest::SetUp();
        if (HasFatalFailure())
            return;
        ApTimer_Init();
        // Set once the timer service is up, so TearDown leaves the slots alone when the base
        // set-up has failed.
        timers_ = true;
        Event_Init();
        ApiReply_Init();
        Gui_Init();
        // Answers, hooks and log are cleared after Gui_Init, so a test starts without traces of
        // start-up.
        UiRecord_ResetAnswers();
        MidiHooks_Reset();
        UiRecord_Clear();
    }
    void TearDown() override
    {
        // The slots outlive this kernel's LED task (cases sharing a process).
        for (uint32_t slot = 0; timers_ && slot < kApTimerSlots; slot++)
            ApTimer_Stop(slot);
        PanelLinkTest::TearDown();
    }
    bool timers_ = false;
    // Returns the messages sent since the last call, which is why tests also call it just to
    // discard earlier traffic. A message is a 16-byte header, with command at 0, kind at 4 and
    // payload length at 12, followed by the payload: a length of 8 moves on by 24 bytes.
    std::vector<Req> Requests()
    {
        Settle();
        std::vector<uint8_t> b = Sent(IPC_CH_UI);
        std::vector<Req> out;
        for (size_t at = 0; at + 16 <= b.size();) {
            const uint32_t n = IpcMessage_ReadU32(&b[at + 12]);
            out.push_back({IpcMessage_ReadU32(&b[at]), IpcMessage_ReadU32(&b[at + 4]),
                           std::vector<uint8_t>(b.begin() + at + 16, b.begin() + at + 16 + n)});
            at += 16 + n;
        }
        return out;
    }
    // Fills the event's words in order. The fourth depends on the source: for the encoder it is
    // the direction, so 1 with value 2 means two steps back; for the knob and pedal it is the
    // position; for the error popup it is the error number.
    static AppEvent Ev(uint32_t type, uint32_t state, uint32_t id, uint32_t sign = 0, uint32_t value = 0)
    {
        return AppEvent{type, state, id, sign, value};
    }
    std::string Log() { return UiRecord_Log(); }
    // Drains the queue: whether the power switch's shutdown event was in it.
    static bool TakeShutdown()
    {
        bool found = false;
        AppEvent e;
        // Goes on after a match, so the queue is empty afterwards and the next call reports newer
        // events alone.
        while (Event_Count() > 0) {
            Event_Receive(&e);
            found = found || Event_Equals(&e, 1, 0, 4, 0, 0);
        }
        return found;
    }
    static bool Has(const std::string& log, const std::string& line) { return log.find(line) != std::string::npos; }
    // The board's log var/log/NAME.log as time and text.
    std::vector<BoardLine> BoardLog(const char* name) const
    {
        // A log that does not exist gives an empty list, since the first getline already fails.
        std::ifstream f(board_->path(std::string("/var/log/") + name + ".log"));
        std::vector<BoardLine> v;
        for (std::string l; std::getline(f, l);) {
            const size_t sp = l.find(' ');
            v.push_back(BoardLine{std::stoull(l.substr(0, sp)), l.substr(sp + 1)});
        }
        return v;
    }
    static uint64_t TimeOf(const std::vector<BoardLine>& log, const std::string& text)
    {
        for (const BoardLine& l : log) {
            if (l.text == text)
                return l.us;
        }
        ADD_FAILURE() << "no " << text;
        return 0;
    }
    // The panels, LEDs and touch controllers up as start-up leaves them.
    void BringUpDisplays()
    {
        // The handlers are in place before the drivers start, so an interrupt raised during their
        // set-up finds its handler.
        for (uint32_t i = 0; i < g_IrqTableSize; i++)
            SimKernel_SetIrqHandler(g_IrqTable[i].line, g_IrqTable[i].handler);
        SimKernel_SetIrqHandler(kIpccRxLine, Ipcc_RxIrqHandler);
        Port_InitPins();
        // A failed ASSERT leaves just this helper, so the caller has to check HasFatalFailure
        // before it goes on.
        ASSERT_EQ(Spi_InitPanels(), 0);
        I3c_Init();
        ASSERT_TRUE(RunInTask([] {
            Led_Boot();
            Lcd_InitIfChanged(0, 0);
            Ctp_Init();
        }));
        ASSERT_TRUE(BoardLcd_DisplayOn(0) && BoardLcd_DisplayOn(1));
    }
    // Calls a channel handler straight from the table, past the link, so its effect is there on
    // return. The row is the command times kIpcKindCount plus the kind. The payload lives for the
    // length of the call.
    void Cell(uint32_t cmd, uint32_t kind, std::vector<uint8_t> payload)
    {
        const IpcMsgRef r = {cmd, kind, 0, static_cast<uint32_t>(payload.size()),
                             payload.empty() ? nullptr : payload.data()};
        g_IpcCh2Table[cmd * kIpcKindCount + kind](&r);
    }
    // Builds a payload with the link's own word writer, so it compares byte for byte with a
    // received one: Words({1, 55}) is eight bytes.
    static std::vector<uint8_t> Words(std::initializer_list<uint32_t> w)
    {
        std::vector<uint8_t> p;
        for (uint32_t v : w) {
            uint8_t b[4];
            IpcMessage_WriteU32(b, v);
            p.insert(p.end(), b, b + 4);
        }
        return p;
    }
};

}  // namespace

TEST_F(AppTest, ButtonsAndPopups)
{
    // The answers the interface gives, the event, then pieces of text that must and must not
    // appear in the log. The order of the pieces is not checked. A bare "Ui_InjectKey" under
    // absent forbids any key, while "Ui_InjectKey(33)" under present asks for that one.
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, int32_t>> ui;  // answers
        AppEvent event;
        std::vector<std::string> present, absent;
    };
    // For a single footswitch the overlay call carries 2, the state plus one and the id minus two:
    // id 2 in state 0 gives (2, 1, 0), id 5 in state 2 gives (2, 3, 3).
    const Case cases[] = {
        {"one-button popup: a footswitch closes it, no key",
         {{"Ui_IsPopupShown", 1}, {"Ui_GetPopupButtonCount", 1}},
         Ev(0, 0, 2),
         {"Ui_PopupKeyExit()"},
         {"Ui_InjectKey"}},
        {"pass-through popup: closed, and the key goes on",
         {{"Ui_IsPopupShown", 1}, {"Ui_GetPopupButtonCount", 1}, {"Ui_IsPopupPassThrough", 1}},
         Ev(0, 0, 2),
         {"Ui_PopupKeyExit()", "Ui_RouteOverlayInput(2, 1, 0)", "Ui_InjectKey(33)"},
         {}},
        {"two-button popup: the encoder moves its selection",
         {{"Ui_IsPopupShown", 1}, {"Ui_GetPopupButtonCount", 2}},
         Ev(0, 3, 13, 1, 2),
         {"Ui_PopupKeyStep(-2)"},
         {"set_var_encoder_delta", "Ui_InjectKey"}},
        {"two-button popup: the panel button enters",
         {{"Ui_IsPopupShown", 1}, {"Ui_GetPopupButtonCount", 2}},
         Ev(0, 0, 1),
         {"Ui_PopupKeyEnter()"},
         {"Ui_InjectKey"}},
        {"no popup: three steps, one key 48",
         {},
         Ev(0, 3, 13, 0, 3),
         {"Ui_RouteOverlayInput(0, 0, 3)", "set_var_encoder_delta(3)", "Ui_InjectKey(48)"},
         {}},
        {"an overlay takes the footswitch",
         {{"Ui_RouteOverlayInput", 1}},
         Ev(0, 2, 5),
         {"Ui_RouteOverlayInput(2, 3, 3)"},
         {"Ui_InjectKey"}},
        {"panel button held", {}, Ev(0, 2, 1), {"Ui_InjectKey(51)"}, {}},
        {"footswitch 4 released", {}, Ev(0, 1, 5), {"Ui_InjectKey(43)"}, {}},
        {"footswitch pair 2+3", {}, Ev(0, 0, 8), {"Ui_RouteOverlayInput(3, 0, 0)", "Ui_InjectKey(46)"}, {}},
        {"update screen: only the power switch", {{"get_var_ui_mode", 16}}, Ev(0, 0, 2), {}, {"Ui_InjectKey"}},
        {"inspection takes everything", {{"Inspection_IsActive", 1}}, Ev(0, 0, 2), {}, {"Ui_InjectKey"}},
        {"busy overlay: keys ignored", {{"Ui_IsBusyOverlayShown", 1}}, Ev(0, 0, 2), {}, {"Ui_InjectKey"}},
    };
    for (const Case& c : cases) {
        // The recorder keeps an answer until it is replaced, so the names used by the cases go
        // back to 0 first. A case with a new name needs it in this list, or its answer leaks into
        // the cases after it.
        for (const char* n : {"Ui_IsPopupShown", "Ui_GetPopupButtonCount", "Ui_IsPopupPassThrough", "Ui_IsPopupSticky",
                              "Ui_RouteOverlayInput", "get_var_ui_mode", "Ui_IsBusyOverlayShown", "encoder_delta"})
            UiRecord_SetAnswer(n, 0);
        MidiHooksSetForTest(c.ui);
        // Inspection mode is the real one: its flag is set, not answered.
        uint32_t inspecting = 0;
        for (const auto& [name, value] : c.ui)
            if (std::string(name) == "Inspection_IsActive")
                inspecting = value ? 1 : 0;
        Inspection_SetActive(inspecting);
        // Cleared after the answers are set and right before the handler, so the log holds this
        // event's calls alone.
        UiRecord_Clear();
        App_OnButtonEvent(&c.event);
        // Switched off before the checks, so the flag cannot reach the next case.
        Inspection_SetActive(0);
        const std::string log = Log();
        for (const std::string& p : c.present)
            EXPECT_TRUE(Has(log, p)) << c.what << ": no " << p << " in\n" << log;
        for (const std::string& a : c.absent)
            EXPECT_FALSE(Has(log, a)) << c.what << ": " << a << " in\n" << log;
    }
    MidiHooksSetForTest({});
}

TEST_F(AppTest, PowerSwitchLowBatteryAndPowerOff)
{
    // Held long with a popup open: the shutdown event.
    UiRecord_SetAnswer("Ui_IsPopupShown", 1);
    UiRecord_SetAnswer("Ui_GetPopupButtonCount", 2);
    const AppEvent shortPress = Ev(0, 0, 0), longPress = Ev(0, 2, 0);
    // Empties the queue, so the two results below depend on the presses alone.
    TakeShutdown();
    App_OnButtonEvent(&shortPress);
    EXPECT_FALSE(TakeShutdown());
    App_OnButtonEvent(&longPress);
    EXPECT_TRUE(TakeShutdown());
    // The same event that TakeShutdown looks for. The test hands it to the system handler itself,
    // once during an update and once for the real power-off.
    const AppEvent e = Ev(1, 0, 4);
    UiRecord_SetAnswer("Ui_IsPopupShown", 0);

    // Low battery: the warning now, the power-off event 3000 ms later.
    const AppEvent low = Ev(1, 0, 2);
    UiRecord_Clear();
    App_OnSystemEvent(&low);
    EXPECT_TRUE(Has(Log(), "Ui_ClosePopup()"));
    EXPECT_TRUE(Has(Log(), "Ui_ShowPopup(0, 1, \"\xE2\x9A\xA0 Low Battery\", \"The device will shut down shortly.\""));
    // Brackets the 3000 ms delay: nothing may be queued at 2950 ms, and the event must be there by
    // 3050 ms.
    SimKernel_Advance(2950);
    EXPECT_FALSE(TakeShutdown());
    SimKernel_Advance(100);
    Settle();
    EXPECT_TRUE(TakeShutdown());

    // While an update runs the power-off event is ignored.
    Power_SetUpdateInProgress(1);
    // Discards earlier messages, so the empty result below speaks for the ignored event.
    Requests();
    UiRecord_Clear();
    App_OnSystemEvent(&e);
    EXPECT_TRUE(Requests().empty());
    EXPECT_FALSE(Has(Log(), "Gui_Stop"));
    Power_SetUpdateInProgress(0);

    // The power-off road: the request, the local order, the notification.
    BringUpDisplays();
    ASSERT_FALSE(HasFatalFailure());
    RunInTask([] {}, 100);  // the boot sweep lights the bar
    // The bar must have some colour now; otherwise finding it dark after power-off would prove
    // nothing.
    uint32_t lit = 0;
    for (int i = 0; i < 7; i++)
        lit |= BoardLed_Colour(1, i);
    EXPECT_NE(lit, 0u) << BoardLed_Text();
    Requests();
    UiRecord_Clear();
    ASSERT_TRUE(RunInTask([&e] { App_OnSystemEvent(&e); }));
    const std::vector<Req> sent = Requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].cmd, 1u);
    EXPECT_EQ(sent[0].kind, static_cast<uint32_t>(REQ));
    EXPECT_EQ(sent[1].cmd, 1u);
    EXPECT_EQ(sent[1].kind, static_cast<uint32_t>(NTF));
    // Position 0 means the log begins with this call, not merely that it contains it.
    EXPECT_EQ(Log().find("Gui_Stop()"), 0u) << Log();  // the GUI stops first
    // LEDs dark, output 9 on (PD2 low), touch held in reset, both panels off.
    const std::vector<BoardLine> gpio = BoardLog("panel_gpio"), lcd = BoardLog("panel_lcd"),
                                 led = BoardLog("panel_led");
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(BoardLed_Colour(0, i), 0u) << "A" << i;
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(BoardLed_Colour(1, i), 0u) << "B" << i;
    EXPECT_EQ(Level("PD2"), 0);
    uint64_t out9 = 0;
    // Keeps the time of the last match. The pin set-up may have written the same level before, and
    // it is the power-off write that counts.
    for (const BoardLine& l : gpio)
        out9 = l.text == "PD2 0" ? l.us : out9;
    ASSERT_FALSE(led.empty());
    // The last LED line may come at most 10 ms after output 9 switches; anything later would mean
    // that the LEDs were written again.
    EXPECT_LE(led.back().us, out9 + 10000) << "the LEDs went dark before output 9 and stayed dark";
    uint64_t off0 = 0;
    for (const BoardLine& l : lcd)
        off0 = l.text == "lcd0 cmd 0x28" ? l.us : off0;
    ASSERT_NE(off0, 0u);
    // Output 9 first, then the touch reset, then the panel command. Equal times are accepted,
    // because steps can fall on the same reading of the clock.
    EXPECT_LE(out9, off0);
    uint64_t touchReset = 0;
    for (const BoardLine& l : gpio)
        touchReset = l.text == "PH4 0" ? l.us : touchReset;
    EXPECT_LE(out9, touchReset);
    EXPECT_LE(touchReset, off0);
    EXPECT_FALSE(BoardLcd_DisplayOn(0));
    EXPECT_FALSE(BoardLcd_DisplayOn(1));
    EXPECT_EQ(Level("PF8"), 0);
    EXPECT_EQ(Level("PC9"), 0);
}

TEST_F(AppTest, ControlSwitchExternalPowerAndSystemPopups)
{
    // Function 2 (PatchChanged word 2) after AllBypassChanged 1: AllBypassSet 0.
    Cell(27, NTF, Words({0, 0, 2, 0}));
    Cell(203, NTF, Words({1}));
    // Drops anything the two handlers may have sent, so the count of one below belongs to the
    // press.
    Requests();
    const AppEvent sw = Ev(0, 0, 6);
    App_OnButtonEvent(&sw);
    std::vector<Req> sent = Requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].cmd, static_cast<uint32_t>(IPC_CMD_AllBypassSet));
    EXPECT_EQ(sent[0].payload, Words({0}));
    // Its release only goes to the overlays.
    const AppEvent swOff = Ev(0, 1, 6);
    App_OnButtonEvent(&swOff);
    EXPECT_TRUE(Requests().empty());
    // Function 1: tap tempo and the overlay.
    Cell(27, NTF, Words({0, 0, 1, 0}));
    Requests();
    UiRecord_Clear();
    App_OnButtonEvent(&sw);
    sent = Requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(Has(Log(), "Ui_ShowBpmOverlay(1)"));
    // The knob and the pedal.
    const AppEvent knob = Ev(0, 4, 10, 77), pedal = Ev(0, 4, 11, 55);
    App_OnButtonEvent(&knob);
    App_OnButtonEvent(&pedal);
    sent = Requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].payload, Words({77}));
    EXPECT_EQ(sent[1].payload, Words({1, 55}));
    // External power: supply state, backlight (level 1 on external power:
    // outputs 5, 6, 7 at 1, 0, 0), LED brightness (setting 0: 10 %), then the
    // USB side; unplugged, the battery's levels at once.
    Port_InitPins();
    // The input is off before Power_Init, so the test starts on battery and plugging in is a real
    // change.
    Port_SetInputActive(kPortInputExtPower, 0);
    Power_Init(0);
    Led_EnablePolicies();
    // Different settings for the two supplies make the switch visible: LED setting 0 gives 10 % on
    // external power, setting 2 gives 40 % on battery. Backlight level 1 drives the outputs 1, 0,
    // 0 and level 2 drives 1, 1, 1.
    Led_SetBrightnessExternal(0);
    Led_SetBrightnessBattery(2);
    Backlight_SetLevelExternal(1);
    Backlight_SetLevelBattery(2);
    EXPECT_EQ(Led_GetBrightness(), 40u);
    UiRecord_Clear();
    const AppEvent on = Ev(0, 0, 14), off = Ev(0, 1, 14);
    // The input changes before the event is handled, so the pin and the event agree when the
    // handler runs.
    Port_SetInputActive(kPortInputExtPower, 1);
    App_OnButtonEvent(&on);
    std::string log = Log();
    EXPECT_EQ(Power_GetSupplyState(), 4u);
    EXPECT_EQ(Level("PA15"), 1);
    EXPECT_EQ(Level("PA13"), 0);
    EXPECT_EQ(Level("PC3"), 0);
    EXPECT_EQ(Led_GetBrightness(), 10u);
    EXPECT_TRUE(Has(log, "Ui_RefreshPowerStatus") && Has(log, "UsbMode_OnVbusPresent")) << log;
    UiRecord_Clear();
    Port_SetInputActive(kPortInputExtPower, 0);
    App_OnButtonEvent(&off);
    // Just no longer external; which battery state follows is left open.
    EXPECT_NE(Power_GetSupplyState(), 4u);
    EXPECT_EQ(Level("PA15"), 1);
    // PA15 is high at both levels, so PA13 and PC3 are the pins that show the change back to
    // battery.
    EXPECT_EQ(Level("PA13"), 1);
    EXPECT_EQ(Level("PC3"), 1);
    EXPECT_EQ(Led_GetBrightness(), 40u);
    EXPECT_TRUE(Has(Log(), "UsbMode_OnVbusLost"));
    // System popups.
    struct Pop {
        AppEvent e;
        const char* line;
    };
    // Shows which word each popup prints: the LCD event gives its fourth word as ID1 and its value
    // as ID2, so 0 and 1; the error popup prints the fourth word, 7.
    const Pop pops[] = {
        {Ev(1, 3, 19, 0, 1), "Ui_ShowPopup(0, 1, \"LCD ID Error\", \"ID1: 0\nID2: 1\", \"OK\", \"\")"},
        {Ev(1, 3, 18, 7), "Ui_ShowPopup(0, 1, \"Error!\", \"Error 7\", \"OK\", \"\")"},
        {Ev(1, 1, 9), "Ui_ShowPopup(0, 1, \"USB Cable\", \"No data support.\", \"OK\", \"\")"},
    };
    for (const Pop& p : pops) {
        UiRecord_Clear();
        App_OnSystemEvent(&p.e);
        EXPECT_TRUE(Has(Log(), p.line)) << Log();
    }
    // Not over the update screen.
    UiRecord_SetAnswer("Ui_RightDisplayShows:Ota_Update_R", 1);
    UiRecord_Clear();
    // The USB cable event that did show its popup in the loop above, so the update screen is the
    // one difference.
    App_OnSystemEvent(&pops[2].e);
    EXPECT_FALSE(Has(Log(), "Ui_ShowPopup"));
    UiRecord_SetAnswer("Ui_RightDisplayShows:Ota_Update_R", 0);
    // Control-app events.
    UiRecord_SetAnswer("get_var_ui_mode", 13);
    UiRecord_Clear();
    const AppEvent tunerOn = Ev(2, 0, 8), tunerOff = Ev(2, 0, 9);
    App_OnControlEvent(&tunerOn);
    App_OnControlEvent(&tunerOff);
    // Compares the whole log: in mode 13 the first event adds no line, and the second makes
    // exactly this one call.
    EXPECT_EQ(Log(), "Ui_TunerOffReset()\n");
    UiRecord_SetAnswer("get_var_ui_mode", 0);
}
