/*
 * Runs test bodies in forked children and turns the way they end into small result codes.
 * RunInForkedChild is the base of the file-size and other-user helpers. HoldingChild instead keeps
 * its child alive between two pipes, one to report that something was taken and one to let it go.
 */
#include "support/forkedchild.h"

#include <signal.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

int WaitForExit(pid_t pid)
{
    int status = 0;
    // A signal may interrupt the wait, which must then be repeated or the child would stay
    // unreaped.
    while (waitpid(pid, &status, 0) == -1) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int RunInForkedChild(const std::function<int()>& body)
{
    pid_t pid = fork();
    // _exit skips the exit handlers and the buffered output copied from the parent. Only the low 8
    // bits of the result arrive, so 256 would read as 0.
    if (pid == 0)
        _exit(body());
    return pid > 0 ? WaitForExit(pid) : -1;
}

HoldingChild::HoldingChild(const std::function<bool()>& take, const std::function<bool()>& letGo)
{
    int ready[2];
    int go[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        return;
    if (pipe2(go, O_CLOEXEC) != 0) {
        close(ready[0]);
        close(ready[1]);
        return;
    }
    pid = fork();
    if (pid == 0) {
        // If the child kept its copy of the write end, its read below would never see the end of
        // the pipe when the parent goes away.
        close(ready[0]);
        close(go[1]);
        char taken = take() ? 1 : 0;
        if (write(ready[1], &taken, 1) != 1)
            _exit(2);
        // Holds until the parent writes or goes away.
        char c;
        while (read(go[0], &c, 1) == -1 && errno == EINTR) {
        }
        if (!taken)
            _exit(1);
        _exit(letGo && !letGo() ? 3 : 0);
    }
    // With this copy closed, a child that dies before reporting ends the read with 0 bytes instead
    // of blocking it.
    close(ready[1]);
    close(go[0]);
    release = go[1];
    char taken = 0;
    ssize_t got;
    while ((got = read(ready[0], &taken, 1)) == -1 && errno == EINTR) {
    }
    holds = pid > 0 && got == 1 && taken == 1;
    close(ready[0]);
}

HoldingChild::~HoldingChild()
{
    Release();
}

int HoldingChild::Release()
{
    if (release != -1) {
        char c = 'g';
        (void)!write(release, &c, 1);
        close(release);
        release = -1;
    }
    if (pid <= 0)
        return -1;
    int result = WaitForExit(pid);
    // Forgets the reaped child, so a second call, such as the destructor's, returns -1 without
    // waiting.
    pid = -1;
    return result;
}

int RunWithFileSizeLimit(rlim_t limit, const std::function<int()>& body)
{
    int status = RunInForkedChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl = {limit, limit};
        // 100 stands for a limit that could not be set.
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0)
            return 100;
        return body();
    });
    return status == -1 ? 200 : status;
}

int ConnectAsAnotherUser(const std::string& folder, const std::string& file)
{
    // The folder is entered while still root, so the folders above it need not be open to nobody.
    // Groups change before the user, because setuid gives up the right to change them.
    return RunInForkedChild([&] {
        // Only system calls from here: the parent may have other threads.
        if (chdir(folder.c_str()) != 0 || setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            return 4;
        int s = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        memcpy(address.sun_path, file.c_str(), std::min(file.size() + 1, sizeof(address.sun_path)));
        if (connect(s, (struct sockaddr*)&address, sizeof(address)) != 0)
            return 2;
        struct timeval limit = {20, 0};
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        (void)!send(s, "x", 1, MSG_NOSIGNAL);
        char c;
        ssize_t got = read(s, &c, 1);
        return got == 0 || (got < 0 && errno == ECONNRESET) ? 0 : 3;
    });
}
