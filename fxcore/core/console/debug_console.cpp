// Developer console over a FIFO.
#include "fxcore/core/console/debug_console.h"

#include "fxcore/chain/registry/check_effect_overload.h"
#include "fxcore/chain/registry/make_effect_list.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/patch/patch_store.h"
#include "fxcore/chain/scene/scene_transition.h"
#include "fxcore/core/console/console_standin.h"
#include "fxcore/link/midi/midi_ble.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/feeds/usb_gains.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/console/flush_test.h"
#include "fxcore/core/audio/engine/voicing.h"
#include "fxcore/link/api/net/api_net.h"
#include "fxcore/link/api/patch/api_patch.h"
#include "fxcore/link/api/scene/api_scene.h"
#include "platform/board/board_path.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads text commands from a FIFO on its own thread and hands them to handlers that check the
// arguments, call the patch, scene, Bluetooth, MIDI or audio functions and print the outcome to
// stdout. Start sets the run flag and creates the thread; the thread makes the FIFO, publishes its
// descriptor and polls it until Stop clears the flag and joins. A handler runs on the thread that
// called DebugConsole_Dispatch, so a slow one holds up the reading of further commands.
// DebugConsole_ReadLine takes raw text from the same FIFO, and the thread does not see the bytes
// it has read.
const char kFifo[] = "/tmp/r382_cmd";
// Word buffers are kWordMax + 1 bytes, which leaves room for the terminator.
constexpr std::size_t kWordMax = 31;
constexpr int kSysexMax = 256;
// Used for the printed total and its warning only; the marks on single units come from the patch
// data's bitmap.
constexpr float kMaxFxLoad = 705.0f;

// Bit 0 is the run flag: Start sets it, Stop clears it, and both reading loops test it on every
// pass.
std::atomic<uint32_t> s_Run{0};
// Holds a joinable thread only while s_Run is set, which is why Stop tests the flag before it
// joins.
pthread_t s_Thread;
// The FIFO's descriptor for DebugConsole_ReadLine, -1 while none is open. The console thread owns
// it and closes it.
std::atomic<int> s_Fd{-1};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Copies the next word (at most 31 characters) and returns the text after it
// and its trailing blanks.
const char* NextWord(const char* p, char out[kWordMax + 1])
{
    while (IsBlank(*p))
        ++p;
    std::size_t n = 0;
    while (*p && !IsBlank(*p)) {
        // Characters after the 31st are skipped, not left behind, so the tail of a long word is
        // not taken for the next word. At the end of the text the result is an empty word, which
        // callers use to detect a missing argument.
        if (n < kWordMax)
            out[n++] = *p;
        ++p;
    }
    out[n] = '\0';
    while (IsBlank(*p))
        ++p;
    return p;
}

// A whole decimal number (sign allowed); false for anything else.
bool ParseInt(const char* text, int* out)
{
    if (!*text)
        return false;
    char* end = nullptr;
    // strtol reports overflow only through errno and does not clear it on success, so an old error
    // would otherwise make a good number fail.
    errno = 0;
    long v = std::strtol(text, &end, 10);
    // Refuses trailing characters ("12x"), overflow, and -2147483648, so the result can be negated
    // without overflow. On failure *out keeps its old value, which lets callers preset a default.
    if (*end || errno || v < -2147483647L || v > 2147483647L)
        return false;
    *out = static_cast<int>(v);
    return true;
}

// Two numbers that must both be patches (0..199) or scenes (0..3).
bool ParsePair(const char* rest, int max, int* a, int* b)
{
    char w1[kWordMax + 1], w2[kWordMax + 1];
    rest = NextWord(rest, w1);
    NextWord(rest, w2);
    // A missing word is empty and fails in ParseInt. Equal numbers pass, and words after the
    // second are ignored. *a may already be changed when the result is false.
    return ParseInt(w1, a) && ParseInt(w2, b) && *a >= 0 && *a <= max && *b >= 0 && *b <= max;
}

