/*
 * Gives tests three ways to send mail through the system and see the outcome. StubSendmail and
 * MsmtpRelay change PATH for the life of the object, while FakeMailScript places a script in a
 * scratch bundle. The two scripts carry their folder and exit status in their text, and the files
 * they write are read back by Args, Input and Calls.
 */
#include "support/mailrigs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "support/childprocess.h"
#include "support/textlines.h"

namespace {

std::string PathWithFirst(const std::string& folder)
{
    // An unset PATH is replaced by the usual system folders, so the tools there can still be
    // found.
    const char* now = getenv("PATH");
    return folder + ":" + (now ? now : "/usr/bin:/bin");
}

void WriteExecutable(const std::string& path, const std::string& text)
{
    WriteWholeFile(path, text);
    chmod(path.c_str(), 0755);
}

} // namespace

// folder is declared before path, so it is already set when path is initialised from it.
StubSendmail::StubSendmail(int exitStatus)
    : folder(MakeScratchFolder("stubsendmail")), path("PATH", PathWithFirst(folder + "/bin"))
{
    // The script collects its input under another name and moves it when complete, so a file at
    // InputPath() is a whole one. The arguments are written first, so Ran() may be true before the
    // input is there.
    mkdir((folder + "/bin").c_str(), 0755);
    // Its tools are named by their full path: a test may leave PATH with nothing but this folder.
    WriteExecutable(folder + "/bin/sendmail",
                    "#!/bin/sh\n"
                    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + folder + "/args'\n"
                    "/bin/cat > '" + folder + "/input.part' && /bin/mv '" + folder + "/input.part' '" + folder + "/input'\n"
                    "[ " + std::to_string(exitStatus) + " -eq 0 ] || echo 'stub sendmail refused' >&2\n"
                    "exit " + std::to_string(exitStatus) + "\n");
}

std::vector<std::string> StubSendmail::Args() const
{
    return SplitLines(ReadWholeFile(ArgsPath()));
}

MsmtpRelay::MsmtpRelay(int port, const std::string& user, const std::string& password, const std::string& caFile)
    : path("PATH", PathWithFirst("/usr/sbin"))
{
    ChildResult version = RunProgram({"/usr/sbin/sendmail", "--version"});
    // config stays empty on this way out, so the destructor removes no file.
    if (version.ExitCode() != 0) {
        why = "/usr/sbin/sendmail is not msmtp here (msmtp-mta is not installed)";
        return;
    }
    const char* home = getenv("HOME");
    config = std::string(home ? home : ScratchFolder().c_str()) + "/.msmtprc";
    WriteWholeFile(config, "defaults\n"
                           "account default\n"
                           "host localhost\n"
                           "port " + std::to_string(port) + "\n"
                           "tls on\n"
                           "tls_starttls on\n"
                           "tls_trust_file " + caFile + "\n"
                           "auth login\n"
                           "user " + user + "\n"
                           "password " + password + "\n"
                           "from " + user + "\n");
    // msmtp refuses a configuration that holds a password and is open to other users.
    chmod(config.c_str(), 0600);
}

MsmtpRelay::~MsmtpRelay()
{
    if (!config.empty())
        unlink(config.c_str());
}

FakeMailScript::FakeMailScript(int exitStatus, bool install)
{
    if (!install)
        return;
    // The script appends, so each run adds its own "--" block to the log.
    WriteExecutable(bundle.PictureFolder() + "/emailattach.scpt",
                    "#!/bin/sh\n"
                    "{ echo --; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> '" + LogPath() + "'\n"
                    "[ " + std::to_string(exitStatus) + " -eq 0 ] || echo 'script refused' >&2\n"
                    "exit " + std::to_string(exitStatus) + "\n");
}

std::vector<std::vector<std::string>> FakeMailScript::Calls() const
{
    // A log of "--", "a", "b", "--" gives {{"a", "b"}, {}}: the second call had no arguments.
    std::vector<std::vector<std::string>> calls;
    for (const std::string& line : SplitLines(ReadWholeFile(LogPath()))) {
        if (line == "--")
            calls.emplace_back();
        else if (!calls.empty())
            calls.back().push_back(line);
    }
    return calls;
}
