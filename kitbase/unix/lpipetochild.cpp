/*
 * Runs a child program with its standard input, output and error on pipes, keeping the two
 * processes from blocking each other. Start makes the pipes and spawns, Write feeds the child, and
 * Finish closes its input, gathers the remaining output and reaps it. Write and Finish wait
 * through Drain, which polls and appends to the output strings. The methods share the descriptors,
 * where -1 means closed, and pid, which is above 0 while a child is still to be reaped.
 */
#include "kitbase/unix/lpipetochild.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kitbase/gen/ldebug.h"

extern char** environ;

namespace {

// How often a write that waits asks whether to stop.
const int kStopCheckMs = 200;

void CloseFd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// Appends what the descriptor has; closes it at its end or on an error.
void ReadSome(int& fd, std::string& into)
{
    char buffer[4096];
    ssize_t got;
    do {
        got = read(fd, buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    if (got > 0)
        into.append(buffer, (size_t)got);
    else if (got == 0 || errno != EAGAIN)
        CloseFd(fd);
}

} // namespace

LPipeToChild::~LPipeToChild()
{
    if (pid > 0)
        Kill();
    CloseAll();
}

void LPipeToChild::CloseAll()
{
    CloseFd(input);
    CloseFd(outputFd);
    CloseFd(errorFd);
}

bool LPipeToChild::Start(const char* const argv[], int& error)
{
    error = 0;
    if (!argv || !argv[0] || !argv[0][0]) {
        error = EINVAL;
        return false;
    }
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        // errno is saved first because close may change it; ends still at -1 were never made.
        error = errno;
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            if (fd >= 0)
                close(fd);
        return false;
    }
    posix_spawn_file_actions_t actions;
    int result = posix_spawn_file_actions_init(&actions);
    if (result == 0) {
        // The copies made by dup2 lose the close-on-exec flag, so the child keeps these three and
        // none of the original pipe ends.
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        pid_t child = -1;
        result = posix_spawnp(&child, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (result == 0)
            pid = child;
    }
    close(in[0]);
    // If the parent kept these write ends, its reads would never see the end of the output and
    // Finish would loop forever.
    close(out[1]);
    close(err[1]);
    if (result != 0) {
        close(in[1]);
        close(out[0]);
        close(err[0]);
        error = result;
        return false;
    }
    input = in[1];
    outputFd = out[0];
    errorFd = err[0];
    // Neither side ever waits on the other inside a read or a write: poll says when.
    for (int fd : {input, outputFd, errorFd})
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return true;
}

void LPipeToChild::Drain(int waitMs, bool waitForInput)
{
    struct pollfd fds[3];
    nfds_t n = 0;
    int* owners[3];
    if (outputFd >= 0) {
        fds[n] = {outputFd, POLLIN, 0};
        owners[n++] = &outputFd;
    }
    if (errorFd >= 0) {
        fds[n] = {errorFd, POLLIN, 0};
        owners[n++] = &errorFd;
    }
    if (waitForInput && input >= 0) {
        fds[n] = {input, POLLOUT, 0};
        owners[n++] = &input;
    }
    if (n == 0)
        return;
    int ready;
    do {
        ready = poll(fds, n, waitMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return;
    for (nfds_t i = 0; i < n; i++) {
        // A hang-up can arrive without POLLIN, so whatever the event, a read follows; at the end
        // it returns 0 and closes the descriptor. Input is polled just to end the wait.
        if (!fds[i].revents || owners[i] == &input)
            continue;
        ReadSome(*owners[i], owners[i] == &outputFd ? output : errorOutput);
    }
}

bool LPipeToChild::Write(const void* data, size_t n)
{
    const char* bytes = static_cast<const char*>(data);
    while (n > 0) {
        if (input < 0)
            return false;
        ssize_t written = write(input, bytes, n);
        if (written > 0) {
            bytes += written;
            n -= (size_t)written;
            // If 65536 of 100000 bytes fit, 34464 remain; emptying the child's output now keeps it
            // from blocking on a full pipe and ceasing to read.
            Drain(0, false);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno == EAGAIN) {
            // The pipe is full: take what the child says meanwhile until it reads again.
            if (stopRequested && stopRequested()) {
                stopped = true;
                return false;
            }
            Drain(stopRequested ? kStopCheckMs : -1, true);
            continue;
        }
        LTRACEUNIXERRORMSG("LPipeToChild::Write FAILED: ");
        CloseFd(input);
        return false;
    }
    return true;
}

int LPipeToChild::Finish()
{
    CloseFd(input);
    // Output is read to its end before waitpid, since a child stuck on a full pipe would never
    // exit.
    while (outputFd >= 0 || errorFd >= 0) {
        if (stopRequested && stopRequested()) {
            stopped = true;
            Kill();
            return -1;
        }
        Drain(stopRequested ? kStopCheckMs : -1, false);
    }
    if (pid <= 0)
        return -1;
    int status = 0;
    pid_t got;
    do {
        got = waitpid(pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    pid = -1;
    // A child ended by a signal has no exit code and gives -1, which no real code from 0 to 255
    // can equal.
    if (got < 0 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

void LPipeToChild::Kill()
{
    if (pid > 0) {
        kill(pid, SIGKILL);
        pid_t got;
        do {
            got = waitpid(pid, nullptr, 0);
        } while (got < 0 && errno == EINTR);
        // Once reaped, the number may pass to another process, so it must not be signalled again.
        pid = -1;
    }
    CloseAll();
}
