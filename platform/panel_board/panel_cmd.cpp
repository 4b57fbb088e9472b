/*
 * Takes one-line commands, finds the first word in a table and drives the board's models with the
 * rest. PanelCmd_Register fills the table; PanelCmd_Run splits the line, answers state and advance
 * itself, and passes other commands through SimKernel_Call to their handler. A handler checks its
 * arguments, sets or reads a model and leaves bare text, to which PanelCmd_Run adds "ok" or "err".
 * Bounces and drags go on after their answer as SimKernel_At callbacks, which keep their state in
 * statics and schedule themselves again until done.
 */
#include "platform/panel_board/panel_cmd.h"

#include <algorithm>

#include "platform/freertos/sim_kernel.h"
#include "platform/panel_board/board_adc.h"
#include "platform/panel_board/board_gpio.h"
#include "platform/panel_board/board_touch.h"
#include "platform/panel_board/board_lcd.h"
#include "platform/panel_board/board_led.h"
#include "platform/panel_board/board_timers.h"
#include "platform/panel_board/panel_board.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// The strings are kept as pointers and not copied, so whoever registers a command must pass texts
// that live as long as the table, such as literals.
struct Entry {
    const char* name;
    PanelCmdFn fn;
    const char* usage;
};

constexpr int kMaxCommands = 96;
Entry s_Table[kMaxCommands];
int s_Count = 0;

const Entry* Find(const std::string& name)
{
    for (int i = 0; i < s_Count; i++) {
        if (name == s_Table[i].name)
            return &s_Table[i];
    }
    return nullptr;
}

// Base 0 takes decimal, 0x for hexadecimal and a leading 0 for octal: 010 is 8, and 08 fails at
// the 8. strtol clamps a number too big for long, which the callers' range checks then turn down.
// *out is written only on success.
bool ToInt(const std::string& s, long* out)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 0);
    if (*end)
        return false;
    *out = v;
    return true;
}

// Carries a command through the single void pointer of SimKernel_Call. Its pointers lead to locals
// of PanelCmd_Run, so it is good for that one call only.
struct Call {
    const Entry* entry;
    const std::vector<std::string>* args;
    std::string* text;
    int rc;
};

void RunOnToken(void* p)
{
    Call* c = static_cast<Call*>(p);
    c->rc = c->entry->fn(*c->args, c->text);
}

// The inputs by name: pin and active level.
struct Input {
    const char* name;
    int port, pin, active;
};
const Input kInputs[] = {
    {"power", 2, 6, 1},   {"button", 1, 3, 0}, {"fsw1", 0, 7, 0},  {"fsw2", 6, 12, 0},
    {"fsw3", 6, 8, 0},    {"fsw4", 6, 5, 0},   {"usb", 2, 4, 0},   {"pwrstat", 5, 10, 0},
};

const Input* FindInput(const std::string& name)
{
    for (const Input& in : kInputs) {
        if (name == in.name)
            return &in;
    }
    return nullptr;
}

void SetInput(const Input* in, bool pressed)
{
    // An active-low input (active 0) is driven to 0 when pressed and to 1 when let go; an
    // active-high one the other way round.
    BoardGpio_Drive(in->port, in->pin, pressed ? in->active : !in->active);
}

int CmdTime(const std::vector<std::string>&, std::string* a)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(SimKernel_NowUs()));
    *a = buf;
    return 0;
}

int CmdTasks(const std::vector<std::string>&, std::string* a)
{
    std::string t = SimKernel_Tasks();
    // An answer must stay on one line, so line ends become semicolons and a last one is dropped:
    // "A\nB\n" becomes "A;B".
    for (char& c : t) {
        if (c == '\n')
            c = ';';
    }
    if (!t.empty() && t.back() == ';')
        t.pop_back();
    *a = t;
    return 0;
}

// Several names change together (footswitch pairs).
int CmdPress(const std::vector<std::string>& args, std::string* a)
{
    std::vector<const Input*> ins;
    for (size_t i = 1; i < args.size(); ++i)
        ins.push_back(FindInput(args[i]));
    // Unknown names were stored as null, and all are checked before a pin moves: "press fsw1 foo"
    // fails and leaves fsw1 as it was.
    if (ins.empty() || std::find(ins.begin(), ins.end(), nullptr) != ins.end()) {
        *a = "usage: press|release power|button|fsw1..fsw4|usb|pwrstat";
        return -1;
    }
    a->clear();
    for (size_t i = 0; i < ins.size(); ++i) {
        // Serves press and release alike; a word other than press releases. ins[i] belongs to
        // args[i + 1], as args[0] is the command itself.
        SetInput(ins[i], args[0] == "press");
        *a += (i ? " " : "") + args[i + 1];
    }
    return 0;
}

