// Finding the process that runs a program: by the program file itself, or for a script by the
// interpreter started with the script's path.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/iokit/process.h"
#include "support/scratchfiles.h"
#include "support/waithelpers.h"

extern char** environ;

TEST(FindProcessRunningProgram, FindsAProgramByItsFileAndAScriptByItsPath)
{
    std::string folder = MakeScratchFolder("programs");
    std::string binary = folder + "/sleeper";
    std::filesystem::copy_file("/bin/sleep", binary);
    std::string script = folder + "/script sleeper";
    // Short sleeps: the one running when the script is killed ends soon after it.
    WriteWholeFile(script, "#!/bin/sh\nwhile :; do sleep 0.2; done\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(folder.c_str(), resolved), nullptr);
    std::string real = resolved;

    for (const std::string& program : {binary, script}) {
        SCOPED_TRACE(program);
        std::string path = real + program.substr(folder.size());
        EXPECT_EQ(iokit::FindProcessRunningProgram(path), 0);
        std::string argument = "60";
        char* argv[] = {const_cast<char*>(path.c_str()), argument.data(), nullptr};
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
        EXPECT_TRUE(Eventually([&] { return iokit::FindProcessRunningProgram(path) == pid; }));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        // A copy of the shell it had just forked to start "sleep" carries the script's path until
        // that copy starts the sleep: for moments only.
        EXPECT_TRUE(Eventually([&] { return iokit::FindProcessRunningProgram(path) == 0; }));
    }
    EXPECT_EQ(iokit::FindProcessRunningProgram(""), 0);
}
