/*
 * Starts programs with posix_spawn, optionally with a pipe on their input or output, and collects
 * their exit status. The BoardSpawn functions take a ready path; the BoardTool functions first
 * look the name up through BoardPath_Tool. A started program has to be waited for once, either
 * within the same call or, for an input pipe, by BoardTool_ClosePipe.
 */
#include "platform/board/board_tool.h"

#include "platform/board/board_path.h"
#include "platform/board/board_spawn.h"
#include "platform/board/fd_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int BoardSpawn_Start(const char* path, const char* const argv[], char* const envp[], int in_fd, int out_fd,
                     pid_t* pid)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (in_fd >= 0) {
        // The copy made by dup2 does not carry close-on-exec, so it survives into the program
        // while the original descriptor is closed.
        posix_spawn_file_actions_adddup2(&fa, in_fd, STDIN_FILENO);
        posix_spawn_file_actions_addclose(&fa, in_fd);
    }
    if (out_fd >= 0) {
        posix_spawn_file_actions_adddup2(&fa, out_fd, STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&fa, out_fd);
    }
    // Sends our buffered text out first, so it precedes what the program prints to the same
    // output.
    std::fflush(stdout);
    int rc = posix_spawn(pid, path, &fa, nullptr, const_cast<char* const*>(argv), envp ? envp : environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? 0 : -1;
}

int BoardSpawn_Wait(pid_t pid)
{
    int st = 0;
    while (waitpid(pid, &st, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

int BoardSpawn_OpenPipe(const char* path, const char* const argv[], char* const envp[], BoardPipe* pipe)
{
    if (!pipe)
        return -1;
    pipe->fd = pipe->pid = -1;
    int fds[2];
    // Close-on-exec keeps the writing end out of the program itself; holding it, the program would
    // never see the end of its input.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    pid_t pid;
    int rc = BoardSpawn_Start(path, argv, envp, fds[0], -1, &pid);
    // With our copy of the reading end gone, a write can fail once the program has ended instead
    // of filling the pipe.
    close(fds[0]);
    if (rc != 0) {
        close(fds[1]);
        return -1;
    }
    pipe->fd = fds[1];
    pipe->pid = pid;
    return 0;
}

namespace {
int s_Spawn(const char* const argv[], int out_fd, pid_t* pid)
{
    if (!argv || !argv[0])
        return -1;
    char path[1024];
    if (BoardPath_Tool(argv[0], path, sizeof path) != 0)
        return -1;
    return BoardSpawn_Start(path, argv, nullptr, -1, out_fd, pid);
}
}  // namespace

int BoardTool_Run(const char* const argv[])
{
    pid_t pid;
    if (s_Spawn(argv, -1, &pid) != 0)
        return -1;
    return BoardSpawn_Wait(pid);
}

int BoardTool_OpenPipe(const char* const argv[], BoardPipe* pipe)
{
    char path[1024];
    if (!argv || !argv[0] || BoardPath_Tool(argv[0], path, sizeof path) != 0) {
        if (pipe)
            pipe->fd = pipe->pid = -1;
        return -1;
    }
    return BoardSpawn_OpenPipe(path, argv, nullptr, pipe);
}

bool BoardTool_WritePipe(BoardPipe* pipe, const void* data, std::size_t n)
{
    return pipe && pipe->fd >= 0 && FdIo_WriteAll(pipe->fd, data, n);
}

int BoardTool_ClosePipe(BoardPipe* pipe)
{
    // Covers a pipe that was closed before or never opened. Waiting with pid -1 would collect any
    // child of this process.
    if (!pipe || pipe->pid < 0) {
        if (pipe && pipe->fd >= 0)
            close(pipe->fd);
        if (pipe)
            pipe->fd = -1;
        return -1;
    }
    // Must come before the wait: a program that reads to the end of its input does not finish
    // while this end is open.
    if (pipe->fd >= 0)
        close(pipe->fd);
    int st = BoardSpawn_Wait(pipe->pid);
    pipe->fd = pipe->pid = -1;
    return st;
}

int BoardTool_ReadLine(const char* const argv[], char* out, std::size_t size, int* status)
{
    if (!out || size == 0)
        return -1;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    pid_t pid;
    if (s_Spawn(argv, fds[1], &pid) != 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    // Our writing end has to go, or the read loop below would never reach end of file.
    close(fds[1]);

    char line[512];
    std::size_t n = 0;
    bool eol = false;
    char buf[256];
    for (;;) {
        ssize_t r = read(fds[0], buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        for (ssize_t i = 0; i < r && !eol; ++i) {
            // After the first CR or LF the rest is read but dropped. A longer first line keeps its
            // first 511 characters.
            if (buf[i] == '\n' || buf[i] == '\r')
                eol = true;
            else if (n + 1 < sizeof line)
                line[n++] = buf[i];
        }
        // Keep draining so the program never blocks on a full pipe.
    }
    close(fds[0]);
    int st = BoardSpawn_Wait(pid);
    if (status)
        *status = st;
    // An empty first line counts as no output, even if more lines follow; *status is already set
    // by then.
    if (n == 0)
        return -1;
    // Leaves room for the terminator: with size 8, a line of 12 characters is cut to 7 and 7 is
    // returned.
    std::size_t copy = n < size - 1 ? n : size - 1;
    std::memcpy(out, line, copy);
    out[copy] = '\0';
    return static_cast<int>(copy);
}