// left is the number of 1 ms steps still to come. The callback gets no argument and finds its
// input here.
struct Bounce {
    const Input* in;
    int left;
};
Bounce s_Bounce;

// Counting down makes the parity of left fix the end: 0 is even, so the last step always presses.
// With MS 4 the input is pressed at once, then open at 1 ms (left 3), pressed at 2, open at 3 and
// pressed at 4. An odd MS starts with a step that leaves it pressed.
void BounceStep(void*)
{
    s_Bounce.left--;
    // Open and closed in turn, ending closed.
    SetInput(s_Bounce.in, s_Bounce.left % 2 == 0);
    if (s_Bounce.left > 0)
        SimKernel_At(SimKernel_NowUs() + 1000, BounceStep, nullptr);
}

int CmdBounce(const std::vector<std::string>& args, std::string* a)
{
    long ms = 0;
    const Input* in = args.size() == 3 ? FindInput(args[1]) : nullptr;
    if (!in || !ToInt(args[2], &ms) || ms < 1 || ms > 1000) {
        *a = "usage: bounce NAME MS";
        return -1;
    }
    s_Bounce = Bounce{in, static_cast<int>(ms)};
    SetInput(in, true);
    SimKernel_At(SimKernel_NowUs() + 1000, BounceStep, nullptr);
    *a = args[1];
    return 0;
}

int CmdTurn(const std::vector<std::string>& args, std::string* a)
{
    long n = 0;
    if (args.size() != 2 || !ToInt(args[1], &n) || n == 0 || n > 1000 || n < -1000) {
        *a = "usage: turn +-N";
        return -1;
    }
    // a detent is two counts; 4 ms apart, as a quick hand turns, so a late scan
    // never sees two at once and drops them as a glitch
    BoardTimers_Turn(static_cast<int>(2 * n), 4);
    *a = args[1];
    return 0;
}

int CmdCount(const std::vector<std::string>& args, std::string* a)
{
    long n = 0, ms = 0;
    if (args.size() != 3 || !ToInt(args[1], &n) || !ToInt(args[2], &ms) || n == 0 || n > 10000 ||
        n < -10000 || ms < 0 || ms > 1000) {
        *a = "usage: count +-N MS";
        return -1;
    }
    // Counts go out as given, without the doubling that turn does: "count 3 10" is one and a half
    // detents. Unlike turn, the caller picks the spacing, and 0 ms is allowed.
    BoardTimers_Turn(static_cast<int>(n), static_cast<uint32_t>(ms));
    *a = args[1];
    return 0;
}

int CmdGpio(const std::vector<std::string>& args, std::string* a)
{
    int port = 0, pin = 0;
    if (args.size() != 2 || BoardGpio_Parse(args[1].c_str(), &port, &pin) != 0) {
        *a = "usage: gpio PIN (e.g. PA7)";
        return -1;
    }
    *a = args[1] + " " + std::to_string(BoardGpio_Read(port, pin));
    return 0;
}

int CmdPng(const std::vector<std::string>& args, std::string* a)
{
    long p = 0;
    if (args.size() != 3 || !ToInt(args[1], &p) || p < 0 || p > 1) {
        *a = "usage: png 0|1 FILE";
        return -1;
    }
    if (BoardLcd_SavePng(static_cast<int>(p), args[2].c_str()) != 0) {
        *a = "cannot write " + args[2];
        return -1;
    }
    *a = args[2];
    return 0;
}

int CmdLeds(const std::vector<std::string>&, std::string* a)
{
    *a = BoardLed_Text();
    return 0;
}

int CmdTouch(const std::vector<std::string>& args, std::string* a)
{
    long p = 0, x = 0, y = 0;
    // Both names are registered with this handler; untouch takes the panel alone, without a point.
    const bool touch = args[0] == "touch";
    if (touch ? (args.size() != 4 || !ToInt(args[1], &p) || !ToInt(args[2], &x) || !ToInt(args[3], &y) || x < 0 ||
                 x > 319 || y < 0 || y > 239)
              : (args.size() != 2 || !ToInt(args[1], &p)) ||
        p < 0 || p > 1) {
        *a = touch ? "usage: touch 0|1 X Y (0..319, 0..239)" : "usage: untouch 0|1";
        return -1;
    }
    if (touch)
        BoardTouch_Touch(static_cast<int>(p), static_cast<int>(x), static_cast<int>(y));
    else
        BoardTouch_Untouch(static_cast<int>(p));
    *a = args[1];
    return 0;
}

