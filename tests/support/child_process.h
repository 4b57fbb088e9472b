#pragma once
// Child programs for the tests that run fxcore and its stand-ins: started with
// their output in a log file, watched through that log, and ended.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace child_process {

// Starts args[0] with args; its output goes to log; stdinFd (or /dev/null) is its input.
inline pid_t Spawn(const std::vector<std::string>& args, const std::string& log, int stdinFd = -1)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (stdinFd >= 0)
        posix_spawn_file_actions_adddup2(&fa, stdinFd, 0);
    else
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0].c_str(), &fa, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// A whole file, or "" when it cannot be read.
inline std::string Slurp(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "r");
    std::string s;
    if (!f)
        return s;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    std::fclose(f);
    return s;
}

// Polls ok every 20 ms for up to seconds; its last answer.
inline bool WaitFor(const std::function<bool()>& ok, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (ok())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ok();
}

inline bool LogHas(const std::string& path, const std::string& text)
{
    return Slurp(path).find(text) != std::string::npos;
}

// Size of a file, or -1.
inline long FileSize(const std::string& path)
{
    struct stat st = {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Waits for a child's end (after a signal, or by itself); its exit status,
// or -1 when it had to be killed. A process that is not our child (a daemon a
// board tool started) is waited for until it is gone: 0 then.
inline int Reap(pid_t pid, double seconds)
{
    int status = 0;
    for (int i = 0; i < seconds * 50; ++i) {
        const pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (w < 0 && errno == ECHILD && kill(pid, 0) != 0 && errno == ESRCH)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// Ends a child: the signal, then its exit status (-1 when it had to be killed).
inline int Stop(pid_t pid, int sig, double seconds = 5)
{
    kill(pid, sig);
    return Reap(pid, seconds);
}

}  // namespace child_process
