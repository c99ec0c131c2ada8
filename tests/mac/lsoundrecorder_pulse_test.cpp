// The recorder over a real sound server that the test starts: a sine source stands for the
// microphone, and the recording is read back from its WAV file by libsndfile.

#include <gtest/gtest.h>

#include <optional>

#include <cmath>
#include <cstring>
#include <vector>

#include "kitbase/mac/lsoundrecorder.h"
#include "kitbase/snd/lwavefile.h"
#include "platform/corefoundation/runloop.h"
#include "support/audiofiles.h"
#include "support/pulsedaemon.h"
#include "support/nullaudio.h"
#include "support/scratchfiles.h"
#include "support/waithelpers.h"

TEST(RecorderPulse, RecordsASineSourceIntoAWaveFileOfItsFrequency)
{
    ASSERT_TRUE(cf::RunLoop::Prepare());
    PulseDaemon daemon;
    if (!daemon.Start({"module-null-sink sink_name=speakers",
                       "module-sine-source source_name=sine rate=44100 frequency=440"}))
        GTEST_SKIP() << "pulseaudio cannot start here: " << daemon.Why();
    std::optional<ScopedAudioSystem> sound;
    sound.emplace(ca::MakePulseAudioHardware(), ca::MakePulseAudioInputUnitComponent());

    // The sine source among the input devices (the null sink's monitor is not one).
    LSoundRecordDeviceList list;
    LSoundRecordDevice::GetSoundRecordDeviceList(list);
    std::string name;
    for (const LSoundRecordDeviceListItem* i = list.pHead; i; i = LSoundRecordDeviceList::NextOf(i))
        if (strcasestr(i->szName, "sine"))
            name = i->szName;
    ASSERT_FALSE(name.empty());

    std::string path = ScratchPath("sine.wav");
    {
        LSoundRecorderTemplate<LSoundRecLLCA> rec;
        rec.recorder.SetDevice(LSoundRecordDevice(name.c_str(), 0));
        LSoundSink sink = LWaveFile::OpenSinkPCM(path.c_str(), 44100, 2, 16, 0);
        ASSERT_FALSE(sink.Error());
        ASSERT_TRUE(rec.Start(sink, LSoundTime(0), LdB<signed char>(-15), LSoundTime(216000000),
                              LSOUNDRECORDER_START_RECORD));
        sink.Close();
        // About a second and a half of sound.
        EXPECT_TRUE(Eventually([&] { return rec.GetBuffersHandled() >= 15; }, 60));
        rec.Stop();
    }
    sound.reset();

    PcmAudio audio;
    ASSERT_TRUE(ReadPcmWav(path, audio));
    EXPECT_EQ(audio.rate, 44100);
    ASSERT_EQ(audio.channels, 2);
    const int64_t frames = (int64_t)audio.Frames();
    ASSERT_GE(frames, 44100);
    const std::vector<short>& pcm = audio.samples;

    // Over the last second: upward zero crossings count the frequency; a mono source is on both
    // channels alike.
    int64_t from = frames - 44100;
    int crossings = 0;
    double squares = 0;
    for (int64_t i = from + 1; i < frames; i++) {
        if (pcm[2 * (i - 1)] < 0 && pcm[2 * i] >= 0)
            crossings++;
        squares += (double)pcm[2 * i] * pcm[2 * i];
        ASSERT_EQ(pcm[2 * i], pcm[2 * i + 1]) << i;
    }
    EXPECT_NEAR(crossings, 440, 3);
    EXPECT_GT(std::sqrt(squares / 44100), 1000.0);
}
