// The USB function layer, the USB mode and the USB-MIDI tasks on the
// controller model in virtual time, with the simulated computer on the cable
// and fxcore's side of the link played by the test.
#include "common/formats/device_ids.h"
#include "common/formats/file_transfer_window.h"
#include "common/sysex_codec.h"
#include "panelfw/Core/MIDDLE/Interface/usb_audio_bridge.h"
#include "panelfw/Core/MIDDLE/Interface/usb_audio_bridge_testing.h"
#include "panelfw/Core/MIDDLE/Interface/usb_func.h"
#include "panelfw/Core/MIDDLE/Interface/usb_function.h"
#include "panelfw/Core/MIDDLE/Interface/usb_function_testing.h"
#include "panelfw/Core/MIDDLE/Interface/usb_midi.h"
#include "panelfw/Core/MIDDLE/Interface/usb_mode.h"
#include "panelfw/Core/MIDDLE/Interface/usb_mode_testing.h"
#include "panelfw/Core/file_transfer.h"
#include "panelfw/Core/midi/midi_usb.h"
#include "panelfw/Core/port_inputs.h"
#include "panelfw/usb/usb_hw.h"
#include "platform/dwc2_sim/dwc2_sim.h"
#include "platform/usb_host_sim/usb_host_sim.h"
#include "support/panel/midi_link_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Drives the USB function layer on a simulated device controller with a simulated host, checking
// which product opens, when it opens or closes, and how MIDI passes both ways. Firmware calls that
// can block run in kernel tasks, through RunInTask or xTaskCreate, while the test body moves
// virtual time on. Host transfers are called from the test body and move time themselves. The mode
// and function layers keep their state outside the fixture, so SetUp resets the mode before a test
// and TearDown closes a device that is still open.
class UsbFunctionTest : public MidiLinkTest {
protected:
    void SetUp() override
    {
        MidiLinkTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so it is checked
        // here before the simulation is used.
        if (HasFatalFailure())
            return;
        FileTransfer_ClientInit();
        Dwc2Sim_Attach();
        UsbHostSim_Init();
        // Host activity reaches the device code through this interrupt, so the handler has to be
        // in place before any test plugs in.
        SimKernel_SetIrqHandler(kUsbIrqLine, UsbDev_Isr);
        UsbMode_ResetForTest();
        UsbAudioBridge_SetEnabled(0);
        UsbMidi_Init();
        MidiUsb_InitPort();
        // Input 1 is the one the VBUS test drops: while it is inactive UsbMode_Open only leaves
        // the open pending. The other tests need it active.
        Port_SetInputActive(1, 1);
    }
    void TearDown() override
    {
        UsbHostSim_Stop();
        // The stop needs a running kernel, so it comes before the base TearDown. Tests that end
        // closed skip it.
        if (UsbFunc_Stats().opened)
            RunInTask([] { usb_func_stop(); }, 3000);
        MidiLinkTest::TearDown();
    }

    // Opens a product directly, past the mode logic, with up to 3000 ms of virtual time for the
    // call. Only a return of 1 counts as started; rc begins at 0 so that an unfinished call reads
    // as a failure.
    bool Start(uint16_t product)
    {
        uint32_t rc = 0;
        UsbOpenParams p = {};
        p.productId = product;
        p.attributes = 0xC0;
        EXPECT_TRUE(RunInTask([&] { rc = usb_func_start(&p); }, 3000));
        return rc == 1;
    }
    // The computer plugs in and enumerates: what it read.
    UsbHostDevice Plug()
    {
        // Detaching first makes this a fresh attach even when an earlier Plug in the same test
        // left the host connected.
        UsbHostSim_Detach();
        UsbHostSim_Attach(2);
        SimKernel_Advance(10);
        UsbHostDevice d = {};
        EXPECT_EQ(UsbHostSim_Enumerate(5, &d), 0);
        SimKernel_Advance(5);
        return d;
    }
    // Bytes 10 and 11 of a USB device descriptor hold idProduct, low byte first: 0x34, 0x12 reads
    // as 0x1234.
    static uint32_t Product(const UsbHostDevice& d) { return d.device[10] | d.device[11] << 8; }
    // Byte 4 of a configuration descriptor is bNumInterfaces.
    static uint32_t Interfaces(const UsbHostDevice& d) { return d.config[4]; }