// on/1 -> 1, off/0 -> 0, else -1.
int ParseOnOff(const char* s)
{
    if (std::strcmp(s, "on") == 0 || std::strcmp(s, "1") == 0)
        return 1;
    if (std::strcmp(s, "off") == 0 || std::strcmp(s, "0") == 0)
        return 0;
    return -1;
}

void Invalid(const char* line)
{
    std::printf("\n[DEBUG] Invalid command: %s\n", line);
}

void CmdGpio(const char* rest)
{
    char sub[kWordMax + 1], state[kWordMax + 1];
    rest = NextWord(rest, sub);
    if (std::strcmp(sub, "buspoweroff") != 0)
        return;
    NextWord(rest, state);
    if (!state[0])
        std::printf("\r\n[ERROR] Usage: gpio buspoweroff <on|off>\r");
    else if (std::strcmp(state, "hi") == 0)
        std::printf("\r\nSet USB BUS POWER HI \r");
    else if (std::strcmp(state, "lo") == 0)
        std::printf("\r\nSet USB BUS POWER LO \r");
    else
        std::printf("\r\n[ERROR] Invalid state: %s. Use hi/lo.\r\n", state);
}

// Handles "sysex", which feeds typed bytes into the BLE MIDI input, and "thru". An unknown
// subcommand is ignored without a message.
void CmdMidi(const char* rest)
{
    char sub[kWordMax + 1];
    rest = NextWord(rest, sub);
    if (std::strcmp(sub, "sysex") == 0) {
        uint8_t bytes[kSysexMax];
        int n = 0;
        const char* p = rest;
        // Stops at 256 bytes, the size of the array; text after that is not read.
        while (n < kSysexMax) {
            while (IsBlank(*p) || *p == ',')
                ++p;
            if (!*p)
                break;
            char* end = nullptr;
            unsigned long v = std::strtoul(p, &end, 16);
            // A token must be one or two hex digits ended by a blank, a comma or the end of the
            // text. "F0,7E 7F" gives three bytes, while "F07E" gives none because four characters
            // were consumed. Bytes before the bad token are kept and still sent.
            if (end == p || end - p > 2 || (*end && !IsBlank(*end) && *end != ','))
                break;  // not a byte value: the list ends here
            bytes[n++] = static_cast<uint8_t>(v);
            p = end;
        }
        if (n == 0) {
            std::printf("\r\n[ERROR] Usage: midi sysex <hex bytes>  (e.g. midi sysex F0 7E 7F 06 01 F7)\r\n");
            return;
        }
        std::printf("\r\n[DEBUG] inject %d bytes to BLE MIDI parser\r\n", n);
        MidiBle_Notify(bytes, n);
    } else if (std::strcmp(sub, "thru") == 0) {
        char state[kWordMax + 1];
        NextWord(rest, state);
        if (std::strcmp(state, "on") == 0)
            std::printf("\r\nMIDI THRU ON\r");
        else if (std::strcmp(state, "off") == 0)
            std::printf("\r\nMIDI THRU OFF\r");
        else
            std::printf("\r\n[ERROR] Invalid state: %s. Use on/off.\r\n", state);
    }
}

