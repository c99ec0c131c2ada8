/*
 * Runs the recording server as a child process and reads its results from two places. Its error
 * output gives the port, the connections and the closing counts, while its folder holds the bytes
 * each connection sent. Counts exist only once a connection has closed, so WaitForClosed belongs
 * before Frames and BadFrames.
 */
#include "support/fakedxwserver.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "support/scratchfiles.h"
#include "support/textlines.h"

FakeDXWServer::FakeDXWServer(const FakeDXWServerOptions& options)
{
    folder = MakeScratchFolder("dxw");
    std::vector<std::string> args = {"/usr/bin/python3", KELVARO_FAKE_DXW_SERVER, "--out", folder, "--bind",
                                     options.bind, "--reply", options.reply};
    if (options.replyDelayMs > 0)
        args.insert(args.end(), {"--reply-delay-ms", std::to_string(options.replyDelayMs)});
    // Names the file that Answer writes later; it does not exist yet in the fresh folder.
    if (options.replyWhenTold)
        args.insert(args.end(), {"--reply-after", folder + "/answer"});
    for (const std::string& address : options.hold)
        args.insert(args.end(), {"--hold", address});
    program = std::make_unique<RunningProgram>(args);
    // On failure port stays 0, which is what Listening tests.
    if (!program->Started() || !program->WaitForText("listening "))
        return;
    for (const std::string& line : SplitLines(program->StderrText()))
        if (line.rfind("listening ", 0) == 0)
            port = atoi(line.c_str() + 10);
}

std::string FakeDXWServer::Server() const
{
    return "127.0.0.1:" + std::to_string(port);
}

void FakeDXWServer::Answer() const
{
    WriteWholeFile(folder + "/answer", "");
}

int FakeDXWServer::Connections() const
{
    int n = 0;
    for (const std::string& line : SplitLines(program->StderrText()))
        n += line.rfind("connection ", 0) == 0;
    return n;
}

bool FakeDXWServer::WaitForClosed(int k, int seconds) const
{
    // The space after the number keeps a wait for connection 1 from being met by "closed 12 ".
    return program->WaitForText("closed " + std::to_string(k) + " ", seconds);
}

// For a line "closed 2 frames=50 bad=0" and the key "bad", the number is read 4 characters past
// the match and gives 0. The result -1 means either that the connection has not closed yet or that
// its line lacks the key.
int FakeDXWServer::ClosedCount(int k, const char* key) const
{
    const std::string prefix = "closed " + std::to_string(k) + " ";
    for (const std::string& line : SplitLines(program->StderrText())) {
        if (line.rfind(prefix, 0) != 0)
            continue;
        size_t at = line.find(std::string(key) + "=");
        return at == std::string::npos ? -1 : atoi(line.c_str() + at + strlen(key) + 1);
    }
    return -1;
}

int FakeDXWServer::Frames(int k) const { return ClosedCount(k, "frames"); }
int FakeDXWServer::BadFrames(int k) const { return ClosedCount(k, "bad"); }

std::string FakeDXWServer::Login(int k) const
{
    return ReadWholeFile(folder + "/login-" + std::to_string(k) + ".bin");
}

std::string FakeDXWServer::Name(int k) const
{
    return ReadWholeFile(folder + "/name-" + std::to_string(k) + ".bin");
}

std::string FakeDXWServer::StreamPath(int k) const
{
    return folder + "/stream-" + std::to_string(k) + ".gsm";
}