    // The computer's USB-MIDI (from the test's own task: the computer's
    // transfers move time themselves): one message out, everything waiting in.
    void HostSend(const Bytes& message)
    {
        // USB-MIDI carries messages in 4-byte event packets, so a 3-byte note goes out as one
        // packet of 4 bytes.
        const Bytes p = UsbHostSim_MidiPack(0, message);
        ASSERT_EQ(UsbHostSim_BulkOut(0x03, p.data(), static_cast<uint32_t>(p.size())), 0);
    }
    // Reads until a transfer brings no bytes. The transfer's status is not looked at, because
    // running dry is the normal end. Unpacking waits until everything is gathered, so a message
    // split over several reads is still joined.
    Bytes HostTake()
    {
        Bytes all;
        for (;;) {
            Bytes b(2048);
            uint32_t got = 0;
            UsbHostSim_BulkIn(0x84, b.data(), 2048, &got, nullptr, 20);
            if (got == 0)
                break;
            // Cuts the unused zero tail off; otherwise it would be unpacked as if the device had
            // sent it.
            b.resize(got);
            all.insert(all.end(), b.begin(), b.end());
        }
        return UsbHostSim_MidiUnpack(all, 0);
    }
    // GET_CONFIGURATION answers 1 (the device the computer set up is still there).
    bool Configured()
    {
        // 0x80 marks a standard device-to-host request, 8 is GET_CONFIGURATION and the length
        // field asks for one byte.
        const uint8_t setup[8] = {0x80, 8, 0, 0, 0, 0, 1, 0};
        uint8_t data[1] = {0};
        uint32_t n = 0;
        // A device that was closed and opened again would not report configuration 1 until the
        // host had set it up anew.
        return UsbHostSim_Control(setup, data, &n, 50) == 0 && n == 1 && data[0] == 1;
    }
    bool Halted() { return Cmd("state").find("halted") != std::string::npos; }
};

TEST_F(UsbFunctionTest, ModeValueChoosesTheProductAndTheSameModeDoesNothing)
{
    struct Case {
        uint32_t value;
        uint32_t product;
        uint32_t interfaces;
    } cases[] = {{5, UsbProductMidiAudio, 5}, {0, UsbProductMidi, 2}};
    // Value 5 opens the MIDI and audio product, and the repeat further down sends 1 for it: both
    // count as the same mode.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        UsbMode_ResetForTest();
        UsbMode_OnModeValue(15, c.value);  // before the open: stored only
        EXPECT_FALSE(UsbFunc_Stats().opened);
        ASSERT_TRUE(RunInTask(UsbMode_Open, 3000));
        ASSERT_TRUE(UsbMode_State().opened);
        // Starts at 1 so that the 0 read back is known to have been written by the call.
        uint16_t volume = 1;
        EXPECT_EQ(UsbFunc_TakeVolume(&volume), 1u);
        EXPECT_EQ(volume, 0u) << "0 dB after each open";
        const UsbHostDevice d = Plug();
        EXPECT_EQ(Product(d), c.product);
        EXPECT_EQ(Interfaces(d), c.interfaces);
        // The same mode again: the device stays as it is.
        ASSERT_TRUE(RunInTask([&] { UsbMode_OnModeValue(15, c.value ? 1 : 0); }, 10));
        EXPECT_TRUE(UsbMode_State().opened);
        // A stop and reopen would have lost the host's configuration.
        EXPECT_TRUE(Configured());
        // The next round resets the mode state, which must not happen with the stack still open.
        RunInTask([] { usb_func_stop(); }, 3000);
    }
}

