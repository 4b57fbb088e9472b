/*
 * Runs command lines through /bin/sh with an environment built for each call, and turns paths into
 * words fit for such a line. BoardShell_Run waits for the shell itself, while BoardShell_OpenPipe
 * leaves the waiting to whoever closes the pipe. BoardShell_Path maps first and quotes second, so
 * the quoting covers the real location.
 */
#include "platform/board/board_shell.h"

#include "platform/board/board_path.h"
#include "platform/board/board_spawn.h"
#include "platform/board/board_tool.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {
// The shell's environment: on this computer PATH holds only the board's tools.
struct ShellEnv {
    std::vector<std::string> vars;
    std::vector<char*> envp;
};

bool s_ShellEnv(ShellEnv* env)
{
#ifdef BOARD_SHELL_TOOLS_ONLY
    const bool host = true;
#else
    const bool host = false;
#endif
    if (host) {
        char sh[1024];
        if (BoardPath_Tool("sh", sh, sizeof sh) != 0)
            return false;
        // Cuts the three characters "/sh": "/opt/tools/sh" leaves "/opt/tools".
        sh[std::strlen(sh) - 3] = '\0';  // the tools folder
        env->vars.push_back(std::string("PATH=") + sh);
    }
    for (char** e = environ; e && *e; ++e) {
        // The replacement PATH is already in the list; the inherited one would be a second entry.
        if (host && std::strncmp(*e, "PATH=", 5) == 0)
            continue;
        env->vars.emplace_back(*e);
    }
    // Pointers are taken only once vars is complete, because growing the vector can move its
    // strings.
    for (std::string& v : env->vars)
        env->envp.push_back(v.data());
    env->envp.push_back(nullptr);
    return true;
}
}  // namespace

int BoardShell_Run(const char* command)
{
    ShellEnv env;
    if (!command || !s_ShellEnv(&env))
        return -1;
    const char* argv[] = {"sh", "-c", command, nullptr};
    pid_t pid;
    if (BoardSpawn_Start("/bin/sh", argv, env.envp.data(), -1, -1, &pid) != 0)
        return -1;
    return BoardSpawn_Wait(pid);
}

int BoardShell_OpenPipe(const char* command, BoardPipe* pipe)
{
    ShellEnv env;
    if (!command || !s_ShellEnv(&env)) {
        // BoardSpawn_OpenPipe marks the pipe closed itself, but is not reached on this path.
        if (pipe)
            pipe->fd = pipe->pid = -1;
        return -1;
    }
    const char* argv[] = {"sh", "-c", command, nullptr};
    return BoardSpawn_OpenPipe("/bin/sh", argv, env.envp.data(), pipe);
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
    // Empty text is not plain: it becomes '' and so remains a word of its own.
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
