// What the settings sheet's WAV and MP3 dialogs show when they close is what the next recording
// is made with, in the same run of the engine (no restart in between), as ffprobe reads the
// files; and what each channel of them carries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "dialoginput.h"
#include "enginerig.h"
#include "kitbase/mac/lpropertysheet.h"
#include "kitbase/mac/lusersettings.h"
#include "lmp3encodedlg.h"
#include "lwaveencodedlg.h"
#include "lvadframe.h"
#include "lxa/mac/dlggeneral.h"
#include "lxa/mac/dlgmp3encode.h"
#include "lxa/mac/dlgwaveencode.h"
#include "mac/lwindowtestsupport.h"
#include "modaldialog.h"
#include "setdlg.h"
#include "support/audiofiles.h"
#include "support/childprocess.h"
#include "support/ctengineprobe.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"
#include "support/waithelpers.h"

namespace {

// Opens the format's dialog from the settings page as a person does ("Cambiar
// configuración..."), runs the work in it and confirms it; the sheet itself is cancelled (the
// dialogs store their own settings). Whether the dialog was confirmed.
template <typename Dialog>
bool ChooseInDialog(const std::function<void(Dialog&)>& work)
{
    bool confirmed = false;
    RunModalDialog<LPropertySheet>([&] { return SetDlg(nullptr); }, [&](LPropertySheet& sheet) {
        auto* page =
            dynamic_cast<LGeneralPage*>(LPropertySheet::PageOfView(sheet.tabView()->getWindowHandleForCurrentPage()));
        ASSERT_NE(page, nullptr);
        PostWhenModal<Dialog>([&](Dialog* dialog) {
            if (!dialog) {
                ADD_FAILURE() << "the format's dialog is not up";
                return;
            }
            work(*dialog);
            ClickControl(*dialog, IDOK);
            confirmed = !dialog->IsWindowValid();
        });
        ClickControl(*page, IDC_GENERAL_FORMAT_SETTINGS);
        sheet.Command(IDCANCEL, 0);
    });
    return confirmed;
}

// One field of the first audio stream as ffprobe reads it.
std::string Probe(const std::string& path, const char* entry)
{
    ChildResult r = RunProgram({"sh", "-c",
                                "ffprobe -v error -select_streams a:0 -show_entries \"stream=$1\" -of "
                                "default=nw=1:nk=1 \"$2\" 1>&2",
                                "sh", entry, path});
    std::string out = r.stderrText;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

class RecordingSettingsTest : public WindowTest, public EngineRig {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(SetUpRig());
        LUserSettingDeleteSection("WavSettings");
        LUserSettingDeleteSection("MP3Encoder");
        char path[LSTR];
        LWaveFileFormat::GetWavCodecFilePath(path);
        std::remove(path);
        makeBlock = TwoLevelBlock;
    }
    void TearDown() override
    {
        TearDownRig();
        WindowTest::TearDown();
    }
};

} // namespace