TEST_F(UsbFunctionTest, ModeArrivingDuringTheWaitAndAChangeReopens)
{
    // The value comes 300 ms into the wait: the open takes it.
    uint64_t opened = 0;
    // UsbMode_Open blocks while it waits for a mode value, so it gets its own task and the test
    // stays free to deliver one. The variable opened is both the finish time and the done flag: 0
    // means not yet.
    xTaskCreate(
        [](void* p) {
            UsbMode_Open();
            *static_cast<uint64_t*>(p) = SimKernel_NowUs();
            // A FreeRTOS task function must not return, so it parks itself.
            vTaskSuspend(nullptr);
        },
        "Opener", 2048, &opened, 13, nullptr);
    SimKernel_Advance(300);
    EXPECT_FALSE(UsbMode_State().opened);
    UsbMode_OnModeValue(15, 0);
    for (int i = 0; i < 500 && !opened; i++)
        SimKernel_Advance(1);
    ASSERT_TRUE(UsbMode_State().opened);
    EXPECT_EQ(UsbMode_State().currentMode, 0);
    EXPECT_EQ(Product(Plug()), UsbProductMidi);

    // A change: stop, the device gone for 1000 ms, open as the new mode.
    bool done = false;
    xTaskCreate(
        [](void* p) {
            UsbMode_OnModeValue(15, 1);
            *static_cast<bool*>(p) = true;
            vTaskSuspend(nullptr);
        },
        "Notify", 2048, &done, 14, nullptr);
    SimKernel_Advance(100);
    EXPECT_FALSE(UsbMode_State().opened);
    EXPECT_FALSE(UsbFunc_Stats().opened);
    // 100 ms plus 800 ms puts the check at 900 ms, just inside the 1000 ms pause. The loop after
    // it allows up to 1400 ms in total.
    SimKernel_Advance(800);
    EXPECT_FALSE(done) << "still away at 900 ms";
    EXPECT_FALSE(UsbFunc_Stats().opened);
    for (int i = 0; i < 500 && !done; i++)
        SimKernel_Advance(1);
    ASSERT_TRUE(done);
    EXPECT_EQ(UsbMode_State().currentMode, 1);
    const UsbHostDevice d = Plug();
    EXPECT_EQ(Product(d), UsbProductMidiAudio);
    EXPECT_EQ(Interfaces(d), 5u);
}

TEST_F(UsbFunctionTest, VbusDefersTheOpenAndItsLossAbortsTheFileTransferFirst)
{
    Port_SetInputActive(1, 0);
    UsbMode_OnModeValue(15, 1);
    ASSERT_TRUE(RunInTask(UsbMode_Open, 100));
    EXPECT_FALSE(UsbMode_State().opened);
    EXPECT_TRUE(UsbMode_State().openPending);
    Port_SetInputActive(1, 1);
    ASSERT_TRUE(RunInTask(UsbMode_OnVbusPresent, 3000));
    ASSERT_TRUE(UsbMode_State().opened);
    // Takes away what channel 3 carried so far, so that the bytes gathered below begin with the
    // abort request.
    Sent(IPC_CH_FILE);

    // VBUS lost: Abort on channel 3 while the device is still open.
    Port_SetInputActive(1, 0);
    bool done = false;
    // The call runs in a task of its own because the test has to answer its request while it is
    // still under way.
    xTaskCreate(
        [](void* p) {
            UsbMode_OnVbusLost();
            *static_cast<bool*>(p) = true;
            vTaskSuspend(nullptr);
        },
        "Main", 4096, &done, 13, nullptr);
    Bytes req;
    ASSERT_TRUE(RunUntil([&] {
        // The request may arrive in pieces, so they are joined until 16 bytes are there: the
        // operation at offset 0, the message kind at offset 4.
        const Bytes b = Sent(IPC_CH_FILE);
        req.insert(req.end(), b.begin(), b.end());
        return req.size() >= 16;
    }));
    EXPECT_EQ(IpcMessage_ReadU32(&req[0]), static_cast<uint32_t>(FT_OP_Abort));
    EXPECT_EQ(IpcMessage_ReadU32(&req[4]), static_cast<uint32_t>(REQ));
    EXPECT_TRUE(UsbFunc_Stats().opened) << "the abort comes before the close";
    Bytes res(16, 0);
    IpcMessage_WriteU32(&res[0], FT_OP_Abort);
    IpcMessage_WriteU32(&res[4], RES);
    Write(IPC_CH_FILE, res);
    ASSERT_TRUE(RunUntil([&] { return done; }));
    EXPECT_FALSE(UsbFunc_Stats().opened);
    EXPECT_TRUE(UsbMode_State().openPending);

    // Back: opens again with the last mode; after the shutdown nothing opens.
    Port_SetInputActive(1, 1);
    ASSERT_TRUE(RunInTask(UsbMode_OnVbusPresent, 3000));
    EXPECT_TRUE(UsbMode_State().opened);
    EXPECT_EQ(UsbMode_State().currentMode, 1);
    ASSERT_TRUE(RunInTask(UsbMode_Shutdown, 3000));
    EXPECT_FALSE(UsbFunc_Stats().opened);
    // After the shutdown the loss, the return, a new mode and an explicit open are all tried. The
    // extra 100 ms afterwards would show an open that came late.
    ASSERT_TRUE(RunInTask(
        [] {
            UsbMode_OnVbusLost();
            UsbMode_OnVbusPresent();
            UsbMode_OnModeValue(15, 0);
            UsbMode_Open();
        },
        3000));
    SimKernel_Advance(100);
    EXPECT_FALSE(UsbFunc_Stats().opened);
    EXPECT_FALSE(UsbMode_State().opened);
}