// A touch lifted MS after the firmware first read it, however slow the
// caller or the firmware is.
int CmdTap(const std::vector<std::string>& args, std::string* a)
{
    long p = 0, x = 0, y = 0, ms = 0;
    if (args.size() != 5 || !ToInt(args[1], &p) || !ToInt(args[2], &x) || !ToInt(args[3], &y) ||
        !ToInt(args[4], &ms) || p < 0 || p > 1 || x < 0 || x > 319 || y < 0 || y > 239 || ms < 1 || ms > 10000) {
        *a = "usage: tap 0|1 X Y MS (0..319, 0..239, 1..10000)";
        return -1;
    }
    BoardTouch_Tap(static_cast<int>(p), static_cast<int>(x), static_cast<int>(y), static_cast<uint32_t>(ms));
    *a = args[1];
    return 0;
}

// A drag in the board's time: 10 ms steps from the first point to the last
// over MS, held still there 300 ms (a list does not fling), then lifted. Each
// point is held that long after the firmware read it, so a late reader still
// sees every step and the stillness.
struct Drag {
    // steps is the number of moves in the whole drag and done the number made so far. next is the
    // handle of the scheduled DragStep, or 0 when no drag is under way on the panel, and CmdDrag
    // relies on it to cancel an old one.
    int x0, y0, x1, y1;
    uint32_t steps, done;
    uint64_t next;
};
Drag s_Drag[2];

// Each run either waits, moves to the next point or lifts. It moves on only when the firmware has
// read the point shown and the hold time since that read has passed, so the drag takes longer than
// MS when the firmware reads late.
void DragStep(void* panel)
{
    // The panel number itself travels in the pointer, so nothing has to be allocated or freed for
    // the callback.
    const int p = static_cast<int>(reinterpret_cast<intptr_t>(panel));
    Drag& d = s_Drag[p];
    const uint64_t read = BoardTouch_ReadAtUs(p), hold = d.done == d.steps ? 300000u : 10000u;
    if (!read || read + hold > SimKernel_NowUs()) {
        // An unread point is looked at again after 1 ms. Once it is read, the end of the hold is
        // known and the next run is set for just then: read at 5000 µs with a 10 ms hold gives
        // 15000 µs.
        d.next = SimKernel_At(read ? read + hold : SimKernel_NowUs() + 1000u, DragStep, panel);
        return;
    }
    // Reached only after the last point was read and held for its 300 ms. Clearing next tells
    // CmdDrag that there is nothing left to cancel.
    if (d.done == d.steps) {
        d.next = 0;
        BoardTouch_Untouch(p);
        return;
    }
    ++d.done;
    const int k = static_cast<int>(d.done), n = static_cast<int>(d.steps);
    // Worked out from the first point each time and not summed up, so rounding does not pile up
    // and the last step lands exactly on the end point: x from 0 to 100 in 3 steps gives 33, 66
    // and 100.
    BoardTouch_Touch(p, d.x0 + (d.x1 - d.x0) * k / n, d.y0 + (d.y1 - d.y0) * k / n);
    // This is the earliest time for the next move; DragStep checks again against the moment of the
    // read and waits longer if needed.
    d.next = SimKernel_At(SimKernel_NowUs() + (d.done == d.steps ? 300000u : 10000u), DragStep, panel);
}

int CmdDrag(const std::vector<std::string>& args, std::string* a)
{
    long p = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0, ms = 0;
    if (args.size() != 7 || !ToInt(args[1], &p) || !ToInt(args[2], &x0) || !ToInt(args[3], &y0) ||
        !ToInt(args[4], &x1) || !ToInt(args[5], &y1) || !ToInt(args[6], &ms) || p < 0 || p > 1 || x0 < 0 ||
        x0 > 319 || x1 < 0 || x1 > 319 || y0 < 0 || y0 > 239 || y1 < 0 || y1 > 239 || ms < 10 || ms > 10000) {
        *a = "usage: drag 0|1 X0 Y0 X1 Y1 MS (0..319, 0..239, 10..10000)";
        return -1;
    }
    Drag& d = s_Drag[p];
    // A step left over from an earlier drag on this panel would run on the new drag's fields, and
    // two chains of callbacks would move the same point.
    if (d.next)
        SimKernel_Cancel(d.next);
    // MS is at least 10, so steps is at least 1 and DragStep never divides by zero. The division
    // drops the rest: 25 ms makes 2 steps.
    d = Drag{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1),
             static_cast<uint32_t>(ms / 10), 0, 0};
    BoardTouch_Touch(static_cast<int>(p), d.x0, d.y0);
    d.next = SimKernel_At(SimKernel_NowUs() + 10000u, DragStep, reinterpret_cast<void*>(static_cast<intptr_t>(p)));
    *a = args[1];
    return 0;
}

