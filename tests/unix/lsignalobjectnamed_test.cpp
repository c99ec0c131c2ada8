#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "kitbase/gen/lfile.h"
#include "kitbase/unix/lsignalobjectnamed.h"
#include "support/forkedchild.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"

TEST(NamedSignal, AWaitWithNoSignallerIsFalseAfterItsTimeOut)
{
    LSignalObjectNamedWaiter waiter("KelvaroTestNamedAlone");
    ASSERT_GE(waiter.socketListen, 0);
    EXPECT_FALSE(waiter.WaitSignal(200));
    EXPECT_EQ(waiter.connection, -1);
}

TEST(NamedSignal, ASignallerOfThisUserWakesTheWaiterWithOneByte)
{
    LSignalObjectNamedWaiter waiter("KelvaroTestNamedPair");
    std::thread signaller([] { LSignalObjectNamedSignaller("KelvaroTestNamedPair").Signal(); });
    EXPECT_TRUE(waiter.WaitSignal(20000));
    signaller.join();
    char byte = 0;
    EXPECT_EQ(read(waiter.connection, &byte, 1), 1);
    EXPECT_EQ(byte, 1);
}

TEST(NamedSignal, TheSocketIsTheUsersAloneInAPrivateFolderAndGoesWithTheWaiter)
{
    std::string path;
    {
        LSignalObjectNamedWaiter waiter("KelvaroTestNamedModes");
        path = waiter.address.sun_path;
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(PathMode(path) & 0777, 0600u);
        char folder[LSTR];
        LFile::_GetFolderFromPath(folder, path.c_str());
        EXPECT_EQ(PathMode(folder) & 0777, 0700u);
    }
    EXPECT_FALSE(PathExists(path));
}

TEST(NamedSignal, ASignalWithNoWaiterIsAnErrorLine)
{
    TraceCapture trace;
    LSignalObjectNamedSignaller("KelvaroTestNamedNobody").Signal();
    ASSERT_EQ(trace.ErrorLines().size(), 1u);
    EXPECT_THAT(trace.ErrorLines()[0], testing::HasSubstr("LSignalObjectNamedSignaller::Signal connect failed: "));
}

TEST(NamedSignal, APeerOfAnotherUserIsRefusedBeforeItsByteIsRead)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a signaller as another user";
    LSignalObjectNamedWaiter waiter("KelvaroTestNamedPeer");
    std::string path = waiter.address.sun_path;
    char folder[LSTR];
    LFile::_GetFolderFromPath(folder, path.c_str());
    // Test only: let the other user reach the socket, so that the peer check is what stops it.
    ASSERT_EQ(chmod(folder, 0711), 0);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    std::string file = path.substr(strlen(folder) + 1);

    TraceCapture trace;
    bool woke = true;
    std::thread waiting([&] { woke = waiter.WaitSignal(3000); });
    int status = ConnectAsAnotherUser(folder, file);
    waiting.join();
    chmod(folder, 0700);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(woke);
    EXPECT_EQ(waiter.connection, -1);
    EXPECT_TRUE(trace.Contains("peer refused: uid 65534"));
}