TEST_F(UsbFunctionTest, StartTimingOutEndsClosedWithoutAHalt)
{
    UsbMode_OnModeValue(15, 1);
    const uint32_t before = UsbFunc_Stats().startStopTimeouts;
    // The function task is held for 2500 ms, longer than the 2000 ms the open waits, so the open
    // has to give up first.
    UsbFunc_HoldTaskForTest(2500);
    uint64_t t0 = SimKernel_NowUs();
    ASSERT_TRUE(RunInTask(UsbMode_Open, 3000));
    EXPECT_GE(SimKernel_NowUs() - t0, 2000000u);
    EXPECT_EQ(UsbFunc_Stats().startStopTimeouts, before + 1);
    EXPECT_FALSE(UsbMode_State().opened);
    EXPECT_TRUE(UsbMode_State().openPending) << "the open stays pending";
    // The task serves the late open, then the close it was sent.
    SimKernel_Advance(1000);
    EXPECT_FALSE(UsbFunc_Stats().opened);
    EXPECT_FALSE(Halted());
    // A VBUS loss now finds nothing to close, and a close that meets the
    // closed stack is done; the next attach opens.
    ASSERT_TRUE(RunInTask(UsbMode_OnVbusLost, 100));
    uint32_t stopped = 0;
    ASSERT_TRUE(RunInTask([&] { stopped = usb_func_stop(); }, 3000));
    EXPECT_EQ(stopped, 1u);
    EXPECT_FALSE(Halted());
    ASSERT_TRUE(RunInTask(UsbMode_OnVbusPresent, 3000));
    EXPECT_TRUE(UsbMode_State().opened);
    EXPECT_EQ(Product(Plug()), UsbProductMidiAudio);
}

TEST_F(UsbFunctionTest, MidiSendsAndMessageNine)
{
    // Closed: completed at once, unsent; message 9 is ignored.
    uint8_t notes[] = {0x90, 0x3C, 0x40};
    // The result fields are preset to 7, so a 0 shows that the call wrote them and a remaining 7
    // that it did not.
    UsbFuncMidiRequest a = {notes, 3, 7, 7, 7};
    EXPECT_EQ(UsbFunc_MidiSend(&a), 0u);
    EXPECT_EQ(a.success, 0u);
    EXPECT_EQ(a.count, 0u);
    UsbAudioBridge_SetEnabled(1);
    UsbFunc_PostForTest(9);
    SimKernel_Advance(5);
    EXPECT_EQ(UsbAudioBridge_EnabledForTest(), 1u) << "closed";
    uint8_t ready = 0;
    UsbFunc_MidiIsReady(&ready);
    EXPECT_EQ(ready, 1u);

    ASSERT_TRUE(Start(UsbProductMidiAudio));
    Plug();
    UsbFunc_MidiIsReady(&ready);
    EXPECT_EQ(ready, 1u);
    // A second send while the first is under way is refused; the first
    // completes whole.
    while (xSemaphoreTake(UsbMidi_TxDoneSem(), 0) == pdPASS) {
    }
    a = {notes, 3, 7, 7, 7};
    uint8_t other[] = {0x80, 0x3C, 0x00};
    UsbFuncMidiRequest b = {other, 3, 7, 7, 7};
    EXPECT_EQ(UsbFunc_MidiSend(&a), 1u);
    SimKernel_Advance(3);
    // The host has not read yet, so the first send is still busy. This refusal leaves the fields
    // of b at 7, whereas a send on a closed device returns 0 and also clears them.
    EXPECT_EQ(UsbFunc_MidiSend(&b), 0u);
    SimKernel_Advance(3);
    EXPECT_EQ(a.success, 7u) << "the first is untouched";
    EXPECT_EQ(b.success, 7u);
    // Reading the IN endpoint is what lets the first send finish; only its three bytes may come
    // out.
    EXPECT_EQ(HostTake(), Bytes(notes, notes + 3));
    SimKernel_Advance(3);
    EXPECT_EQ(xSemaphoreTake(UsbMidi_TxDoneSem(), 0), pdPASS);
    EXPECT_EQ(a.success, 1u);
    EXPECT_EQ(a.count, 3u);

    // Message 9 while open (the computer suspends the bus).
    UsbAudioBridge_SetEnabled(1);
    UsbHostSim_Suspend();
    SimKernel_Advance(20);
    EXPECT_EQ(UsbAudioBridge_EnabledForTest(), 0u);
    EXPECT_FALSE(Halted());
}