// ADC sample index → converter and channel.
const int kSampleAdc[8] = {0, 0, 0, 0, 0, 0, 0, 1};
// Read together with kSampleAdc at the same index: sample 5 is converter 0, channel 10, and sample
// 7 is converter 1, channel 8. Samples 0, 2, 3 and 6 are the inputs that battery, pedal and jack,
// knob, and level2 set by name.
const uint32_t kSampleChannel[8] = {1, 2, 3, 4, 7, 10, 0, 8};

// The common end of the raw commands. The range is checked before the model is touched, and the
// answer repeats the value as typed, so 0x10 comes back as 0x10.
int SetRaw(int converter, uint32_t channel, const std::string& value, std::string* a)
{
    long raw = 0;
    if (!ToInt(value, &raw) || raw < 0 || raw > 1023) {
        *a = "raw readings are 0..1023";
        return -1;
    }
    BoardAdc_Set(converter, channel, static_cast<uint32_t>(raw));
    *a = value;
    return 0;
}

int CmdAnalogue(const std::vector<std::string>& args, std::string* a)
{
    const std::string& w = args[0];
    if (w == "adc") {
        long n = -1;
        if (args.size() != 3 || !ToInt(args[1], &n) || !((n >= 0 && n <= 7) || n == 16)) {
            *a = "usage: adc SAMPLE(0..7|16) RAW";
            return -1;
        }
        // The tables end at sample 7, so 16 must be picked out before they are indexed; it goes
        // straight to converter 1, channel 16.
        return n == 16 ? SetRaw(1, 16, args[2], a) : SetRaw(kSampleAdc[n], kSampleChannel[n], args[2], a);
    }
    if (args.size() != 2) {
        *a = "usage: " + w + " RAW";
        return -1;
    }
    if (w == "knob")
        return SetRaw(0, 4, args[1], a);
    if (w == "level2")
        return SetRaw(0, 0, args[1], a);
    return SetRaw(0, 1, args[1], a);  // battery
}

int CmdPedal(const std::vector<std::string>& args, std::string* a)
{
    long v = -1;
    if (args.size() != 2 || !ToInt(args[1], &v) || v < 0 || v > 127) {
        *a = "usage: pedal 0..127";
        return -1;
    }
    // The smallest reading of 161 or more that the pedal calibration
    // (offset 160, span 800, 0..127) reads as v.
    long x = (v * 801 + 127) / 128;
    // Adding 127 before dividing by 128 rounds up, which finds the smallest reading. For v = 0 the
    // result is 0, a reading of 160, so it is raised to give 161; v = 64 gives 401 (561) and v =
    // 127 gives 795 (955).
    if (x < 1)
        x = 1;
    // jack sets the same converter and channel, so the later of the two commands decides what the
    // firmware reads.
    BoardAdc_Set(0, 3, static_cast<uint32_t>(160 + x));
    *a = std::to_string(160 + x);
    return 0;
}

int CmdJack(const std::vector<std::string>& args, std::string* a)
{
    if (args.size() == 3 && args[1] == "switch" && (args[2] == "down" || args[2] == "up")) {
        BoardAdc_Set(0, 3, args[2] == "down" ? 30 : 5);  // 14..41 pressed, below 14 released
        *a = args[2];
        return 0;
    }
    if (args.size() == 3 && args[1] == "raw")
        return SetRaw(0, 3, args[2], a);
    *a = "usage: jack switch down|up, jack raw N";
    return -1;
}

int CmdAdcTime(const std::vector<std::string>& args, std::string* a)
{
    long us = 0;
    if (args.size() != 2 || !ToInt(args[1], &us) || us < 1 || us > 100000) {
        *a = "usage: adctime US";
        return -1;
    }
    BoardAdc_SetConversionUs(static_cast<uint32_t>(us));
    *a = args[1];
    return 0;
}

