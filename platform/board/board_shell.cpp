#include "platform/board/board_shell.h"

#include "platform/board/board_path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

int BoardShell_Run(const char* command)
{
    if (!command)
        return -1;
    std::vector<std::string> env;
#ifdef BOARD_SHELL_TOOLS_ONLY
    const bool host = true;
#else
    const bool host = false;
#endif
    if (host) {
        char sh[1024];
        if (BoardPath_Tool("sh", sh, sizeof sh) != 0)
            return -1;
        sh[std::strlen(sh) - 3] = '\0';  // the tools folder
        env.push_back(std::string("PATH=") + sh);
    }
    for (char** e = environ; e && *e; ++e) {
        if (host && std::strncmp(*e, "PATH=", 5) == 0)
            continue;
        env.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    const char* argv[] = {"sh", "-c", command, nullptr};
    std::fflush(stdout);
    pid_t pid;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), envp.data()) != 0)
        return -1;
    int st = 0;
    while (waitpid(pid, &st, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

int BoardShell_Path(const char* path, char* out, std::size_t size)
{
    char real[1024];
    if (BoardPath_Map(path, real, sizeof real) != 0)
        return -1;
    return BoardShell_Quote(real, out, size);
}

int BoardShell_Quote(const char* real, char* out, std::size_t size)
{
    if (!real || !out || size == 0)
        return -1;
    bool plain = real[0] != '\0';
    for (const char* p = real; *p && plain; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                std::strchr("/._:,+-", c) != nullptr;
    }
    std::string word;
    if (plain) {
        word = real;
    } else {
        word = "'";
        for (const char* p = real; *p; ++p) {
            if (*p == '\'')
                word += "'\\''";
            else
                word += *p;
        }
        word += "'";
    }
    if (word.size() + 1 > size)
        return -1;
    std::memcpy(out, word.c_str(), word.size() + 1);
    return 0;
}