// One engine, connected once: each choice made in a dialog is what the next recording is made
// with. "Predeterminados" and "Auto" after a preset record the captured stream's own format.
TEST_F(RecordingSettingsTest, EachChoiceIsTheNextRecordingsFormatWithoutARestart)
{
    using WavWork = std::function<void(LWaveEncodeDlg&)>;
    using Mp3Work = std::function<void(LMP3EncodeDlg&)>;
    auto preset = [](const char* name) { return WavWork([=](LWaveEncodeDlg& d) { PickEntry(d, IDC_WAVE_PRESET, name); }); };
    auto cbr = [](const char* rate) {
        return Mp3Work([=](LMP3EncodeDlg& d) {
            ClickControl(d, IDC_MP3_CBR);
            PickEntry(d, IDC_MP3_CBR_RATE, rate);
            PickEntry(d, IDC_MP3_CHANNEL_MODE, "Estéreo");
        });
    };
    struct Step {
        const char* what;
        WavWork wav;  // or
        Mp3Work mp3;
        // As ffprobe says.
        const char* codec;
        const char* rate;
        int channels;
        const char* bitRate;  // MP3 only
    } steps[] = {
        {"Calidad media", preset("Calidad media (Calidad de radio AM)"), nullptr, "pcm_s16le", "22050", 2, nullptr},
        {"Baja calidad", preset("Baja calidad (Calidad de teléfono)"), nullptr, "pcm_u8", "8000", 1, nullptr},
        {"Predeterminados",
         [](LWaveEncodeDlg& d) {
             ClickControl(d, IDC_WAVE_DEFAULTS);
             EXPECT_EQ(ChosenEntry(d, IDC_WAVE_RATE), "Coincidir origen");
             EXPECT_EQ(ChosenEntry(d, IDC_WAVE_CHANNELS), "Coincidir origen");
         },
         nullptr, "pcm_s16le", "44100", 2, nullptr},
        {"custom 48 kHz mono A-law",
         [](LWaveEncodeDlg& d) {
             PickEntry(d, IDC_WAVE_ENCODING, "A-LAW");
             PickEntry(d, IDC_WAVE_CHANNELS, "Mono");
             PickEntry(d, IDC_WAVE_RATE, "48000 Hz");
         },
         nullptr, "pcm_alaw", "48000", 1, nullptr},
        {"Auto", preset("Auto (Conserva formato original)"), nullptr, "pcm_s16le", "44100", 2, nullptr},
        {"MP3 64 kb/s", nullptr, cbr("64"), "mp3", "44100", 2, "64000"},
        {"MP3 320 kb/s", nullptr, cbr("320"), "mp3", "44100", 2, "320000"},
        {"MP3 128 kb/s", nullptr, cbr("128"), "mp3", "44100", 2, "128000"},
        {"back to WAV, Baja calidad", preset("Baja calidad (Calidad de teléfono)"), nullptr, "pcm_u8", "8000", 1,
         nullptr},
    };

    ASSERT_TRUE(driver.Load());
    EngineWindow window;
    ASSERT_TRUE(window.Create());
    window.HandleInterWinMessage(window, CTMSG_STREAMSTARTED);
    CTEngine engine;
    window.onMessage = [&](const EngineMessage& m) {
        if (m.id == CTMSG_STREAMSTOPPED)
            engine.Stop();
    };
    TraceCapture trace;
    // Connected with the format of the first run: 44,100 Hz stereo PCM.
    ASSERT_TRUE(LUserSettingSetString("Settings", "RecordingFormat", "0"));
    ASSERT_TRUE(Connect(engine, window.hwndDlg)) << trace.Text();
    std::vector<std::string> seen;
    const std::string decoded = MakeScratchFolder("settings-back") + "/decoded.wav";
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_TRUE(LUserSettingSetString("Settings", "RecordingFormat", s.mp3 ? "1" : "0"));
        const bool confirmed = s.mp3 ? ChooseInDialog<LMP3EncodeDlg>(s.mp3) : ChooseInDialog<LWaveEncodeDlg>(s.wav);
        ASSERT_TRUE(confirmed);

        const int stops = window.Count(CTMSG_STREAMSTOPPED);
        engine.Record();
        ASSERT_TRUE(PlayBlocks(engine, 50)) << trace.Text();
        ASSERT_TRUE(RunUntil([&] { return window.Count(CTMSG_STREAMSTOPPED) > stops; })) << trace.Text();
        ASSERT_TRUE(RunUntil([&] { return engine.GetState() == CTSTATE_STOPPED; }));
        ui::RunPending();

        std::vector<std::string> files = FolderFiles(recordings);
        std::string file;
        for (const std::string& name : files)
            if (std::find(seen.begin(), seen.end(), name) == seen.end())
                file = name;
        ASSERT_EQ(files.size(), seen.size() + 1) << trace.Text();
        seen.push_back(file);
        const std::string path = recordings + "/" + file;
        EXPECT_THAT(path, testing::EndsWith(s.mp3 ? ".mp3" : ".wav"));
        EXPECT_EQ(Probe(path, "codec_name"), s.codec);
        EXPECT_EQ(Probe(path, "sample_rate"), s.rate);
        EXPECT_EQ(Probe(path, "channels"), std::to_string(s.channels));
        if (s.bitRate) {
            EXPECT_EQ(Probe(path, "bit_rate"), s.bitRate);
        }

        // Each channel carries what it should: the mean of the two in mono, each its own in stereo.
        std::string readable = path;
        if (s.mp3) {
            ChildResult r = RunProgram({"mpg123", "-q", "-w", decoded, path});
            ASSERT_EQ(r.ExitCode(), 0) << r.stderrText;
            readable = decoded;
        }
        PcmAudio back;
        ASSERT_TRUE(ReadPcmWav(readable, back));
        ASSERT_EQ(back.channels, s.channels);
        // A second of sound (the MP3 with its encoder's delay and padding).
        EXPECT_GE(back.Frames(), size_t(back.rate) * 95 / 100);
        ExpectTwoLevelTone(back);
    }
    engine.Disconnect();
}
