#pragma once
// Stand-ins and real programs for the mail routes that hand the message to the system: a
// sendmail that writes down how it was called, msmtp (Debian's msmtp-mta sendmail) set up to
// relay to a local server, and a mail-program script in a scratch bundle.

#include <string>
#include <vector>

#include "support/scopedenv.h"
#include "support/scratchfiles.h"

// A "sendmail" first on PATH while the object lives: it writes its arguments (one a line) to
// ArgsPath() and its input to InputPath() once the input has ended, says "stub sendmail refused"
// on its standard error and exits with the status given.
class StubSendmail {
public:
    explicit StubSendmail(int exitStatus = 0);
    bool Ran() const { return PathExists(ArgsPath()); }
    std::string ArgsPath() const { return folder + "/args"; }
    std::string InputPath() const { return folder + "/input"; }
    std::vector<std::string> Args() const;
    std::string Input() const { return ReadWholeFile(InputPath()); }

private:
    std::string folder;
    ScopedEnv path;
};

// msmtp as the system's sendmail, relaying to localhost:port over STARTTLS with AUTH LOGIN as the
// user, trusting the CA file: its configuration in $HOME/.msmtprc while the object lives. Ready()
// is false, with the reason in Why(), when this machine's sendmail is not msmtp.
class MsmtpRelay {
public:
    MsmtpRelay(int port, const std::string& user, const std::string& password, const std::string& caFile);
    ~MsmtpRelay();
    bool Ready() const { return why.empty(); }
    const std::string& Why() const { return why; }

private:
    std::string config;
    std::string why;
    ScopedEnv path;
};

// The mail-program script of a scratch bundle of the program (KELVARO_BUNDLE_PATH points at it
// while the object lives): it writes its arguments (one a line, after a line "--") to LogPath()
// and exits with the status given, saying "script refused" on its standard error when not 0.
class FakeMailScript {
public:
    explicit FakeMailScript(int exitStatus = 0, bool install = true);
    std::string LogPath() const { return bundle.Folder() + "/calls"; }
    // Each call's arguments.
    std::vector<std::vector<std::string>> Calls() const;

private:
    ScopedScratchBundle bundle;
};
