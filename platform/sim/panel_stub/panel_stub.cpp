// panel_stub: the panel firmware's stand-in on the simulated board. It opens
// the panel side of the five RPMsg ttys, waits for fxcore's greeting, asks for
// the versions and board identity, answers StartupDone with FinishedOpening and
// sends a power request when told to (--power-after, or SIGUSR1). It logs every
// message it receives, one line each, and ends on SIGTERM (or SIGINT). As the
// panel processor's remoteproc, it turns the state "stop" into "offline"
// (unless --no-offline). With --tuner it switches tuner mode on after the start,
// with --scene S it selects scene S (SceneSelect, as a scene footswitch would).
// With --capture URL it runs an amp capture through NamCapture requests after
// the start: enter, load URL, test program on, level, test program off,
// record, save, exit; each step after the previous one's result, and logs
// "[panel_stub] capture done" at the end.
//   panel_stub [--power-after MS] [--no-finish] [--no-shutdown-ntf] [--no-offline] [--tuner] [--scene S]
//              [--capture URL]
#include "platform/board/board_path.h"
#include "platform/panel_link/panel_link.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

volatile sig_atomic_t s_Quit = 0;
volatile sig_atomic_t s_PowerRequested = 0;

void OnQuit(int)
{
    s_Quit = 1;
}

void OnPower(int)
{
    s_PowerRequested = 1;
}

int64_t NowMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The panel's first requests after the greeting.
const uint32_t kFirstRequests[] = {4, 5, 6, 7, 8, 9};

void LogMessage(uint32_t ch, const PanelMsg& m)
{
    std::printf("[panel_stub] rx ch=%u cmd=%u kind=%u status=%u len=%u", ch, m.cmd, m.kind, m.status, m.length);
    if (ch == IPC_CH_UI && m.kind == RES && m.cmd >= 4 && m.cmd <= 7 && m.length > 0) {
        char text[kIpcMaxPayload + 1];
        std::memcpy(text, m.payload, m.length);
        text[m.length] = '\0';
        std::printf(" text=%s", text);
    } else if (ch == IPC_CH_UI && m.kind == RES && (m.cmd == 8 || m.cmd == 9) && m.length == 1) {
        std::printf(" value=%u", m.payload[0]);
    } else if (ch == IPC_CH_UI && m.kind == NTF && m.cmd == 268 && m.length == 12) {
        uint32_t w[3];
        std::memcpy(w, m.payload, sizeof w);
        std::printf(" capture kind=%u a=%u b=%u", w[0], w[1], w[2]);
    } else if (ch == IPC_CH_UI && m.kind == NTF && m.cmd == 48 && m.length == 16) {
        uint32_t w[4];
        std::memcpy(w, m.payload, sizeof w);
        std::printf(" tuner index=%u state=%u cents_index=%u cents=%d", w[0], w[1], w[2], static_cast<int32_t>(w[3]));
    }
    std::printf("\n");
}

// The capture run: NamCapture requests {operation, 0, argument[, url]}.
struct CaptureStep {
    uint32_t op, arg;
    int resultPhase;  // wait for NTF 268 kind 6 of this phase; -1 none
    int pauseMs;      // then this long
};
const CaptureStep kCaptureSteps[] = {
    {8, 0, -1, 300},  {0, 0, 0, 100},   {1, 1, -1, 600}, {2, 62, -1, 300},  {2, 50, -1, 100},
    {1, 0, -1, 200},  {3, 0, 1, 100},   {4, 0, 2, 100},  {9, 0, -1, 0},
};
constexpr int kCaptureStepCount = static_cast<int>(sizeof kCaptureSteps / sizeof kCaptureSteps[0]);

struct CaptureRun {
    const char* url = nullptr;
    int step = -1;         // -1 not started; kCaptureStepCount: done
    bool waiting = false;  // for the step's result
    int64_t nextAt = 0;
    int64_t deadline = 0;
};

void Send(PanelLink* link, uint32_t ch, uint32_t cmd, uint32_t kind, const void* data = nullptr, uint32_t len = 0)
{
    int rc = PanelLink_Send(link, ch, cmd, kind, 0, data, len);
    std::printf("[panel_stub] tx ch=%u cmd=%u kind=%u len=%u%s\n", ch, cmd, kind, len, rc == 0 ? "" : " failed");
}

// The remoteproc state file: "stop" written by fxcore stops this processor.
void ServeRemoteProc()
{
    BoardPath state("/sys/class/remoteproc/remoteproc0/state");
    std::FILE* f = std::fopen(state.c_str(), "r");
    if (!f)
        return;
    char text[32] = "";
    bool stop = std::fgets(text, sizeof text, f) && std::strcmp(text, "stop") == 0;
    stop = stop || std::strcmp(text, "stop\n") == 0;
    std::fclose(f);
    if (!stop || !(f = std::fopen(state.c_str(), "w")))
        return;
    std::fputs("offline\n", f);
    std::fclose(f);
    std::printf("[panel_stub] remoteproc stop -> offline\n");
}

}  // namespace

