#pragma once
// Forked copies of the test process: one that runs a body and ends, and one that takes something
// (a lock, a file) and holds it until the test lets it go. Both wait for their child, so no test
// leaves one behind. When the test process has other threads, a child's body may only make
// system calls (what fork leaves usable).

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <string>

// Runs body in a forked child whose exit status is body's result; waits for it. -1 when the child
// could not be started or did not end by exit.
int RunInForkedChild(const std::function<int()>& body);

// In a forked child running as user nobody (65534): connects to the local socket "file" in
// "folder", sends one byte and waits up to 20 s for an answer. 0 when the listener closed the
// connection without a word (a reset, as the byte went unread), 2 when the connection failed,
// 3 when an answer came, 4 when the user could not be changed. The caller lets nobody reach the
// socket (folder and file modes) and must be root.
int ConnectAsAnotherUser(const std::string& folder, const std::string& file);

// The same in a child whose files may not grow past limit bytes (SIGXFSZ ignored, so such a write
// fails with EFBIG); 200 when the child did not end by exit.
int RunWithFileSizeLimit(rlim_t limit, const std::function<int()>& body);

// A forked child that runs take(), tells the parent whether it worked, and then holds what it took
// until Release() (or the destructor) lets it go; then it runs letGo, when given, and ends.
class HoldingChild {
public:
    explicit HoldingChild(const std::function<bool()>& take, const std::function<bool()>& letGo = nullptr);
    ~HoldingChild();
    HoldingChild(const HoldingChild&) = delete;
    HoldingChild& operator=(const HoldingChild&) = delete;

    // Whether take() worked in the child (it holds from then on).
    bool Holds() const { return holds; }
    // Lets the child go and waits for it: 0 once it held and let go, 1 when take() failed, 3 when
    // letGo failed, -1 when it did not end by exit (or was let go before).
    int Release();

private:
    pid_t pid = -1;
    int release = -1;
    bool holds = false;
};