int CmdHelp(const std::vector<std::string>&, std::string* a)
{
    // Built from the table at each call, so commands that models added are listed too, in the
    // order they were registered.
    std::string out;
    for (int i = 0; i < s_Count; i++) {
        out += out.empty() ? "" : "; ";
        out += s_Table[i].usage;
    }
    *a = out;
    return 0;
}

}  // namespace

int PanelCmd_Register(const char* name, PanelCmdFn fn, const char* usage)
{
    // A known name counts as success and keeps its first handler. The table is not emptied at
    // shutdown, so each further boot in the process registers the board's commands again and ends
    // here. The test comes before the one for a full table so that this works even then.
    if (Find(name))
        return 0;
    if (s_Count >= kMaxCommands)
        return -1;
    s_Table[s_Count++] = Entry{name, fn, usage};
    return 0;
}

// CmdPress, CmdTouch and CmdAnalogue stand under several names and tell them apart by args[0].
// CmdAnalogue treats a name it has no branch for as battery, so a new name needs its own branch
// there.
void PanelCmd_RegisterBoard(void)
{
    PanelCmd_Register("time", CmdTime, "time");
    PanelCmd_Register("tasks", CmdTasks, "tasks");
    PanelCmd_Register("press", CmdPress, "press NAME...");
    PanelCmd_Register("release", CmdPress, "release NAME...");
    PanelCmd_Register("bounce", CmdBounce, "bounce NAME MS");
    PanelCmd_Register("turn", CmdTurn, "turn +-N");
    PanelCmd_Register("count", CmdCount, "count +-N MS");
    PanelCmd_Register("gpio", CmdGpio, "gpio PIN");
    PanelCmd_Register("png", CmdPng, "png P FILE");
    PanelCmd_Register("leds", CmdLeds, "leds");
    PanelCmd_Register("touch", CmdTouch, "touch P X Y");
    PanelCmd_Register("untouch", CmdTouch, "untouch P");
    PanelCmd_Register("tap", CmdTap, "tap P X Y MS");
    PanelCmd_Register("drag", CmdDrag, "drag P X0 Y0 X1 Y1 MS");
    PanelCmd_Register("knob", CmdAnalogue, "knob RAW");
    PanelCmd_Register("level2", CmdAnalogue, "level2 RAW");
    PanelCmd_Register("battery", CmdAnalogue, "battery RAW");
    PanelCmd_Register("adc", CmdAnalogue, "adc N RAW");
    PanelCmd_Register("pedal", CmdPedal, "pedal V");
    PanelCmd_Register("jack", CmdJack, "jack switch down|up | jack raw N");
    PanelCmd_Register("adctime", CmdAdcTime, "adctime US");
    PanelCmd_Register("help", CmdHelp, "help");
}

int PanelCmd_Run(const std::string& line, std::string* answer)
{
    std::istringstream in(line);
    std::vector<std::string> args;
    // Words are split at white space and quotes mean nothing, so an argument, such as the file
    // name for png, cannot contain a space.
    for (std::string w; in >> w;)
        args.push_back(w);
    if (args.empty()) {
        *answer = "err empty command";
        return -1;
    }
    // Answered without the run token, so they work on a halted core too.
    if (args[0] == "state") {
        *answer = PanelBoard_IsOffline() ? "ok offline" : SimKernel_Halted() ? "ok halted" : "ok running";
        return 0;
    }
    if (args[0] == "advance") {
        long ms = 0;
        if (args.size() != 2 || !ToInt(args[1], &ms) || ms < 0 || ms > 3600000) {
            *answer = "err usage: advance MS";
            return -1;
        }
        if (!SimKernel_IsVirtual()) {
            *answer = "err not in virtual time";
            return -1;
        }
        // MS goes in as milliseconds, at most one hour, while the answer gives the kernel's time
        // afterwards in microseconds.
        if (SimKernel_Advance(static_cast<uint32_t>(ms)) != 0) {
            *answer = "err tasks did not settle";
            return -1;
        }
        *answer = "ok " + std::to_string(SimKernel_NowUs());
        return 0;
    }
    const Entry* e = Find(args[0]);
    if (!e) {
        *answer = "err unknown command " + args[0];
        return -1;
    }
    std::string text;
    Call c{e, &args, &text, -1};
    // When the call does not go through, the handler's text is of no use and the answer is "err
    // halted" alone. Otherwise a non-zero rc of any value becomes "err" and -1.
    if (SimKernel_Call(RunOnToken, &c) != 0) {
        *answer = "err halted";
        return -1;
    }
    *answer = (c.rc == 0 ? "ok " : "err ") + text;
    return c.rc == 0 ? 0 : -1;
}
