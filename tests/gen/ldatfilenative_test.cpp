/*
 * Checks how LDatFileNativeFile turns sections and items set in memory into a text file, and how
 * LDatFileNativeSystem saves the files it hands out. The tests work in scratch folders, call
 * SetString, then compare the bytes on disk with the expected text. bModified links the steps: a
 * change sets it, a successful Save clears it, and a failed Save must leave it set so that the
 * change is not taken as stored.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>
#include <unistd.h>

#include "kitbase/gen/ldatfilenative.h"
#include "support/childprocess.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"

namespace {

TEST(DatFile, SavesSectionsAndItemsWithCrLf)
{
    std::string path = MakeScratchFolder("dat") + "/data.dat";
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // Save. It is longer than the 19 bytes saved later, so a leftover tail would show.
    std::ofstream(path) << "something much longer than what will be written there";
    LDatFileNativeFile file(path.c_str());
    file.SetString("A", "k", "v");
    // A null key and value still create the section, which is saved as a header and a blank line.
    file.SetString("B", nullptr, nullptr);
    EXPECT_TRUE(file.bModified);
    EXPECT_TRUE(file.Save());
    EXPECT_EQ(ReadWholeFile(path), "[A]\r\nk=v\r\n\r\n[B]\r\n\r\n");
    EXPECT_FALSE(file.bModified);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(file.nSizeBytes, 19);
    EXPECT_EQ(file.nModifiedTime, (int64_t)st.st_mtime);
}

TEST(DatFile, ChangesKeepTheOrderOfFirstUse)
{
    std::string path = MakeScratchFolder("dat") + "/order.dat";
    LDatFileNativeFile file(path.c_str());
    file.SetString("Main", "one", "1");
    file.SetString("Other", "x", "y");
    // Section and key names match regardless of case, and the first spelling and position stay:
    // "One" changes the value of "one" in place.
    file.SetString("main", "TWO", "2");
    file.SetString("MAIN", "One", "first");
    file.Save();
    EXPECT_EQ(ReadWholeFile(path), "[Main]\r\none=first\r\nTWO=2\r\n\r\n[Other]\r\nx=y\r\n\r\n");
}

TEST(DatFile, AFileThatCannotBeOpenedStaysModified)
{
    std::string path = MakeScratchFolder("dat") + "/missing/folder/data.dat";
    LDatFileNativeFile file(path.c_str());
    file.SetString("A", "k", "v");
    TraceCapture capture;
    EXPECT_FALSE(file.Save());
    EXPECT_TRUE(file.bModified);
    EXPECT_TRUE(capture.Contains("LDatFileNativeFile::Save LWriteFile FAILED to open, returning"));
}

// A save that runs out of room (here the file-size limit, as a full disk would) reports it,
// keeps the file marked modified and leaves the previous file whole, with nothing beside it.
TEST(DatFile, ASaveThatRunsOutOfRoomKeepsThePreviousFile)
{
    std::string folder = MakeScratchFolder("dat");
    std::string path = folder + "/full.dat";
    const std::string before = "[Old]\r\nkept=yes\r\n\r\n";
    WriteWholeFile(path, before);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    // The limit and the ignored signal stay in the child; a lowered hard limit could not be raised
    // again by an ordinary process.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error that
        // Save can report.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(10);
        LDatFileNativeFile file(path.c_str());
        // About 9200 bytes in all, well past the 4096 allowed.
        for (int i = 0; i < 300; i++)
            file.SetString("Keys", ("key" + std::to_string(i)).c_str(), "a value of some length");
        int faults = 0;
        if (file.Save())
            faults |= 1;
        if (!file.bModified)
            faults |= 2;
        // _exit skips the exit handlers and stream flushing inherited from the test run.
        _exit(faults);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported success, 2: no longer modified, 10: no limit";
    EXPECT_EQ(ReadWholeFile(path), before);
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(dir);
    }
    EXPECT_EQ(names, std::vector<std::string>{"full.dat"});

    // Without the limit the same save replaces the file and keeps its permissions.
    LDatFileNativeFile file(path.c_str());
    // The old section vanishes: Save writes what this object holds and does not merge it with the
    // file.
    file.SetString("New", "k", "v");
    EXPECT_TRUE(file.Save());
    EXPECT_EQ(ReadWholeFile(path), "[New]\r\nk=v\r\n\r\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(DatFile, TheRegistrySavesOnlyChangedFilesWhenDestroyed)
{
    std::string folder = MakeScratchFolder("dat");
    std::string changed = folder + "/changed.dat";
    std::string untouched = folder + "/untouched.dat";
    {
        LDatFileNativeSystem registry;
        LDatFileNativeFile& file = registry.GetFile(changed.c_str());
        EXPECT_EQ(&registry.GetFile(changed.c_str()), &file);
        file.SetString("S", "key", "value");
        // Asking for a file without changing it must not create it on disk.
        registry.GetFile(untouched.c_str());
        EXPECT_FALSE(PathExists(changed));
    }
    EXPECT_EQ(ReadWholeFile(changed), "[S]\r\nkey=value\r\n\r\n");
    EXPECT_FALSE(PathExists(untouched));
}

} // namespace