void CmdAudio(const char* rest)
{
    char sub[kWordMax + 1], what[kWordMax + 1], state[kWordMax + 1];
    rest = NextWord(rest, sub);
    if (std::strcmp(sub, "test") == 0) {
        std::printf("\n[DEBUG] audio command received.");
    } else if (std::strcmp(sub, "inputmute") == 0 || std::strcmp(sub, "outputmute") == 0) {
        // Only the two mute names reach this branch, so the first letter is enough to tell them
        // apart.
        const bool input = sub[0] == 'i';
        rest = NextWord(rest, what);
        NextWord(rest, state);
        if (!what[0]) {
            std::printf("\r\n[ERROR] Usage: audio inputmute <guitar-in | return>\r");
            return;
        }
        // Inputs and outputs have separate name lists, and case matters: "Global" is an output,
        // "global" is refused. The name is checked before the state, so a line with both wrong
        // reports the name.
        const bool known = input ? (std::strcmp(what, "guitar-in") == 0 || std::strcmp(what, "return") == 0)
                                 : (std::strcmp(what, "Global") == 0 || std::strcmp(what, "output-l") == 0 ||
                                    std::strcmp(what, "output-r") == 0 || std::strcmp(what, "send") == 0);
        if (!known) {
            std::printf(input ? "\r\n[ERROR] Unknown input group: %s\r\n" : "\r\n[ERROR] Unknown output : %s\r\n",
                        what);
            return;
        }
        const int on = ParseOnOff(state);
        if (on < 0) {
            std::printf("\r\n[ERROR] Invalid state: %s. Use on/off or 1/0.\r\n", state);
            return;
        }
        // The state is that of the mute, so on shuts the gate and off opens it again. The input
        // gate uses the close and open calls, the output gate the fading ones.
        if (input && std::strcmp(what, "guitar-in") == 0)
            on ? EngineGains_CloseGate() : EngineGains_OpenGate();
        else if (!input && std::strcmp(what, "Global") == 0)
            on ? EngineGains_FadeOutGate() : EngineGains_FadeInGate();
    } else if (std::strcmp(sub, "audioproc") == 0) {
        NextWord(rest, what);
        if (std::strcmp(what, "start") == 0)
            std::printf("\n[ERROR] AUDIO_LOAD_MEASUREMENT_TIMED is disabled.");
        // reset and the others: the load-measurement hooks do nothing in this build
    } else if (std::strcmp(sub, "nammode") == 0 || std::strcmp(sub, "namprof") == 0 ||
               std::strcmp(sub, "nambench") == 0) {
        std::printf("\r\n[NAM] %s: このビルドでは無効 (NAM_LITE_ENGINE_SELECT != 3)\r", sub);
    } else if (std::strcmp(sub, "a2path") == 0) {
        std::printf("\r\n[A2] a2path: DAZ・NAM の公式 a2_fast はこのビルドでは切り替えられない "
                    "(NAM_A2_C3_2S_RUNTIME == 0)\r");
    }
}

// The format must take an int and then a string, in that order; the compiler cannot check this
// because the format is a parameter. Handlers call it after the change, so the name printed is the
// one the patch has by then.
void PrintPatchName(const char* format, uint32_t n)
{
    char name[33];
    PatchGetName(n, name);
    std::printf(format, static_cast<int>(n), name);
}

