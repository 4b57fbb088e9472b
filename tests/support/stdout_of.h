#pragma once
// What a piece of code printed on standard output, its child processes
// included: the descriptor itself goes to a temporary file meanwhile.
// With `until`, the capture goes on after the code returned (other threads
// still printing) until that text has been printed, or for at most
// `timeout_ms`.
#include "support/child_process.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <stdexcept>
#include <string>
#include <unistd.h>

inline std::string StdoutOf(const std::function<void()>& fn, const std::string& until = {}, int timeout_ms = 10000)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/fxtest-out.XXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    fn();
    auto contents = [fd] {
        std::string text;
        char buf[4096];
        off_t at = 0;
        for (ssize_t n; (n = pread(fd, buf, sizeof buf, at)) > 0; at += n)
            text.append(buf, static_cast<std::size_t>(n));
        return text;
    };
    if (!until.empty())
        child_process::WaitFor(
            [&] {
                std::fflush(stdout);
                return contents().find(until) != std::string::npos;
            },
            timeout_ms / 1000.0);
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string out = contents();
    close(fd);
    unlink(path.c_str());
    return out;
}
