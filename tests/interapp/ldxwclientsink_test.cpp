// The call-recording client against a DXW server of the tests' own (fakedxwserver.py): what
// goes over the wire, the replies it meets, the rotation over the servers, and the GSM stream
// read back by untoast and sox.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kitbase/interapp/ldxwclientsink.h"
#include "support/fakedxwserver.h"
#include "support/gsmpeer.h"
#include "support/logcapture.h"
#include "support/refusedport.h"
#include "support/scopedoverride.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"
#include "support/waithelpers.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

namespace {

const char* const kCannotConnect = "No se puede conectar a la grabadora DXW @ ";

LDXWClientSinkBase* Base(const LSoundSink& sink)
{
    return dynamic_cast<LDXWClientSinkBase*>(sink.get());
}

bool Finished(const LSoundSink& sink)
{
    return Eventually([&] { return Base(sink)->IsFinished(); }, 60);
}

// count samples of a sine at hz and the given amplitude (of full scale), from sample first on,
// as the engine hands them over (16 bits shifted left by 4).
std::vector<sample_t> Sine(size_t count, double hz, double amplitude, size_t first = 0)
{
    std::vector<sample_t> samples(count);
    for (size_t i = 0; i < count; i++)
        samples[i] = sample_t(std::lround(amplitude * 32767 * std::sin(2 * M_PI * hz * double(first + i) / 8000))) *
                     16;
    return samples;
}

void WriteAll(LSoundSink& sink, const std::vector<sample_t>& samples)
{
    for (size_t done = 0; done < samples.size();) {
        size_t n = std::min<size_t>(samples.size() - done, LS_MAXAUDBUF);
        sink.Write(samples.data() + done, samplecount_t(n));
        done += n;
    }
}

// Our own encoding of the samples, frame by frame, as the server should have kept it.
std::string ExpectedStream(const std::vector<sample_t>& samples)
{
    LGSMEncoder encoder;
    std::string stream;
    for (size_t i = 0; i + LGSM_FRAMESAMPLES <= samples.size(); i += LGSM_FRAMESAMPLES) {
        LGSMFrame frame;
        encoder.EncodeFrame(samples.data() + i, frame);
        unsigned char packed[LGSM_FRAMEBYTES];
        frame.EncodeNormal(packed);
        stream.append(reinterpret_cast<const char*>(packed), sizeof packed);
    }
    return stream;
}

// The servers are tried from the rotation's index on, each once, and each failure is a log
// line; the next sink starts after the first one's first server.
TEST(DXWClientSink, TriesTheServersFromTheRotationsIndexAndLogsEachFailure)
{
    RefusedPort a, b, c;
    ASSERT_TRUE(a.port && b.port && c.port);
    const std::string servers = a.Server() + ", " + b.Server() + ",  " + c.Server() + " ";
    ScopedOverride<unsigned> rotation(DXWServerRotation, 1);
    LogCapture log;
    {
        LSoundSink sink = LOpenDXWClientRecordSink(servers.c_str(), "1234", "2024-03-07 142509");
        EXPECT_FALSE(sink.Error());
        EXPECT_EQ(sink.GetSampleRate(), 8000);
        EXPECT_EQ(sink.GetChannels(), 1);
        ASSERT_TRUE(Finished(sink));
    }
    EXPECT_THAT(log.ErrorMessages(),
                ElementsAre(kCannotConnect + b.Server(), kCannotConnect + c.Server(), kCannotConnect + a.Server()));
    EXPECT_EQ(DXWServerRotation, 2u);

    // The next recording starts with c.
    LogCapture next;
    {
        LSoundSink sink = LOpenDXWClientRecordSink(servers.c_str(), "1234", "2024-03-07 142510");
        ASSERT_TRUE(Finished(sink));
    }
    EXPECT_THAT(next.ErrorMessages(),
                ElementsAre(kCannotConnect + c.Server(), kCannotConnect + a.Server(), kCannotConnect + b.Server()));
    EXPECT_EQ(DXWServerRotation, 0u);

    // A counter left by a longer list still lands on a server of this one.
    DXWServerRotation = 7;
    LogCapture shorter;
    {
        LSoundSink sink = LOpenDXWClientRecordSink((a.Server() + "," + b.Server()).c_str(), "1234", "n");
        ASSERT_TRUE(Finished(sink));
    }
    EXPECT_THAT(shorter.ErrorMessages(), ElementsAre(kCannotConnect + b.Server(), kCannotConnect + a.Server()));

    // Empty entries (a list stored with a comma at its end, or two in a row) name no server.
    DXWServerRotation = 0;
    LogCapture empties;
    {
        LSoundSink sink = LOpenDXWClientRecordSink((a.Server() + ", ," + b.Server() + ",").c_str(), "1234", "n");
        ASSERT_TRUE(Finished(sink));
    }
    EXPECT_THAT(empties.ErrorMessages(), ElementsAre(kCannotConnect + a.Server(), kCannotConnect + b.Server()));
}

TEST(DXWClientSink, DialsTheItemsPortOrTheDefault4080)
{
    // Held, so that nothing answers on them during the test.
    RefusedPort p5000("127.0.0.9", 5000), p4080("127.0.0.9", 4080);
    struct Case {
        const char* server;
        const char* dialled;
    };
    for (const Case& c : {Case{"127.0.0.9:5000", "trying 127.0.0.9:5000"}, Case{"127.0.0.9", "trying 127.0.0.9:4080"}}) {
        SCOPED_TRACE(c.server);
        TraceCapture trace;
        LogCapture log;
        {
            LSoundSink sink = LOpenDXWClientRecordSink(c.server, "1234", "n");
            ASSERT_TRUE(Finished(sink));
        }
        EXPECT_TRUE(trace.Contains(c.dialled)) << trace.Text();
        EXPECT_THAT(log.ErrorMessages(), ElementsAre(std::string(kCannotConnect) + c.server));
    }
}

TEST(DXWClientSink, AnEmptyServerListEndsTheClientWithATraceLineOnly)
{
    TraceCapture trace;
    LogCapture log;
    {
        LSoundSink sink = LOpenDXWClientRecordSink("", "1234", "n");
        ASSERT_TRUE(Finished(sink));
        // Nothing takes what comes now.
        std::vector<sample_t> samples = Sine(800, 1000, 0.5);
        WriteAll(sink, samples);
        EXPECT_EQ(Base(sink)->GetBytesDropped(), 0u);
    }
    EXPECT_THAT(trace.ErrorLines(), ElementsAre(HasSubstr("LDXWClientSinkBase::_ThreadFunction nServers == 0")));
    EXPECT_THAT(log.Lines(), IsEmpty());
}

// The login carries the code in a 64-byte field (at most 63 bytes and a NUL), the name block at
// most 255 bytes of the name; the code is never traced.
TEST(DXWClientSink, LoginAndNameBlocksAreCutToTheirFields)
{
    struct Case {
        std::string code;
        std::string name;
    };
    const std::string longCode = "code-" + std::string(60, 'k') + "-tail"; // 70 bytes
    const std::string longName(300, 'n');
    for (const Case& c : {Case{"k7391-secret", "2024-03-07 142509"}, Case{longCode, longName}}) {
        SCOPED_TRACE(c.code.size());
        FakeDXWServer server;
        ASSERT_TRUE(server.Listening()) << server.Why();
        TraceCapture trace;
        LogCapture log;
        {
            LSoundSink sink = LOpenDXWClientRecordSink(server.Server().c_str(), c.code.c_str(), c.name.c_str());
            ASSERT_TRUE(Eventually([&] { return !server.Name(1).empty(); }));
        }
        ASSERT_TRUE(server.WaitForClosed(1));
        std::string login = server.Login(1);
        ASSERT_EQ(login.size(), 66u);
        const size_t kept = std::min<size_t>(c.code.size(), 63);
        EXPECT_EQ(login.substr(0, 2), std::string("\x1b\x00", 2));
        EXPECT_EQ(login.substr(2, kept), c.code.substr(0, kept));
        EXPECT_EQ(login.substr(2 + kept), std::string(64 - kept, '\0'));
        const size_t n = std::min<size_t>(c.name.size(), 255);
        EXPECT_EQ(server.Name(1), std::string("\xff", 1) + char(n) + c.name.substr(0, n));
        EXPECT_THAT(log.Lines(), IsEmpty());
        EXPECT_THAT(trace.Text(), Not(HasSubstr(c.code.substr(0, 12))));
    }
}

TEST(DXWClientSink, EachReplyLeadsOnOrEndsWithItsLogLine)
{
    struct Case {
        const char* reply;
        const char* logged;     // null: accepted, the name block follows
        const char* traceError; // null: none
    };
    const Case cases[] = {
        {"3c00", nullptr, nullptr},
        {"3c03", "La grabadora DXW no aceptó su código de acceso.", nullptr},
        {"3d00", "La respuesta de DXW es inválida o está dañada",
         "LDXWClientSinkBase::ThreadFunction rpl.uMagic != LDXW_REPLY_MAGIC"},
        {"3c07", "La respuesta de DXW es inválida o está dañada", "LDXWClientSinkBase::ThreadFunction rpl.uCode=7"},
        {"3c", "DXW no respondió", nullptr},
        {"silent", "DXW no respondió", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        FakeDXWServerOptions options;
        options.reply = c.reply;
        FakeDXWServer server(options);
        ASSERT_TRUE(server.Listening()) << server.Why();
        TraceCapture trace;
        LogCapture log;
        LSoundSink sink = LOpenDXWClientRecordSink(server.Server().c_str(), "1234", "2024-03-07 142509");
        if (!c.logged) {
            ASSERT_TRUE(Eventually([&] { return !server.Name(1).empty(); }));
            EXPECT_FALSE(Base(sink)->IsFinished());
            sink.Close();
            EXPECT_THAT(log.Lines(), IsEmpty());
            continue;
        }
        ASSERT_TRUE(Finished(sink));
        EXPECT_THAT(log.ErrorMessages(), ElementsAre(c.logged));
        EXPECT_EQ(server.Name(1), "");
        if (c.traceError) {
            EXPECT_TRUE(trace.Contains(c.traceError));
        }
        // From the end on, writes are discarded.
        const int64_t before = sink.GetSamplesWritten();
        std::vector<sample_t> samples = Sine(800, 1000, 0.5);
        WriteAll(sink, samples);
        EXPECT_EQ(sink.GetSamplesWritten(), before);
    }
}

// A stop while the client waits ends it without a log line.
TEST(DXWClientSink, ARecordingEndedWhileTheServerIsSilentLogsNothing)
{
    FakeDXWServerOptions options;
    options.reply = "silent";
    FakeDXWServer server(options);
    ASSERT_TRUE(server.Listening()) << server.Why();
    LogCapture log;
    {
        LSoundSink sink = LOpenDXWClientRecordSink(server.Server().c_str(), "1234", "n");
        ASSERT_TRUE(Eventually([&] { return server.Login(1).size() == 66; }));
    }
    EXPECT_TRUE(server.WaitForClosed(1));
    EXPECT_THAT(log.Lines(), IsEmpty());
}

// Frames go out 640 bytes (160 samples) at a time; a rest shorter than that is never sent.
TEST(DXWClientSink, SendsWholeFramesOnly)
{
    struct Case {
        std::vector<size_t> writes; // samples per write
        int frames;
    };
    for (const Case& c : {Case{{250}, 1}, Case{{250, 70}, 2}, Case{{159}, 0}, Case{{1, 1, 158, 800}, 6}}) {
        SCOPED_TRACE(c.frames);
        FakeDXWServer server;
        ASSERT_TRUE(server.Listening()) << server.Why();
        std::vector<sample_t> all;
        {
            LSoundSink sink = LOpenDXWClientRecordSink(server.Server().c_str(), "1234", "n");
            ASSERT_TRUE(Eventually([&] { return !server.Name(1).empty(); }));
            for (size_t n : c.writes) {
                std::vector<sample_t> samples = Sine(n, 1000, 0.5, all.size());
                sink.Write(samples.data(), samplecount_t(n));
                all.insert(all.end(), samples.begin(), samples.end());
            }
        }
        ASSERT_TRUE(server.WaitForClosed(1));
        EXPECT_EQ(server.Frames(1), c.frames);
        EXPECT_EQ(server.BadFrames(1), 0);
        EXPECT_EQ(ReadWholeFile(server.StreamPath(1)), ExpectedStream(all));
    }
}

// The engine's writes wake the sink's thread only while it waits for a frame: pieces smaller
// than a frame, each written once the thread has sent all there was and waits again, still go
// out as soon as they make a frame, long before the sink's end (the thread's wait lasts a
// minute).
TEST(DXWClientSink, PiecesWrittenWhileTheThreadWaitsGoOutAsSoonAsTheyMakeAFrame)
{
    FakeDXWServer server;
    ASSERT_TRUE(server.Listening()) << server.Why();
    std::vector<sample_t> all;
    {
        LSoundSink sink = LOpenDXWClientRecordSink(server.Server().c_str(), "1234", "n");
        ASSERT_TRUE(Eventually([&] { return !server.Name(1).empty(); }));
        // Samples per piece: a frame in three pieces, two frames in three, one in 160 ones.
        const std::vector<std::vector<size_t>> rounds = {{70, 50, 40}, {100, 150, 70}, std::vector<size_t>(160, 1)};
        for (int repeat = 0; repeat < 4; repeat++) {
            for (const std::vector<size_t>& pieces : rounds) {
                for (size_t n : pieces) {
                    std::vector<sample_t> samples = Sine(n, 1000, 0.5, all.size());
                    sink.Write(samples.data(), samplecount_t(n));
                    all.insert(all.end(), samples.begin(), samples.end());
                    // Time for the thread to find too little and wait.
                    if (pieces.size() <= 3)
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                const size_t bytes = all.size() / LGSM_FRAMESAMPLES * LGSM_FRAMEBYTES;
                ASSERT_TRUE(Eventually([&] { return ReadWholeFile(server.StreamPath(1)).size() == bytes; }, 10))
                    << all.size() << " samples written";
            }
        }
    }
    ASSERT_TRUE(server.WaitForClosed(1));
    EXPECT_EQ(server.BadFrames(1), 0);
    EXPECT_EQ(ReadWholeFile(server.StreamPath(1)), ExpectedStream(all));
}

// While the server keeps the client waiting, the ring takes 256,000 bytes; what does not fit
// is dropped in whole samples and counted, the engine's writes never wait, and what was kept
// goes out intact once the server answers.
TEST(DXWClientSink, AFullRingDropsTheExcessAndKeepsWhatItHolds)
{
    FakeDXWServerOptions options;
    options.replyWhenTold = true;
    FakeDXWServer server(options);
    ASSERT_TRUE(server.Listening()) << server.Why();
    TraceCapture trace;
    std::vector<sample_t> samples = Sine(72000 + 3, 1000, 0.5); // 9 s, beyond the ring's 8
    uint64_t dropped = 0;
    {
        LSoundSink sink = LOpenDXWClientRecordSink(server.Server().c_str(), "1234", "n");
        ASSERT_TRUE(Eventually([&] { return server.Login(1).size() == 66; }));
        WriteAll(sink, samples);
        dropped = Base(sink)->GetBytesDropped();
        server.Answer();
        // Everything kept is sent: 400 frames.
        ASSERT_TRUE(Eventually([&] { return ReadWholeFile(server.StreamPath(1)).size() == 400 * 33; }));
    }
    ASSERT_TRUE(server.WaitForClosed(1));
    EXPECT_EQ(dropped, samples.size() * 4 - 256000);
    EXPECT_EQ(trace.Count("the ring is full"), 1);
    EXPECT_TRUE(trace.Contains("found the ring full and were dropped"));
    EXPECT_EQ(server.Frames(1), 400);
    samples.resize(256000 / 4);
    EXPECT_EQ(ReadWholeFile(server.StreamPath(1)), ExpectedStream(samples));
}

// What the server keeps is a GSM stream the reference decoder reads back as the tone written.
TEST(DXWClientSink, TheServersStreamDecodesWithUntoastToTheToneWritten)
{
    FakeDXWServer server;
    ASSERT_TRUE(server.Listening()) << server.Why();
    {
        LSoundSink sink = LOpenDXWClientRecordSink(server.Server().c_str(), "1234", "n");
        // Two seconds in 20 ms pieces, as the engine writes.
        for (size_t first = 0; first < 16000; first += 160) {
            std::vector<sample_t> piece = Sine(160, 1000, 0.5, first);
            sink.Write(piece.data(), 160);
        }
        ASSERT_TRUE(Eventually([&] { return ReadWholeFile(server.StreamPath(1)).size() == 100 * 33; }));
    }
    ASSERT_TRUE(server.WaitForClosed(1));
    EXPECT_EQ(server.Frames(1), 100);
    const std::string linear = UntoastToLinear(server.StreamPath(1));
    ASSERT_FALSE(linear.empty());
    SoxStat stat;
    ASSERT_TRUE(SoxStatOfLinear(linear, 0.1, stat));
    EXPECT_NEAR(stat.seconds, 1.9, 0.01);
    EXPECT_NEAR(stat.roughFrequency, 1000, 50);
    // A sine of half scale: RMS 0.354; GSM keeps the level within a decibel or so.
    EXPECT_NEAR(stat.rms, 0.5 / std::sqrt(2.0), 0.05);
}

} // namespace
