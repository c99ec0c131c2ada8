// A child fed on its standard input: both outputs collected while it reads, its exit status, a
// program that cannot start, and a child ended before its input was complete.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "kitbase/unix/lpipetochild.h"
#include "support/scratchfiles.h"

TEST(PipeToChild, AChildThatTalksWhileItReadsNeverBlocksEitherSide)
{
    // The child echoes every byte to both outputs as it reads them: far more than a pipe holds,
    // so a writer that did not collect meanwhile would wait for ever.
    const char* const argv[] = {"/bin/sh", "-c", "tee /dev/stderr; echo done >&2; exit 3", nullptr};
    LPipeToChild child;
    int error = -1;
    ASSERT_TRUE(child.Start(argv, error));
    EXPECT_EQ(error, 0);
    std::string sent;
    for (int i = 0; i < 4096; i++)
        sent += std::to_string(i) + " some words to fill the pipe quickly\n";
    ASSERT_TRUE(child.Write(sent.data(), sent.size()));
    EXPECT_EQ(child.Finish(), 3);
    EXPECT_EQ(child.Output(), sent);
    EXPECT_EQ(child.ErrorOutput(), sent + "done\n");
    EXPECT_FALSE(child.IsRunning());
}

TEST(PipeToChild, ArgumentsReachTheProgramAsTheyAre)
{
    const std::string marker = ScratchPath("pipe-to-child-marker");
    const std::string tricky = "\"; touch " + marker + "; \"$(id)`id`";
    const char* const argv[] = {"printf", "%s|", tricky.c_str(), "two words", nullptr};
    LPipeToChild child;
    int error = 0;
    ASSERT_TRUE(child.Start(argv, error));
    EXPECT_EQ(child.Finish(), 0);
    EXPECT_EQ(child.Output(), tricky + "|two words|");
    EXPECT_FALSE(PathExists(marker));
}

TEST(PipeToChild, AProgramThatIsNotThereIsReportedAtTheStart)
{
    const char* const argv[] = {"no-such-program-kelvaro", nullptr};
    LPipeToChild child;
    int error = 0;
    EXPECT_FALSE(child.Start(argv, error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(child.IsRunning());
    EXPECT_EQ(child.Finish(), -1);
}

TEST(PipeToChild, AKilledChildNeverSeesTheEndOfItsInput)
{
    // The child writes its file only once its input has ended.
    const std::string out = ScratchPath("pipe-to-child-killed");
    const std::string script = "cat > '" + out + ".part' && mv '" + out + ".part' '" + out + "'";
    const char* const argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    LPipeToChild child;
    int error = 0;
    ASSERT_TRUE(child.Start(argv, error));
    ASSERT_TRUE(child.Write("half a message", 14));
    child.Kill();
    EXPECT_FALSE(child.IsRunning());
    EXPECT_FALSE(child.InputOpen());
    EXPECT_FALSE(PathExists(out));
    EXPECT_FALSE(child.Write("more", 4));

    // A child that stopped reading makes the write fail instead of ending the program.
    const char* const early[] = {"/bin/sh", "-c", "exec 0<&-; sleep 0.2; exit 4", nullptr};
    LPipeToChild closer;
    ASSERT_TRUE(closer.Start(early, error));
    std::string big(1 << 20, 'x');
    EXPECT_FALSE(closer.Write(big.data(), big.size()));
    EXPECT_EQ(closer.Finish(), 4);
}

TEST(PipeToChild, AWriteToAChildThatDoesNotReadEndsOnAStopRequest)
{
    const char* const argv[] = {"/bin/sh", "-c", "sleep 30", nullptr};
    LPipeToChild child;
    int error = 0;
    ASSERT_TRUE(child.Start(argv, error));
    int asked = 0;
    child.stopRequested = [&] { return ++asked >= 3; };
    std::string big(1 << 20, 'x');
    EXPECT_FALSE(child.Write(big.data(), big.size()));
    EXPECT_TRUE(child.Stopped());
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(child.InputOpen());

    // The same while it works on after its input ended.
    asked = 0;
    EXPECT_EQ(child.Finish(), -1);
    EXPECT_TRUE(child.Stopped());
    EXPECT_EQ(asked, 3);
    EXPECT_FALSE(child.IsRunning());
}
