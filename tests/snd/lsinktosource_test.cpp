// The bridge between a writing and a reading thread: blocking on either side only while the
// other is attached, and letting go when it detaches.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kitbase/snd/lsinktosource.h"
#include "support/tracecapture.h"
#include "support/waithelpers.h"

namespace {

// Stereo frames numbered from start: left n, right -n.
std::vector<sample_t> Frames(int64_t start, int64_t count)
{
    // Left and right differ in sign, so swapped or shifted channels show up in a comparison.
    std::vector<sample_t> v;
    for (int64_t i = start; i < start + count; i++) {
        v.push_back(sample_t(i));
        v.push_back(sample_t(-i));
    }
    return v;
}

// Both ends are built on this one counted base, so they share its ring and see whether the other
// side is attached.
struct Bridge {
    LCountedPtr<LSinkToSourceBase> base{new LSinkToSourceBase(44100, 2, 0x7FFF0)};
};

} // namespace

TEST(SinkToSource, ReadWaitsForTheWriterAndEndsInSilenceWhenItDetaches)
{
    Bridge b;
    // A plain pointer, so the test can choose the moment the writer detaches by deleting it.
    auto* sink = new LSinkToSourceSink(b.base);
    LSoundSource source(new LSinkToSourceSource(b.base));
    EXPECT_TRUE(source.IsStreaming());

    // The nonzero fill tells silence that Read wrote from samples it never reached.
    std::vector<sample_t> got(200 * 2, 0x1234);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        source.Read(got.data(), 200);
        done = true;
    });
    std::vector<sample_t> first = Frames(0, 50);
    sink->Write(first.data(), 50);
    // Still waiting for the other 150 frames while the writer is attached.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    std::vector<sample_t> second = Frames(50, 30);
    sink->Write(second.data(), 30);
    // This has to come before the join: the reader still lacks 120 frames, and it is the detaching
    // that ends its wait.
    delete sink;
    reader.join();

    std::vector<sample_t> expected = Frames(0, 80);
    // The 80 frames written come first, then 120 frames of zeros.
    expected.resize(200 * 2, 0);
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(source.IsStreaming());
}

TEST(SinkToSource, AWriteLargerThanTheRingCompletesAsTheReaderDrainsIt)
{
    Bridge b;
    LSoundSink sink(new LSinkToSourceSink(b.base));
    // The reader's end is attached before the first write; without one, a full ring would drop
    // frames instead of making the writer wait.
    LSoundSource source(new LSinkToSourceSource(b.base));
    // 400,000 stereo frames: 3.2 MB through a 1.2 MB ring, in the largest pieces a sink takes.
    const int64_t total = 400000;
    std::vector<sample_t> read;
    std::thread reader([&] {
        std::vector<sample_t> piece(LS_MAXAUDBUF * 2);
        // 400 reads of 1000 frames ask for exactly what is written, so the reader finishes while
        // the writer is still attached.
        for (int64_t done = 0; done < total; done += 1000) {
            source.Read(piece.data(), 1000);
            read.insert(read.end(), piece.begin(), piece.begin() + 2000);
        }
    });
    for (int64_t done = 0; done < total; done += LS_MAXAUDBUF) {
        int64_t n = std::min<int64_t>(LS_MAXAUDBUF, total - done);
        std::vector<sample_t> frames = Frames(done, n);
        sink.Write(frames.data(), n);
    }
    // The vector is filled by the reader thread without a lock, so it may be looked at only after
    // the join.
    reader.join();
    EXPECT_EQ(sink.GetSamplesWritten(), total);
    EXPECT_TRUE(read == Frames(0, total));
}