int main(int argc, char** argv)
{
    long power_after = -1;
    bool finish = true;
    bool shutdown_ntf = true;
    bool go_offline = true;
    bool tuner = false;
    long scene = -1;
    CaptureRun capture;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--power-after") == 0 && i + 1 < argc) {
            char* end = nullptr;
            power_after = std::strtol(argv[++i], &end, 10);
            if (!end || *end || power_after < 0) {
                std::fprintf(stderr, "panel_stub: --power-after takes milliseconds\n");
                return 2;
            }
        } else if (std::strcmp(argv[i], "--no-finish") == 0) {
            finish = false;
        } else if (std::strcmp(argv[i], "--no-shutdown-ntf") == 0) {
            shutdown_ntf = false;
        } else if (std::strcmp(argv[i], "--no-offline") == 0) {
            go_offline = false;
        } else if (std::strcmp(argv[i], "--tuner") == 0) {
            tuner = true;
        } else if (std::strcmp(argv[i], "--capture") == 0 && i + 1 < argc) {
            capture.url = argv[++i];
        } else if (std::strcmp(argv[i], "--scene") == 0 && i + 1 < argc) {
            char* end = nullptr;
            scene = std::strtol(argv[++i], &end, 10);
            if (!end || *end || scene < 0 || scene > 4) {
                std::fprintf(stderr, "panel_stub: --scene takes 0..4\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: panel_stub [--power-after MS] [--no-finish] [--no-shutdown-ntf] [--no-offline] [--tuner] [--scene S] [--capture URL]\n");
            return 2;
        }
    }
    const char* root = BoardPath_Root();
    if (!root[0] || std::strcmp(root, "/") == 0) {
        std::fprintf(stderr, "panel_stub: set BOARD_ROOT to a simulated board folder\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    struct sigaction sa = {};
    sa.sa_handler = OnQuit;
    sigaction(SIGTERM, &sa, nullptr);
    // A background job of a script has SIGINT ignored: keep it so.
    struct sigaction old = {};
    sigaction(SIGINT, nullptr, &old);
    if (old.sa_handler != SIG_IGN)
        sigaction(SIGINT, &sa, nullptr);
    sa.sa_handler = OnPower;
    sigaction(SIGUSR1, &sa, nullptr);

    static PanelLink link;
    if (PanelLink_Open(&link, nullptr) != 0)
        return 1;
    std::printf("[panel_stub] ready (pid %d): kill -USR1 %d presses the power switch\n", getpid(), getpid());

    int64_t power_at = -1;
    int64_t shutdown_ntf_at = -1;
    bool failed[kIpcChannelCount] = {};
    while (!s_Quit) {
        if (s_PowerRequested || (power_at >= 0 && NowMs() >= power_at)) {
            s_PowerRequested = 0;
            power_at = -1;
            Send(&link, IPC_CH_UI, 1, REQ);
            // The panel's own shutdown work, then its notification.
            if (shutdown_ntf)
                shutdown_ntf_at = NowMs() + 50;
        }
        if (shutdown_ntf_at >= 0 && NowMs() >= shutdown_ntf_at) {
            shutdown_ntf_at = -1;
            Send(&link, IPC_CH_UI, 1, NTF);
        }

        if (go_offline)
            ServeRemoteProc();

        if (capture.step >= 0 && capture.step < kCaptureStepCount && NowMs() >= capture.nextAt) {
            const CaptureStep& st = kCaptureSteps[capture.step];
            if (capture.waiting && NowMs() >= capture.deadline) {
                std::printf("[panel_stub] capture: no result for operation %u\n", st.op);
                capture.waiting = false;
                capture.nextAt = NowMs() + st.pauseMs;
                ++capture.step;
            } else if (!capture.waiting) {
                uint8_t req[268] = {};
                const uint32_t head[3] = {st.op, 0, st.arg};
                std::memcpy(req, head, sizeof head);
                uint32_t len = 12;
                if (st.op == 0) {
                    std::snprintf(reinterpret_cast<char*>(req + 12), 256, "%s", capture.url);
                    len = sizeof req;
                }
                Send(&link, IPC_CH_UI, 268, REQ, req, len);
                if (st.resultPhase >= 0) {
                    capture.waiting = true;
                    capture.deadline = NowMs() + 30000;
                } else {
                    capture.nextAt = NowMs() + st.pauseMs;
                    ++capture.step;
                }
            }
            if (capture.step == kCaptureStepCount)
                std::printf("[panel_stub] capture done\n");
        }

        PanelMsg m;
        uint32_t ch = 0;
        int rc = PanelLink_ReceiveAny(&link, &ch, &m, 20);
        if (rc == -2) {
            if (!failed[ch])
                std::printf("[panel_stub] bad stream on ch=%u\n", ch);
            failed[ch] = true;
            usleep(10000);
            continue;
        }
        if (rc < 0)
            continue;
        LogMessage(ch, m);
        if (ch != IPC_CH_UI || m.kind != NTF)
            continue;
        if (m.cmd == 268 && m.length == 12 && capture.waiting) {
            uint32_t w[3];
            std::memcpy(w, m.payload, sizeof w);
            const CaptureStep& st = kCaptureSteps[capture.step];
            if (w[0] == 6 && static_cast<int>(w[1]) == st.resultPhase) {
                capture.waiting = false;
                capture.nextAt = NowMs() + st.pauseMs;
                if (++capture.step == kCaptureStepCount)
                    std::printf("[panel_stub] capture done\n");
            }
        }
        if (m.cmd == 0) {
            for (uint32_t cmd : kFirstRequests)
                Send(&link, IPC_CH_UI, cmd, REQ);
            static const char kHello[] = "[Panel] opening screens\n";
            Send(&link, IPC_CH_CONSOLE, 0, NTF, kHello, sizeof kHello - 1);
        } else if (m.cmd == 61) {
            if (finish)
                Send(&link, IPC_CH_UI, 49, REQ);
            if (capture.url) {
                capture.step = 0;
                capture.nextAt = NowMs() + 300;
            }
            if (tuner) {
                const uint32_t on = 1;
                Send(&link, IPC_CH_UI, 47, REQ, &on, sizeof on);
            }
            if (scene >= 0) {
                const uint32_t select[2] = {static_cast<uint32_t>(scene), 0};
                Send(&link, IPC_CH_UI, 35, REQ, select, sizeof select);
            }
            if (power_after >= 0)
                power_at = NowMs() + power_after;
        }
    }
    PanelLink_Close(&link);
    return 0;
}
