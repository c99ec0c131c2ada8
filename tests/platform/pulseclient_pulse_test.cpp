// The sound-server steps the audio hardware and the driver's system side share: the defaults as a
// new connection is told them, over a real server that the test starts, one that never answers,
// and none at all.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "coreaudio/pulseclient.h"
#include "support/framepeer.h"
#include "support/pulsedaemon.h"
#include "support/scopedenv.h"
#include "support/scratchfiles.h"

namespace {

TEST(PulseClient, IsPipeWireReadsTheServersName)
{
    const struct {
        const char* name;
        bool pipeWire;
    } cases[] = {
        {"PulseAudio (on PipeWire 0.3.65)", true},
        {"PulseAudio (on PipeWire 1.2.7)", true},
        {"pulseaudio", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto& c : cases) {
        pa_server_info info{};
        info.server_name = c.name;
        EXPECT_EQ(ca::pulse::IsPipeWire(&info), c.pipeWire) << (c.name ? c.name : "(none)");
    }
    EXPECT_FALSE(ca::pulse::IsPipeWire(nullptr));
}

TEST(PulseClient, FreshServerDefaultsTellTheDefaultsAsTheyAreNow)
{
    PulseDaemon daemon;
    if (!daemon.Start({"module-null-sink sink_name=speakers", "module-null-sink sink_name=headphones",
                       "module-null-source source_name=mic", "module-null-source source_name=line"}))
        GTEST_SKIP() << "pulseaudio cannot start here: " << daemon.Why();
    // Each change is made by another program; the next question is asked on a new connection.
    const struct {
        const char* sink;
        const char* source;
    } steps[] = {{"speakers", "mic"}, {"headphones", "mic"}, {"headphones", "line"}, {"speakers", "line"}};
    for (const auto& step : steps) {
        std::string out;
        ASSERT_TRUE(daemon.Run({"pactl", "set-default-sink", step.sink}, out));
        ASSERT_TRUE(daemon.Run({"pactl", "set-default-source", step.source}, out));
        std::string sink = "unchanged", source = "unchanged";
        ASSERT_TRUE(ca::pulse::FreshServerDefaults("test", sink, source));
        EXPECT_EQ(sink, step.sink);
        EXPECT_EQ(source, step.source);
    }
}

TEST(PulseClient, FreshServerDefaultsGiveUpOnAServerThatNeverAnswers)
{
    // A socket that takes the connection and says nothing.
    const std::string folder = MakeScratchFolder("silent");
    FramePeer silent(folder + "/native");
    ASSERT_TRUE(silent.Listening());

    const struct {
        const char* what;
        std::string server;
    } servers[] = {{"silent", "unix:" + silent.Path()}, {"none", "unix:" + folder + "/nobody"}};
    for (const auto& s : servers) {
        ScopedEnv server("PULSE_SERVER", s.server);
        std::string sink = "unchanged", source = "unchanged";
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(ca::pulse::FreshServerDefaults("test", sink, source, 300)) << s.what;
        // Well within the test's own time limit: the caller is never held for ever.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << s.what;
        EXPECT_EQ(sink, "unchanged") << s.what;
        EXPECT_EQ(source, "unchanged") << s.what;
    }
}

// A connection to a server that takes it and says nothing, and a question to a server that
// stopped answering after the connection was made: each gives up after the bound, says the server
// does not answer, and leaves the caller free (the loop's lock is the caller's again).
TEST(PulseClient, ConnectAndWaitGiveUpOnAServerThatDoesNotAnswer)
{
    const std::string folder = MakeScratchFolder("unanswered");
    FramePeer silent(folder + "/native");
    ASSERT_TRUE(silent.Listening());
    PulseDaemon daemon;
    const bool haveDaemon = daemon.Start({"module-null-sink sink_name=speakers"});

    pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
    ASSERT_TRUE(loop);
    ASSERT_EQ(pa_threaded_mainloop_start(loop), 0);
    {
        // Connecting to the socket that never answers.
        ScopedEnv server("PULSE_SERVER", "unix:" + silent.Path());
        pa_context* context = nullptr;
        const uint64_t before = ca::pulse::TimesUnanswered();
        {
            ca::pulse::Locked lock(loop);
            EXPECT_FALSE(ca::pulse::Connect(loop, context, "test"));
        }
        EXPECT_EQ(context, nullptr);
        EXPECT_EQ(ca::pulse::TimesUnanswered(), before + 1);
        EXPECT_TRUE(silent.Connected()) << "the connection was made, and never answered";
    }
    if (haveDaemon) {
        // A question to a server that stopped after the connection was made.
        pa_context* context = nullptr;
        {
            ca::pulse::Locked lock(loop);
            ASSERT_TRUE(ca::pulse::Connect(loop, context, "test"));
        }
        daemon.Freeze();
        const uint64_t before = ca::pulse::TimesUnanswered();
        bool answered = true;
        {
            ca::pulse::Locked lock(loop);
            answered = ca::pulse::Wait(loop, context,
                                       pa_context_get_server_info(
                                           context,
                                           [](pa_context*, const pa_server_info*, void* l) {
                                               pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(l), 0);
                                           },
                                           loop));
            EXPECT_FALSE(PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) << "the connection is given up";
            ca::pulse::DropContext(context);
        }
        daemon.Thaw();
        EXPECT_FALSE(answered);
        EXPECT_EQ(ca::pulse::TimesUnanswered(), before + 1);
        // The server that answers again is connected to as before, and no longer counted.
        {
            ca::pulse::Locked lock(loop);
            EXPECT_TRUE(ca::pulse::Connect(loop, context, "test"));
            ca::pulse::DropContext(context);
        }
        EXPECT_EQ(ca::pulse::TimesUnanswered(), before + 1);
    }
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
    if (!haveDaemon)
        GTEST_SKIP() << "the stopped server's case needs pulseaudio: " << daemon.Why();
}

} // namespace