TEST(SinkToSource, AWriteIntoAFullRingWithoutReaderDropsTheRestAndReturns)
{
    Bridge b;
    LSoundSink sink(new LSinkToSourceSink(b.base));
    // 154,350 stereo frames fill the ring; 160,000 are written.
    const int64_t total = 160000;
    for (int64_t done = 0; done < total; done += LS_MAXAUDBUF) {
        int64_t n = std::min<int64_t>(LS_MAXAUDBUF, total - done);
        std::vector<sample_t> frames = Frames(done, n);
        sink.Write(frames.data(), n);
    }
    // Dropped frames count as written: the total is 160,000 although 5,650 of them found no room.
    EXPECT_EQ(sink.GetSamplesWritten(), total);

    // A reader attached now finds the first 154,350 frames.
    LSoundSource source(new LSinkToSourceSource(b.base));
    // A stereo frame takes 8 bytes, two 4-byte samples.
    EXPECT_EQ(source.GetEndSample(), LSINKTOSOURCE_BUFFERBYTES / 8);
    std::vector<sample_t> got(2 * 1000);
    source.Read(got.data(), 1000);
    // A full ring keeps the oldest frames and turns away the new ones; nothing is overwritten.
    EXPECT_EQ(got, Frames(0, 1000));
}

TEST(SinkToSource, EndIsTheFramesWaitingAndPositionIsAlwaysZero)
{
    Bridge b;
    LSoundSink sink(new LSinkToSourceSink(b.base));
    LSoundSource source(new LSinkToSourceSource(b.base));
    EXPECT_EQ(source.GetEndSample(), 0);
    std::vector<sample_t> frames = Frames(0, 100);
    sink.Write(frames.data(), 100);
    // The end grows with what is waiting in the ring, so it is not a fixed length.
    EXPECT_EQ(source.GetEndSample(), 100);
    EXPECT_EQ(source.GetPositionSample(), 0);
    EXPECT_EQ(source.GetPeak(), 0x7FFF0);
    EXPECT_EQ(source.GetSampleRate(), 44100);
    EXPECT_EQ(source.GetChannels(), 2);
}

TEST(SinkToSource, AReaderDetachingReleasesAWriterWaitingForRoom)
{
    Bridge b;
    LSoundSink sink(new LSinkToSourceSink(b.base));
    // Held as a plain pointer so that the reader can be detached while the writer is blocked.
    auto* source = new LSinkToSourceSource(b.base);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // More than the ring holds: blocks while the reader is attached.
        for (int64_t written = 0; written < 200000; written += LS_MAXAUDBUF) {
            std::vector<sample_t> frames = Frames(written, LS_MAXAUDBUF);
            sink.Write(frames.data(), LS_MAXAUDBUF);
        }
        done = true;
    });
    // Less room than one block of 8-byte frames means the write in progress or the next one can't
    // fit.
    ASSERT_TRUE(Eventually([&] { return b.base->ring.GetItemsWriteAvailable() < 8 * LS_MAXAUDBUF; }));
    // Gives the writer time to finish if it were not really blocked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    // Detaching must come before the join, since nobody drains the ring and the writer would wait
    // on.
    delete source;
    writer.join();
    EXPECT_TRUE(done.load());
}

TEST(SinkToSource, ASecondWriterEndIsTracedAndBothWork)
{
    // Has to exist before the sinks, because the message is traced while the second one is
    // constructed.
    TraceCapture capture;
    Bridge b;
    LSoundSink first(new LSinkToSourceSink(b.base));
    LSoundSink second(new LSinkToSourceSink(b.base));
    EXPECT_TRUE(capture.Contains("bSinkConnected already true - you may have called OpenSink twice"));
    LSoundSource source(new LSinkToSourceSource(b.base));
    std::vector<sample_t> a = Frames(0, 10), c = Frames(10, 10);
    // Both writes come from this thread one after the other, which fixes the order of the frames
    // in the shared ring.
    first.Write(a.data(), 10);
    second.Write(c.data(), 10);
    std::vector<sample_t> got(40);
    // All 20 frames are already waiting, so this read doesn't block even though both writers stay
    // attached.
    source.Read(got.data(), 20);
    EXPECT_EQ(got, Frames(0, 20));
}