TEST_F(UsbFunctionTest, MidiIdentityDumpAndAStoppedHost)
{
    ASSERT_TRUE(Start(UsbProductMidi));
    Plug();
    // The identity request.
    HostSend({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});
    SimKernel_Advance(20);
    const Bytes id = HostTake();
    ASSERT_GE(id.size(), 6u);
    // The device id in byte 2 is copied from the reply itself, so its value is left open while the
    // bytes around it are fixed.
    EXPECT_EQ(Bytes(id.begin(), id.begin() + 5), (Bytes{0xF0, 0x7E, id[2], 0x06, 0x02}));
    EXPECT_EQ(id[5], MidiManufacturerId);
    EXPECT_EQ(id.back(), 0xF7);

    // A stored patch asked with 0x46 arrives whole from the link's window.
    Bytes patch;
    // The shifted term keeps the pattern from repeating every 256 bytes: byte 0 is 0 and byte 256
    // is 8, so a misplaced block would show.
    for (uint32_t i = 0; i < 9588; i++)
        patch.push_back(static_cast<uint8_t>(i * 37 + (i >> 5)));
    SetInWindow(kMidiDataWindowMagic, kMidiDataWindowGuard, patch);
    Bytes ask{0xF0, MidiManufacturerId, 0x00, 0x6E, 0x46};
    uint8_t g[2];
    // Each value travels as two 7-bit bytes; 12 and 3 arrive on the link as 12 * 10 + 3 = 123.
    for (uint32_t v : {0u, 12u, 3u}) {  // patch 123
        SysEx_Encode14(v, g);
        ask.insert(ask.end(), g, g + 2);
    }
    ask.push_back(0xF7);
    HostSend(ask);
    Ch4Msg m;
    ASSERT_TRUE(Next(5, &m));
    EXPECT_EQ(m.payload, Words({1, 123}));
    Send4(5, RES, Words({0, 9588}));
    Bytes dump;
    // Data bytes in a SysEx message stay below 0x80, so a last byte of 0xF7 can only be its end.
    ASSERT_TRUE(RunUntil([&] {
        const Bytes more = HostTake();
        dump.insert(dump.end(), more.begin(), more.end());
        return !dump.empty() && dump.back() == 0xF7 && !MidiData_IsStreaming();
    }));
    // Seven bytes travel as eight: 9588 is 1369 groups of 7 and 5 left over, so 1369 * 8 + 6 =
    // 10958, with 19 bytes of framing around them.
    ASSERT_EQ(dump.size(), 13u + 10958u + 6u);
    EXPECT_EQ(Bytes(dump.begin(), dump.begin() + 5), (Bytes{0xF0, MidiManufacturerId, 0x00, 0x6E, 0x45}));

    // The computer stops taking IN packets: the 100 ms time-out, a cancel
    // and the event {1, 2, 11}.
    while (Event_Count()) {
        AppEvent e;
        Event_Receive(&e);
    }
    HostSend({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});
    HostSend({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});
    bool stalled = false;
    // The loop's own result is not used; the flag stays set once the event was seen and is checked
    // afterwards.
    RunUntil([&] {
        while (Event_Count()) {
            AppEvent e;
            Event_Receive(&e);
            stalled = stalled || Event_Equals(&e, kEvTypeSystem, 2, 11, 0, 0);
        }
        return stalled;
    });
    EXPECT_TRUE(stalled);
    EXPECT_FALSE(Halted());
}

}  // namespace
