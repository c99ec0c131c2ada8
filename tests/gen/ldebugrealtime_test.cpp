#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kitbase/gen/ldebug.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"

namespace {

// The lines of the text (CR LF separated) that contain the marker, in file order.
std::vector<std::string> LinesWith(const std::string& text, const std::string& marker)
{
    std::vector<std::string> found;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.find(marker) != std::string::npos)
            found.push_back(line);
        start = end + 2;
    }
    return found;
}

// The message of a trace line: after the time, the marker, the thread column and the marker.
std::string Message(const std::string& line)
{
    if (line.size() < 16)
        return line;
    size_t second = line.find(line.substr(12, 2), 14);
    return second == std::string::npos ? line : line.substr(second + 2);
}

// The live view's step stops the writer on the line that holds kGateLine until the gate opens,
// so that the test can fill the queue behind it.
const char* const kGateLine = "rt-gate line";
std::atomic<bool> gGateOpen{true};
std::atomic<bool> gWriterAtGate{false};
void GatedLiveView(const char* line, bool)
{
    if (!strstr(line, kGateLine))
        return;
    gWriterAtGate = true;
    while (!gGateOpen)
        std::this_thread::yield();
}

} // namespace

TEST(RealTimeTrace, LinesReachTheFileInOrderWithoutTheThreadWritingAny)
{
    ASSERT_NE(szDebugFilePath, nullptr);
    TraceCapture capture;
    uint64_t handedOn = 1;
    std::thread audio([&] {
        LDebugRealTimeThread mark;
        uint64_t before = LDebugOutputsOnThisThread();
        for (int i = 0; i < 200; i++)
            LTRACEF("rt-order line %d", i);
        LDebug::Log("rt-order error line", true);
        handedOn = LDebugOutputsOnThisThread() - before;
    });
    audio.join();
    LDebugRealTimeFlush();

    // The thread handed no line to the file or to standard error itself: it opened no file and
    // took neither the file's lock nor standard error's.
    EXPECT_EQ(handedOn, 0u);
    std::vector<std::string> inFile = LinesWith(ReadWholeFile(szDebugFilePath), "rt-order");
    ASSERT_EQ(inFile.size(), 201u);
    for (int i = 0; i < 200; i++)
        EXPECT_EQ(Message(inFile[i]), "rt-order line " + std::to_string(i)) << inFile[i];
    EXPECT_NE(inFile[200].find("**rt-order error line"), std::string::npos) << inFile[200];
    std::vector<std::string> onStandardError = LinesWith(capture.Text(), "rt-order");
    EXPECT_EQ(onStandardError, inFile);
}

TEST(RealTimeTrace, AFullQueueDropsLinesAndTheNextLineSaysHowMany)
{
    ASSERT_NE(szDebugFilePath, nullptr);
    LDebugHooks saved = gLDebugHooks;
    gLDebugHooks.pfnLiveView = GatedLiveView;
    gGateOpen = false;
    gWriterAtGate = false;

    std::atomic<bool> queued{false};
    std::atomic<bool> drained{false};
    std::thread audio([&] {
        LDebugRealTimeThread mark;
        LDebug::Log(kGateLine, false);
        while (!gWriterAtGate)
            std::this_thread::yield();
        // The writer holds the gate line; the queue behind it takes 256 lines, the rest drop.
        for (int i = 0; i < 266; i++)
            LTRACEF("rt-full line %d", i);
        queued = true;
        while (!drained)
            std::this_thread::yield();
        LDebug::Log("rt-full after the overflow", false);
    });
    while (!queued)
        std::this_thread::yield();
    gGateOpen = true;
    LDebugRealTimeFlush();
    drained = true;
    audio.join();
    LDebugRealTimeFlush();
    gLDebugHooks = saved;

    std::string text = ReadWholeFile(szDebugFilePath);
    std::vector<std::string> lines = LinesWith(text, "rt-full");
    ASSERT_EQ(lines.size(), 257u);
    for (int i = 0; i < 256; i++)
        EXPECT_EQ(Message(lines[i]), "rt-full line " + std::to_string(i));
    EXPECT_EQ(Message(lines[256]), "rt-full after the overflow");
    std::vector<std::string> notes = LinesWith(text, "trace lines of real-time threads were dropped");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(Message(notes[0]), "LDebug 10 trace lines of real-time threads were dropped: their queue was full");
    // The note comes right before the line written after the drop.
    EXPECT_NE(text.find(notes[0] + "\r\n" + lines[256]), std::string::npos);
}

// The trace's end stops the writer while sound threads go on marking themselves: a mark that
// starts a new writer meanwhile neither takes the handle the stop joins nor clears the stop the
// old writer waits for (the stop hung when it let the writer's lock go before the join), and
// every line reaches the file once or is counted in a note of dropped lines (the queue may fill
// while no writer runs).
TEST(RealTimeTrace, AStopWhileThreadsMarkThemselvesEndsEveryWriterAndAccountsForEveryLine)
{
    ASSERT_NE(szDebugFilePath, nullptr);
    constexpr int kThreads = 4;
    constexpr int kStops = 300;
    std::atomic<bool> stopping{true};
    std::atomic<int> written{0};
    std::vector<std::thread> sound;
    for (int t = 0; t < kThreads; t++) {
        sound.emplace_back([t, &stopping, &written] {
            for (int i = 0; stopping || i == 0; i++) {
                LDebugRealTimeThread mark;
                LTRACEF("rt-stop line %d %d", t, i);
                written++;
            }
        });
    }
    for (int stops = 0; stops < kStops; stops++)
        LDebugRealTimeStop();
    stopping = false;
    for (std::thread& thread : sound)
        thread.join();
    LDebugRealTimeFlush();
    // A last line carries the count of lines dropped since the last note.
    std::thread last([] {
        LDebugRealTimeThread mark;
        LTRACEF("rt-stop end");
    });
    last.join();
    LDebugRealTimeFlush();

    const std::string text = ReadWholeFile(szDebugFilePath);
    std::vector<std::string> messages;
    for (const std::string& line : LinesWith(text, "rt-stop line"))
        messages.push_back(Message(line));
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(std::adjacent_find(messages.begin(), messages.end()), messages.end()) << "a line written twice";
    long dropped = 0;
    for (const std::string& note : LinesWith(text, "trace lines of real-time threads were dropped"))
        dropped += std::stol(Message(note).substr(strlen("LDebug ")));
    EXPECT_EQ((long)messages.size() + dropped, (long)written) << messages.size() << " in the file, " << dropped
                                                               << " dropped";
    EXPECT_EQ(LinesWith(text, "rt-stop end").size(), 1u);
}