// Every branch checks its numbers before it acts, so a usage error leaves the patches untouched.
// The numbers are zero-based and the last valid one is kPatchCount - 1.
void CmdPatch(const char* rest)
{
    char sub[kWordMax + 1];
    const char* args = NextWord(rest, sub);
    int a = 0, b = 0;
    if (std::strcmp(sub, "copy") == 0) {
        if (!ParsePair(args, kPatchCount - 1, &a, &b)) {
            std::printf("\r\n[ERROR] Usage: patch copy <srcPno> <dstPno>\r");
            return;
        }
        std::printf("\r\n[DEBUG] Patch Copy (from CURRENT EDIT BUFFER, comment from src=%d) -> %d\r\n", a, b);
        // Unlike rawcopy, this stores the edit buffer: the first number only selects where the
        // comment comes from, as the message above says.
        API_PatchStore(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
        PrintPatchName("\r\n[DEBUG] Patch Copy Done. Dst[%d] Name=\"%s\"\r\n", static_cast<uint32_t>(b));
    } else if (std::strcmp(sub, "rawcopy") == 0) {
        if (!ParsePair(args, kPatchCount - 1, &a, &b)) {
            std::printf("\r\n[ERROR] Usage: patch rawcopy <srcPno> <dstPno>\r");
            return;
        }
        std::printf("\r\n[DEBUG] Patch RawCopy: %d -> %d\r\n", a, b);
        // The one patch operation here whose result is tested; 0 means success, and the name is
        // read back only then.
        if (PatchRawCopy(static_cast<uint32_t>(a), static_cast<uint32_t>(b)) == 0)
            PrintPatchName("\r\n[DEBUG] Patch RawCopy Done. Dst[%d] Name=\"%s\"\r\n", static_cast<uint32_t>(b));
        else
            std::printf("\r\n[ERROR] Patch RawCopy FAILED\r");
    } else if (std::strcmp(sub, "move") == 0) {
        if (!ParsePair(args, kPatchCount - 1, &a, &b)) {
            std::printf("\r\n[ERROR] Usage: patch move <srcPno> <dstPno>\r");
            return;
        }
        std::printf("\r\n[DEBUG] Patch Move: %d -> %d\r\n", a, b);
        API_PatchMove(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
        PrintPatchName("\r\n[DEBUG] Patch Move Done. Dst[%d] Name=\"%s\"\r\n", static_cast<uint32_t>(b));
    } else if (std::strcmp(sub, "delete") == 0) {
        char w[kWordMax + 1];
        NextWord(args, w);
        // The range is checked while the number is still signed. After the cast, -1 would become
        // 4294967295.
        if (!ParseInt(w, &a) || a < 0 || a >= static_cast<int>(kPatchCount)) {
            std::printf("\r\n[ERROR] Usage: patch delete <patchNumber>\r");
            return;
        }
        std::printf("\r\n[DEBUG] Patch Delete: %d\r\n", a);
        API_PatchInit(static_cast<uint32_t>(a));
        PrintPatchName("\r\n[DEBUG] Patch Delete Done. [%d] Name=\"%s\"\r\n", static_cast<uint32_t>(a));
    } else if (std::strcmp(sub, "rename") == 0) {
        if (!*args) {
            std::printf("\r\n[ERROR] Usage: patch rename <newName>\r");
            return;
        }
        char old[33];
        // The 32-byte name field is copied and terminated here, so printing it does not depend on
        // a terminator inside the field.
        std::memcpy(old, g_CurPatch.name, 32);
        old[32] = '\0';
        std::printf("\r\n[DEBUG] Patch Rename: [%u] \"%s\" -> \"%s\"\r\n", g_CurPatchNo, old, args);
        // The name is the whole rest of the line, so inner and trailing blanks become part of it.
        // It applies to the current patch and takes no number.
        API_PatchNameSet(args);
    } else if (std::strcmp(sub, "show") == 0) {
        char w[kWordMax + 1];
        NextWord(args, w);
        // Without a number it prints the current patch's number only; with one it prints that
        // patch's name.
        if (!w[0])
            std::printf("\r\n[DEBUG] Current Patch = %u\r\n", g_CurPatchNo);
        else if (ParseInt(w, &a) && a >= 0 && a < static_cast<int>(kPatchCount))
            PrintPatchName("\r\n[DEBUG] Patch[%d] Name=\"%s\"\r\n", static_cast<uint32_t>(a));
        else
            std::printf("\r\n[ERROR] Usage: patch <copy|rawcopy|move|delete|rename|show> ...\r");
    } else {
        std::printf("\r\n[ERROR] Usage: patch <copy|rawcopy|move|delete|rename|show> ...\r");
    }
}

// Works on the scenes of the current patch, which is why the messages name g_CurPatchNo. Scene
// numbers run from 0 to kSceneCount - 1 and are checked before any call.
void CmdScene(const char* rest)
{
    char sub[kWordMax + 1], w[kWordMax + 1];
    const char* args = NextWord(rest, sub);
    int a = 0, b = 0;
    const int last = static_cast<int>(kSceneCount) - 1;
    if (std::strcmp(sub, "change") == 0) {
        NextWord(args, w);
        if (!ParseInt(w, &a) || a < 0 || a > last) {
            std::printf("\r\n[ERROR] Usage: scene change <sceneIdx>\r");
            return;
        }
        std::printf("\r\n[DEBUG] Scene Change: %d\r\n", a);
        API_SceneFunc(static_cast<uint32_t>(a));
    } else if (std::strcmp(sub, "copy") == 0 || std::strcmp(sub, "move") == 0) {
        // Only "copy" and "move" get here, so the first letter picks the messages and the call for
        // the whole branch.
        const bool copy = sub[0] == 'c';
        if (!ParsePair(args, last, &a, &b)) {
            std::printf(copy ? "\r\n[ERROR] Usage: scene copy <srcScene> <dstScene>\r"
                             : "\r\n[ERROR] Usage: scene move <srcScene> <dstScene>\r");
            return;
        }
        std::printf(copy ? "\r\n[DEBUG] Scene Copy: %d -> %d\r\n" : "\r\n[DEBUG] Scene Move: %d -> %d\r\n", a, b);
        copy ? API_ProgramCopy(static_cast<uint32_t>(a), static_cast<uint32_t>(b))
             : API_ProgramMove(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
        std::printf(copy ? "\r\n[DEBUG] Scene Copy Done. (saved to Patch[%u])\r\n"
                         : "\r\n[DEBUG] Scene Move Done. (saved to Patch[%u])\r\n",
                    g_CurPatchNo);
    } else if (std::strcmp(sub, "rename") == 0) {
        // The first word is the scene and everything after it is the name, blanks included:
        // "rename 2 Big Lead" gives scene 2 the name "Big Lead". A number with no name is refused.
        const char* text = NextWord(args, w);
        if (!ParseInt(w, &a) || a < 0 || a > last || !*text) {
            std::printf("\r\n[ERROR] Usage: scene rename <sceneIdx> <newName>\r");
            return;
        }
        std::printf("\r\n[DEBUG] Scene Rename: [%d] -> \"%s\"\r\n", a, text);
        API_ProgramNameSet(static_cast<uint32_t>(a), text);
        std::printf("\r\n[DEBUG] Scene Rename Done. (saved to Patch[%u])\r\n", g_CurPatchNo);
    } else if (std::strcmp(sub, "save") == 0) {
        std::printf("\r\n[DEBUG] Scene Save (store current patch [%u], scene=%d)\r\n", g_CurPatchNo,
                    static_cast<int>(g_CurScene));
        // Takes no argument: the current patch is stored as a whole, not the current scene alone.
        PatchStoreCurrent();
        std::printf("\r\n[DEBUG] Scene Save Done.\r");
    } else if (std::strcmp(sub, "show") == 0) {
        char name[33];
        std::memcpy(name, g_CurPatch.name, 32);
        name[32] = '\0';
        std::printf("\r\n[DEBUG] Current Patch = %u \"%s\", Current Scene = %d\r\n", g_CurPatchNo, name,
                    static_cast<int>(g_CurScene));
    } else if (std::strcmp(sub, "hold") == 0) {
        NextWord(args, w);
        // With no word this only shows the setting. A word that is not a number leaves the setting
        // as it was.
        if (w[0]) {
            if (!ParseInt(w, &a)) {
                std::printf("\r\n[ERROR] Usage: scene <change|copy|move|rename|save|show|hold|mode|report> ...\r");
                return;
            }
            SceneTransition_SetHoldMs(a);
        }
        // Read back through the getter instead of echoing the typed number, so it shows the value
        // in force.
        std::printf("\r\n[DEBUG] Scene transition hold = %d ms\r\n", static_cast<int>(SceneTransition_GetHoldMs()));
    } else if (std::strcmp(sub, "mode") == 0) {
        NextWord(args, w);
        if (std::strcmp(w, "staged") == 0 || std::strcmp(w, "immediate") == 0) {
            // The test above lets only "staged" and "immediate" through, so 's' means enabled.
            SceneTransition_SetEnabled(w[0] == 's' ? 1 : 0);
            std::printf("\r\n[DEBUG] Scene transition mode = %s\r\n", w);
        } else {
            std::printf("\r\n[ERROR] Usage: scene <change|copy|move|rename|save|show|hold|mode|report> ...\r");
        }
    } else if (std::strcmp(sub, "report") == 0) {
        SceneTransition_Report();
    } else {
        std::printf("\r\n[ERROR] Usage: scene <change|copy|move|rename|save|show|hold|mode|report> ...\r");
    }
}

// Prints two separate views of the load: a total added up here and compared with kMaxFxLoad, and
// the patch data's own overload bitmap. The two need not agree, since neither is derived from the
// other here.
void CmdFxLoad(void)
{
    float sum = 0.0f;
    for (uint32_t u = 0; u < kUnitCount; ++u)
        sum += CheckEffectOverload_UnitLoad(u);
    const uint32_t overload = PatchData_GetOverloadUnit();
    // The limit itself counts as overload: a sum of exactly 705.00 prints the warning.
    std::printf("\r\n[DEBUG] Effect Processing Load: %.2f / %.2f (MAX_FX_LOAD)%s\r\n", sum, kMaxFxLoad,
                sum >= kMaxFxLoad ? "  *** OVERLOAD ***" : "");
    std::printf("\r\n[DEBUG] effectOverloadUnit bitmap = 0x%04X\r\n", overload);
    // Bit u of the bitmap belongs to unit u, so 0x0005 marks units 0 and 2 as full. The shift
    // needs kUnitCount to be no more than 32.
    for (uint32_t u = 0; u < kUnitCount; ++u)
        std::printf("\r\n[DEBUG]   Unit[%2d] type=%u load=%.2f%s\r\n", static_cast<int>(u), PatchData_GetUnitType(u),
                    CheckEffectOverload_UnitLoad(u), (overload >> u) & 1u ? " (DSP FULL)" : "");
}

// With no word it does a single run. A loop is started by one command and ended by a later "stop",
// with "info" telling whether it is running.
void CmdEfxFlush(const char* rest)
{
    char sub[kWordMax + 1], w1[kWordMax + 1], w2[kWordMax + 1];
    const char* args = NextWord(rest, sub);
    if (!sub[0]) {
        FlushTest_Run(1);
    } else if (std::strcmp(sub, "loop") == 0) {
        args = NextWord(args, w1);
        NextWord(args, w2);
        int count = 0, interval = 0;
        // The count is required and the interval may be left out, in which case 0 is passed on. An
        // interval that is present but not a number is refused, not treated as 0.
        if (!ParseInt(w1, &count) || (w2[0] && !ParseInt(w2, &interval))) {
            std::printf("\r\n[ERROR] Usage: efxflush loop <回数> [間隔ms]\r");
            return;
        }
        FlushTest_StartLoop(count, interval);
    } else if (std::strcmp(sub, "stop") == 0) {
        FlushTest_Stop();
    } else if (std::strcmp(sub, "info") == 0) {
        static const char kNewList[] = "/usr/local/R382/efx_data/new_efx_list.json";
        BoardPath p(kNewList);
        struct stat st;
        // ok() is tested first so that stat never gets a path that could not be built. The message
        // below prints the constant, not the path given to stat.
        const bool present = p.ok() && stat(p.c_str(), &st) == 0;
        std::printf("\r\n[FlushTest] installed=%u  %s=%s  loop=%s\r\n", MakeEffectList_Count(), kNewList,
                    present ? "あり" : "なし", FlushTest_IsRunning() ? "実行中" : "停止");
    } else {
        std::printf("\r\n[ERROR] Usage: efxflush [loop <回数> [間隔ms] | stop | info]\r");
    }
}

void CmdBle(const char* rest)
{
    char sub[kWordMax + 1];
    NextWord(rest, sub);
    if (std::strcmp(sub, "on") == 0 || std::strcmp(sub, "off") == 0) {
        // The second letter separates "on" from "off", as both start with 'o'.
        const bool on = sub[1] == 'n';
        std::printf(on ? "\r\n[DEBUG] BLE ON\r" : "\r\n[DEBUG] BLE OFF\r");
        API_BluetoothOnfSet(on ? 1 : 0);
    } else if (std::strcmp(sub, "pairing") == 0) {
        // The call is an argument of printf, so pairing has been requested by the time this line
        // appears. "cancel" works the same way.
        std::printf("\r\n[DEBUG] BLE StartPairing (ret=%d)\r\n", API_BlePairingStart());
    } else if (std::strcmp(sub, "cancel") == 0) {
        std::printf("\r\n[DEBUG] BLE CancelPairing (ret=%d)\r\n", API_BlePairingCancel());
    } else if (std::strcmp(sub, "status") == 0) {
        std::printf("\r\n[DEBUG] BLE enabled=%u pairing=%u\r\n", API_BleIsReady(), API_BlePairingStateGet());
    } else if (std::strcmp(sub, "vol") == 0) {
        std::printf("\r\n[DEBUG] BLE volume=%u goal=%.4f coe=%.4f\r\n", Engine_GetLevelIndex(), Engine_GetLevel(),
                    UsbGains_Get()[4]);
    } else {
        std::printf("\r\n[ERROR] Usage: ble on|off|pairing|cancel|status|vol\r");
    }
}

}  // namespace

// Splits off the first word, which is case-sensitive, and passes the rest to its handler. Null and
// blank lines are ignored without a message.
void DebugConsole_Dispatch(const char* line)
{
    if (!line)
        return;
    char cmd[kWordMax + 1];
    const char* rest = NextWord(line, cmd);
    if (!cmd[0])
        return;
    // NextWord has already skipped the blanks after the command, so "patch" followed only by
    // spaces counts as having no arguments.
    const bool hasArgs = *rest != '\0';
    if (std::strcmp(cmd, "status") == 0) {
        std::printf("\n[DEBUG] Status: OK (PID: %d)\n", static_cast<int>(getpid()));
    } else if (std::strcmp(cmd, "fxload") == 0) {
        CmdFxLoad();
    } else if (std::strcmp(cmd, "efxflush") == 0) {
        CmdEfxFlush(rest);
    } else if (std::strcmp(cmd, "VoicingUpdate") == 0) {
        std::printf("\n[DEBUG] Voicing Coe Update ");
        char w[kWordMax + 1];
        int unit = 0;
        NextWord(rest, w);
        // Without a valid number only the message above is printed and nothing is loaded.
        if (ParseInt(w, &unit))
            Voicing_Load(static_cast<uint32_t>(unit));
    } else if (!hasArgs) {
        // The position of this test matters: commands that may stand alone must be matched above
        // it, or they would be rejected when typed without arguments.
        Invalid(line);  // every other command needs arguments
    } else if (std::strcmp(cmd, "gpio") == 0) {
        CmdGpio(rest);
    } else if (std::strcmp(cmd, "midi") == 0) {
        CmdMidi(rest);
    } else if (std::strcmp(cmd, "audio") == 0) {
        CmdAudio(rest);
    } else if (std::strcmp(cmd, "patch") == 0) {
        CmdPatch(rest);
    } else if (std::strcmp(cmd, "scene") == 0) {
        CmdScene(rest);
    } else if (std::strcmp(cmd, "ble") == 0) {
        CmdBle(rest);
    } else {
        Invalid(line);
    }
}

// Owns the FIFO from creation to close. Commands are run directly from this loop.
void* DebugConsole_Thread(void*)
{
    BoardPath fifo(kFifo);
    // A FIFO left by an earlier run would make mkfifo fail with EEXIST.
    unlink(fifo.c_str());
    int fd = -1;
    // Opening for both reading and writing keeps a writer on the FIFO, so the open does not wait
    // for a client and poll does not report a hang-up each time one disconnects. Mode 0600 limits
    // access to the owner.
    if (fifo.ok() && mkfifo(fifo.c_str(), 0600) == 0)
        fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // s_Run stays set on this path, so Stop still joins the finished thread and a new Start works
    // only after that.
    if (fd < 0) {
        std::perror("Failed to open FIFO");
        return nullptr;
    }
    s_Fd.store(fd);
    std::printf("\n[Debug] Console Thread Started (Listening on %s).\n", kFifo);
    std::fflush(stdout);
    char buf[256];
    while (s_Run.load() & 1u) {
        struct pollfd pfd = {fd, POLLIN, 0};
        // The timeout lets the loop look at s_Run at least every 500 ms when no input arrives.
        if (poll(&pfd, 1, 500) <= 0)
            continue;
        // One byte is held back for the terminator, so a read takes at most 255 characters.
        ssize_t n = read(fd, buf, sizeof buf - 1);
        if (n <= 0)
            continue;
        buf[n] = '\0';
        // Cuts at the first line end, so each read yields one command: "status" and "fxload"
        // arriving together on two lines run "status" alone. An empty first line is skipped.
        buf[std::strcspn(buf, "\r\n")] = '\0';
        if (!buf[0])
            continue;
        DebugConsole_Dispatch(buf);
        // Many replies end in a carriage return without a newline, so they could stay in the
        // stdout buffer if not flushed here.
        std::fflush(stdout);
    }
    // Withdrawn before the close, so that a later DebugConsole_ReadLine waits instead of polling a
    // closed descriptor.
    s_Fd.store(-1);
    close(fd);
    return nullptr;
}

// Waits for text from the console's FIFO and returns buffer, or null once the run flag is cleared.
// The text is returned as read, with its line end still in it. A command that calls this runs on
// the console thread, so that thread's own loop is not reading meanwhile; from another thread the
// two compete for input.
char* DebugConsole_ReadLine(char* buffer, std::size_t size)
{
    if (!buffer || size == 0)
        return nullptr;
    while (s_Run.load() & 1u) {
        int fd = s_Fd.load();
        // The thread may not have opened the FIFO yet, so this tries again every 100 ms.
        if (fd < 0) {
            usleep(100000);
            continue;
        }
        struct pollfd pfd = {fd, POLLIN, 0};
        if (poll(&pfd, 1, 100) <= 0)
            continue;
        ssize_t n = read(fd, buffer, size - 1);
        if (n <= 0)
            continue;
        buffer[n] = '\0';
        return buffer;
    }
    return nullptr;
}

void DebugConsole_Start(void)
{
    uint32_t expected = 0;
    // The exchange lets one caller through, so repeated or simultaneous starts create one thread.
    // The flag must be set before the thread exists, or its loop could see 0 and end at once.
    if (!s_Run.compare_exchange_strong(expected, 1u))
        return;
    int rc = pthread_create(&s_Thread, nullptr, DebugConsole_Thread, nullptr);
    if (rc != 0) {
        // pthread_create returns its error code and need not set errno, which is where perror
        // looks.
        errno = rc;
        std::perror("Failed to create debug thread");
        // Allows a later Start to try again and keeps Stop from joining a thread that was not
        // created.
        s_Run.store(0);
    }
}

// Does nothing when the console is not running. It must be called from another thread than the
// console's, since a thread cannot join itself.
void DebugConsole_Stop(void)
{
    if (!(s_Run.load() & 1u))
        return;
    // Cleared before the join, which would otherwise wait forever. The thread notices within about
    // 500 ms, or after the command it is running has finished.
    s_Run.store(0);
    pthread_join(s_Thread, nullptr);
    std::printf("\n[DEBUG] Console Thread Stopped.\n");
    std::fflush(stdout);
}
