/*
 * Serves the command table on a Unix stream socket from its own thread. PanelCtl_Start listens
 * before it starts AcceptLoop, which takes one client at a time; Serve cuts the stream into lines
 * and writes back an answer for each. PanelCtl_Stop clears s_Run and joins the thread before it
 * closes the socket the thread polls.
 */
#include "platform/panel_board/panel_ctl.h"

#include "platform/board/board_path.h"
#include "platform/panel_board/panel_cmd.h"

#include <atomic>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

int s_Listen = -1;
std::atomic<bool> s_Run{false};
std::thread s_Thread;
std::string s_Path;

void Serve(int fd)
{
    std::string held;
    char buf[512];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        held.append(buf, static_cast<size_t>(n));
        size_t nl;
        // One read may bring several lines or a part of one; an unfinished rest stays in held
        // until more arrives.
        while ((nl = held.find('\n')) != std::string::npos) {
            std::string line = held.substr(0, nl);
            held.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::string answer;
            PanelCmd_Run(line, &answer);
            answer += '\n';
            if (write(fd, answer.data(), answer.size()) < 0)
                return;
        }
        if (held.size() > 4096)
            break;  // no line in sight: not a client of ours
    }
}

void AcceptLoop(void)
{
    while (s_Run.load()) {
        struct pollfd p = {s_Listen, POLLIN, 0};
        // The 100 ms limit lets a loop without clients notice that s_Run was cleared.
        if (poll(&p, 1, 100) <= 0)
            continue;
        const int fd = accept4(s_Listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        Serve(fd);
        close(fd);
    }
}

}  // namespace

int PanelCtl_Start(void)
{
    BoardPath path("/run/panelfw.ctl");
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (!path.ok() || std::strlen(path.c_str()) >= sizeof addr.sun_path)
        return -1;
    std::strcpy(addr.sun_path, path.c_str());
    // A socket file left by an earlier run would make bind fail.
    unlink(path.c_str());
    s_Listen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s_Listen < 0)
        return -1;
    if (bind(s_Listen, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0 || listen(s_Listen, 4) != 0) {
        close(s_Listen);
        s_Listen = -1;
        return -1;
    }
    s_Path = path.c_str();
    s_Run.store(true);
    s_Thread = std::thread(AcceptLoop);
    return 0;
}

void PanelCtl_Stop(void)
{
    // A stop without a start, or a second one, ends here.
    if (!s_Run.exchange(false))
        return;
    if (s_Thread.joinable())
        s_Thread.join();
    close(s_Listen);
    s_Listen = -1;
    unlink(s_Path.c_str());
}
