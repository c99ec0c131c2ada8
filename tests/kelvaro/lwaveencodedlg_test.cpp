// "Opciones de codificador Wave": the presets and the lists driven with synthetic input, what OK
// writes into the codec file and "WavSettings", and the next WAV recording in that format as
// other programs read it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "kitbase/mac/lcocoapulldownlistimpl.h"
#include "kitbase/mac/lpropertysheet.h"
#include "kitbase/mac/lusersettings.h"
#include "lwaveencodedlg.h"
#include "lxa/mac/dlggeneral.h"
#include "lxa/mac/dlgwaveencode.h"
#include "mac/lwindowtestsupport.h"
#include "modaldialog.h"
#include "platform/appkit/workspace.h"
#include "recordthroughengine.h"
#include "setdlg.h"
#include "support/audiofiles.h"
#include "support/childprocess.h"
#include "support/scratchfiles.h"

using testing::ElementsAre;

namespace {

constexpr const char* kSection = "WavSettings";

appkit::View* Control(LWindow& dialog, int cid)
{
    appkit::View* view = LMacWindow::GetControlHandle(dialog.hwndDlg, cid);
    EXPECT_NE(view, nullptr) << cid;
    return view;
}

// The user picks the entry with the text from the pull-down list.
void Pick(LWindow& dialog, int cid, const char* text)
{
    const int index = dialog.PDLFindString(cid, text);
    ASSERT_GE(index, 0) << text;
    // The menu shows the list's title first.
    ui::PickPullDownItem(*dynamic_cast<LCocoaPullDownListImpl*>(Control(dialog, cid)), index + 1);
}

std::string Chosen(const LWindow& dialog, int cid)
{
    char text[LSTR];
    return dialog.PDLGetText(cid, text);
}

std::vector<std::string> Entries(const LWindow& dialog, int cid)
{
    std::vector<std::string> out;
    LWindow& window = const_cast<LWindow&>(dialog);
    auto* list = dynamic_cast<LCocoaPullDownListImpl*>(LMacWindow::GetControlHandle(window.hwndDlg, cid));
    if (!list)
        return out;
    for (int i = 0; i < dialog.PDLGetCount(cid); i++)
        out.push_back(list->getItemTitleAtIndex(i));
    return out;
}

std::string Setting(const char* key)
{
    char value[LSTR] = "";
    return LUserSettingGetString(kSection, key, "", value) ? value : "<missing>";
}

std::string CodecPath()
{
    char path[LSTR];
    LWaveFileFormat::GetWavCodecFilePath(path);
    return path;
}

LWaveFileFormat CodecFile()
{
    LWaveFileFormat format;
    format.LoadFromWavCodecFile(CodecPath().c_str());
    return format;
}

// Opens the dialog from the settings page with WAV chosen, as a person does; the work runs while
// it is up, and the dialog is cancelled afterwards unless the work closed it. Whether the work
// closed it.
bool RunFromSettings(const std::function<void(LWaveEncodeDlg&)>& work)
{
    bool confirmed = false;
    RunModalDialog<LPropertySheet>([&] { return SetDlg(nullptr); }, [&](LPropertySheet& sheet) {
        auto* page =
            dynamic_cast<LGeneralPage*>(LPropertySheet::PageOfView(sheet.tabView()->getWindowHandleForCurrentPage()));
        ASSERT_NE(page, nullptr);
        char format[LSTR];
        ASSERT_STREQ(page->PDLGetText(IDC_GENERAL_FORMAT, format), "wav");
        PostWhenModal<LWaveEncodeDlg>([&](LWaveEncodeDlg* dialog) {
            if (!dialog) {
                ADD_FAILURE() << "the WAV dialog is not up";
                return;
            }
            work(*dialog);
            if (dialog->IsWindowValid())
                dialog->Command(IDCANCEL, 0);
            else
                confirmed = true;
        });
        appkit::View* button = LMacWindow::GetControlHandle(page->hwndDlg, IDC_GENERAL_FORMAT_SETTINGS);
        ASSERT_NE(button, nullptr);
        ui::MousePress(*button, 12, 10);
        ui::MouseRelease(*button, 12, 10);
        sheet.Command(IDCANCEL, 0);
    });
    return confirmed;
}

class WaveDialogTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        LUserSettingDeleteSection(kSection);
        LUserSettingSetString("Settings", "RecordingFormat", "0");
        std::remove(CodecPath().c_str());
    }

    // The dialog alone on a format of its own.
    bool Run(LWaveFileFormat& format, const std::function<void(LWaveEncodeDlg&)>& work)
    {
        LWaveEncodeDlg dialog(0, 0, true);
        return RunModalDialog<LWaveEncodeDlg>([&] { return dialog.Open(nullptr, format); }, work);
    }
};

} // namespace

// Opened the first time: the automatic preset with PCM and every list's first entry; the lists
// hold what the encodings offer.
TEST_F(WaveDialogTest, TheFirstOpeningShowsTheAutomaticPreset)
{
    LWaveFileFormat format;
    Run(format, [&](LWaveEncodeDlg& dialog) {
        EXPECT_EQ(dialog.wndw->Title(), "Opciones de codificador Wave");
        EXPECT_EQ(Chosen(dialog, IDC_WAVE_PRESET), "Auto (Conserva formato original)");
        EXPECT_EQ(Chosen(dialog, IDC_WAVE_ENCODING), "PCM");
        EXPECT_EQ(Chosen(dialog, IDC_WAVE_CHANNELS), "Coincidir origen");
        EXPECT_EQ(Chosen(dialog, IDC_WAVE_RATE), "Coincidir origen");
        EXPECT_EQ(Chosen(dialog, IDC_WAVE_SIZE), "16 bits (entero)");
        EXPECT_THAT(Entries(dialog, IDC_WAVE_ENCODING), ElementsAre("PCM", "GSM", "A-LAW", "MU-LAW"));
        EXPECT_THAT(Entries(dialog, IDC_WAVE_CHANNELS), ElementsAre("Coincidir origen", "Mono", "Estéreo", "5.1", "7.1"));
        EXPECT_THAT(Entries(dialog, IDC_WAVE_RATE),
                    ElementsAre("Coincidir origen", "6000 Hz", "8000 Hz", "11025 Hz", "16000 Hz", "22050 Hz", "32000 Hz",
                                "44100 Hz", "48000 Hz", "64000 Hz", "88200 Hz", "96000 Hz", "192000 Hz"));
        EXPECT_THAT(Entries(dialog, IDC_WAVE_SIZE),
                    ElementsAre("16 bits (entero)", "8 bits (entero)", "24 bits (entero)", "32 bits (entero)"));
        EXPECT_FALSE(Control(dialog, IDC_WAVE_SIZE)->IsHidden());
    });
}

// What each encoding leaves in the lists, and the preset the choice amounts to.
TEST_F(WaveDialogTest, EachEncodingOffersItsParameters)
{
    struct Case {
        const char* encoding;
        std::vector<std::string> channels;
        std::string rate;
        size_t rates;
        std::vector<std::string> sizes;
        bool sizeShown;
    } cases[] = {
        {"GSM", {"Mono"}, "8000 Hz", 1, {"16 bits (entero)", "8 bits (entero)", "24 bits (entero)", "32 bits (entero)"}, false},
        {"A-LAW", {"Coincidir origen", "Mono", "Estéreo", "5.1", "7.1"}, "Coincidir origen", 13, {"8 bits (entero)"}, true},
        {"MU-LAW", {"Coincidir origen", "Mono", "Estéreo", "5.1", "7.1"}, "Coincidir origen", 13, {"8 bits (entero)"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        LWaveFileFormat format;
        Run(format, [&](LWaveEncodeDlg& dialog) {
            Pick(dialog, IDC_WAVE_ENCODING, c.encoding);
            EXPECT_EQ(Chosen(dialog, IDC_WAVE_ENCODING), c.encoding);
            EXPECT_EQ(Entries(dialog, IDC_WAVE_CHANNELS), c.channels);
            EXPECT_EQ(Chosen(dialog, IDC_WAVE_CHANNELS), c.channels[0]);
            EXPECT_EQ(Chosen(dialog, IDC_WAVE_RATE), c.rate);
            EXPECT_EQ(Entries(dialog, IDC_WAVE_RATE).size(), c.rates);
            EXPECT_EQ(Entries(dialog, IDC_WAVE_SIZE), c.sizes);
            EXPECT_EQ(!Control(dialog, IDC_WAVE_SIZE)->IsHidden(), c.sizeShown);
            EXPECT_EQ(!Control(dialog, IDC_WAVE_SIZE_LABEL)->IsHidden(), c.sizeShown);
            EXPECT_EQ(Chosen(dialog, IDC_WAVE_PRESET), "Personalizar");
            // Back to PCM: the full lists and the size again.
            Pick(dialog, IDC_WAVE_ENCODING, "PCM");
            EXPECT_EQ(Entries(dialog, IDC_WAVE_SIZE).size(), 4u);
            EXPECT_FALSE(Control(dialog, IDC_WAVE_SIZE)->IsHidden());
            EXPECT_EQ(Chosen(dialog, IDC_WAVE_PRESET), "Auto (Conserva formato original)");
        });
    }
}

// A preset sets the parameters; changing a parameter shows the preset it then amounts to.
TEST_F(WaveDialogTest, PresetsAndParametersFollowEachOther)
{
    LWaveFileFormat format;
    Run(format, [&](LWaveEncodeDlg& dialog) {
        struct Step {
            int list;
            const char* pick;
            const char* preset;
            const char* channels;
            const char* rate;
            const char* size;
        } steps[] = {
            {IDC_WAVE_PRESET, "Alta calidad (Calidad CD/DVD)", "Alta calidad (Calidad CD/DVD)", "Estéreo", "44100 Hz",
             "16 bits (entero)"},
            {IDC_WAVE_RATE, "22050 Hz", "Calidad media (Calidad de radio AM)", "Estéreo", "22050 Hz", "16 bits (entero)"},
            {IDC_WAVE_SIZE, "24 bits (entero)", "Personalizar", "Estéreo", "22050 Hz", "24 bits (entero)"},
            {IDC_WAVE_PRESET, "Baja calidad (Calidad de teléfono)", "Baja calidad (Calidad de teléfono)", "Mono",
             "8000 Hz", "8 bits (entero)"},
            {IDC_WAVE_CHANNELS, "Estéreo", "Personalizar", "Estéreo", "8000 Hz", "8 bits (entero)"},
            {IDC_WAVE_PRESET, "Auto (Conserva formato original)", "Auto (Conserva formato original)",
             "Coincidir origen", "Coincidir origen", "16 bits (entero)"},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.pick);
            Pick(dialog, s.list, s.pick);
            EXPECT_EQ(Chosen(dialog, IDC_WAVE_PRESET), s.preset);
            EXPECT_EQ(Chosen(dialog, IDC_WAVE_ENCODING), "PCM");
            EXPECT_EQ(Chosen(dialog, IDC_WAVE_CHANNELS), s.channels);
            EXPECT_EQ(Chosen(dialog, IDC_WAVE_RATE), s.rate);
            EXPECT_EQ(Chosen(dialog, IDC_WAVE_SIZE), s.size);
        }
    });
}

// "Auto" writes what the dialog shows for it ("Coincidir origen", 16 bits): PCM at the captured
// stream's own 44,100 Hz stereo, never the channels and rate a preset left in the codec file, with
// the sizes that go with them; the automatic flags are stored.
TEST_F(WaveDialogTest, AutoWritesTheCapturedStreamsOwnFormat)
{
    LWaveFileFormat loaded;
    loaded.wFormatTag = 7;
    loaded.nChannels = 1;
    loaded.nSamplesPerSec = 16000;
    loaded.wBitsPerSample = 8;
    loaded.nBlockAlign = 1;
    loaded.nAvgBytesPerSec = 16000;
    loaded.SaveToWavCodecFile(CodecPath().c_str());
    LUserSettingSetString(kSection, "Preset", "1");
    LUserSettingSetString(kSection, "CodecIndex", "3");
    ASSERT_TRUE(RunFromSettings([&](LWaveEncodeDlg& dialog) {
        EXPECT_EQ(Chosen(dialog, IDC_WAVE_ENCODING), "MU-LAW");
        Pick(dialog, IDC_WAVE_PRESET, "Auto (Conserva formato original)");
        dialog.Command(IDOK, 0);
    }));
    const LWaveFileFormat written = CodecFile();
    EXPECT_EQ(written.wFormatTag, 1);
    EXPECT_EQ(written.wBitsPerSample, 16);
    EXPECT_EQ(written.nChannels, 2);
    EXPECT_EQ(written.nSamplesPerSec, 44100u);
    EXPECT_EQ(written.nBlockAlign, 4);
    EXPECT_EQ(written.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(Setting("Preset"), "0");
    for (const char* key : {"FormatAuto", "SampleRateAuto", "ChansAuto"})
        EXPECT_EQ(Setting(key), "1") << key;
}

// A custom format comes back when the dialog is opened again: PCM at 2 channels, 48 kHz and
// 24 bits, and 5.1 and 7.1 too (looked up by their channel counts).
TEST_F(WaveDialogTest, ACustomFormatComesBackOnReopening)
{
    struct Case {
        const char* channels;
        int count;
        const char* rate;
        uint32_t hz;
        const char* size;
        uint16_t bits;
    } cases[] = {{"Estéreo", 2, "48000 Hz", 48000, "24 bits (entero)", 24},
                 {"5.1", 6, "96000 Hz", 96000, "32 bits (entero)", 32},
                 {"Mono", 1, "44100 Hz", 44100, "8 bits (entero)", 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        LUserSettingDeleteSection(kSection);
        std::remove(CodecPath().c_str());
        ASSERT_TRUE(RunFromSettings([&](LWaveEncodeDlg& dialog) {
            Pick(dialog, IDC_WAVE_CHANNELS, c.channels);
            Pick(dialog, IDC_WAVE_RATE, c.rate);
            Pick(dialog, IDC_WAVE_SIZE, c.size);
            EXPECT_EQ(Chosen(dialog, IDC_WAVE_PRESET), "Personalizar");
            dialog.Command(IDOK, 0);
        }));
        const LWaveFileFormat written = CodecFile();
        EXPECT_EQ(written.wFormatTag, 1);
        EXPECT_EQ(written.nChannels, c.count);
        EXPECT_EQ(written.nSamplesPerSec, c.hz);
        EXPECT_EQ(written.wBitsPerSample, c.bits);
        EXPECT_EQ(written.nBlockAlign, c.count * c.bits / 8);
        EXPECT_EQ(written.nAvgBytesPerSec, c.hz * (uint32_t)(c.count * c.bits / 8));
        EXPECT_EQ(Setting("Preset"), "1");
        EXPECT_EQ(Setting("CodecIndex"), "0");
        RunFromSettings([&](LWaveEncodeDlg& dialog) {
            EXPECT_EQ(Chosen(dialog, IDC_WAVE_PRESET), "Personalizar");
            EXPECT_EQ(Chosen(dialog, IDC_WAVE_ENCODING), "PCM");
            EXPECT_EQ(Chosen(dialog, IDC_WAVE_CHANNELS), c.channels);
            EXPECT_EQ(Chosen(dialog, IDC_WAVE_RATE), c.rate);
            EXPECT_EQ(Chosen(dialog, IDC_WAVE_SIZE), c.size);
        });
    }
}

// A choice the user makes after opening stands: picking an encoding never brings the saved one
// back, and "Predeterminados" shows the automatic preset with its parameters.
TEST_F(WaveDialogTest, TheUsersChoiceIsNeverTakenBack)
{
    LWaveFileFormat saved;
    saved.nChannels = 2;
    saved.nSamplesPerSec = 48000;
    saved.wBitsPerSample = 24;
    saved.SaveToWavCodecFile(CodecPath().c_str());
    LUserSettingSetString(kSection, "Preset", "1");
    LUserSettingSetString(kSection, "CodecIndex", "0");
    LUserSettingSetString(kSection, "FormatAuto", "0");
    LUserSettingSetString(kSection, "SampleRateAuto", "0");
    LUserSettingSetString(kSection, "ChansAuto", "0");
    ASSERT_TRUE(RunFromSettings([&](LWaveEncodeDlg& dialog) {
        EXPECT_EQ(Chosen(dialog, IDC_WAVE_SIZE), "24 bits (entero)");
        Pick(dialog, IDC_WAVE_ENCODING, "MU-LAW");
        EXPECT_EQ(Chosen(dialog, IDC_WAVE_ENCODING), "MU-LAW");
        EXPECT_EQ(Chosen(dialog, IDC_WAVE_SIZE), "8 bits (entero)");
        Pick(dialog, IDC_WAVE_CHANNELS, "Mono");
        Pick(dialog, IDC_WAVE_RATE, "16000 Hz");
        dialog.Command(IDOK, 0);
    }));
    LWaveFileFormat written = CodecFile();
    EXPECT_EQ(written.wFormatTag, 7);
    EXPECT_EQ(written.nChannels, 1);
    EXPECT_EQ(written.nSamplesPerSec, 16000u);
    EXPECT_EQ(written.wBitsPerSample, 8);
    EXPECT_EQ(Setting("CodecIndex"), "3");

    ASSERT_FALSE(RunFromSettings([&](LWaveEncodeDlg& dialog) {
        EXPECT_EQ(Chosen(dialog, IDC_WAVE_ENCODING), "MU-LAW");
        appkit::View* button = Control(dialog, IDC_WAVE_DEFAULTS);
        ui::MousePress(*button, 12, 10);
        ui::MouseRelease(*button, 12, 10);
        EXPECT_EQ(Chosen(dialog, IDC_WAVE_PRESET), "Auto (Conserva formato original)");
        EXPECT_EQ(Chosen(dialog, IDC_WAVE_ENCODING), "PCM");
        EXPECT_EQ(Chosen(dialog, IDC_WAVE_CHANNELS), "Coincidir origen");
        EXPECT_EQ(Chosen(dialog, IDC_WAVE_RATE), "Coincidir origen");
        EXPECT_EQ(Chosen(dialog, IDC_WAVE_SIZE), "16 bits (entero)");
    }));
    // Cancel writes nothing.
    EXPECT_EQ(CodecFile().wFormatTag, 7);
    EXPECT_EQ(Setting("CodecIndex"), "3");
}

TEST_F(WaveDialogTest, HelpOpensTheArticle)
{
    std::vector<std::string> opened;
    appkit::SetOpenHandler([&](const std::string& address) {
        opened.push_back(address);
        return appkit::kOpenAccepted;
    });
    LWaveFileFormat format;
    Run(format, [&](LWaveEncodeDlg& dialog) { dialog.Command(IDHELP, 0); });
    appkit::SetOpenHandler(nullptr);
    EXPECT_THAT(opened, ElementsAre("https://www.halvexsoftware.com/kb/es/10097.html"));
}

namespace {

// Each recording is made in an engine world of its own (one driver load each).
class WaveDialogRecordingTest : public WaveDialogTest {};

// A tool's standard output (brought to the error stream that the child's result keeps).
std::string ToolOutput(const std::vector<std::string>& command)
{
    std::vector<std::string> args = {"sh", "-c", "\"$@\" 1>&2", "sh"};
    args.insert(args.end(), command.begin(), command.end());
    return RunProgram(args).stderrText;
}

// The value after "<key> :" on a line of the text; empty when none.
std::string Field(const std::string& text, const std::string& key)
{
    std::smatch m;
    if (std::regex_search(text, m, std::regex("(^|\\n)\\s*" + key + "\\s*:\\s*([^\\n]*)")))
        return m[2].str();
    return "";
}

} // namespace

// Each encoding chosen and confirmed is the format of the next recording, as libsndfile and SoX
// read it, with the bytes per second and block align that go with it. The system plays a tone
// louder on the left than on the right, in phase: a mono file holds their mean, a stereo file
// each channel at its own level.
TEST_F(WaveDialogRecordingTest, TheNextRecordingHasTheChosenFormat)
{
    struct Case {
        const char* encoding;
        const char* channels;
        const char* rate;
        const char* size;
        // As the tools name them.
        const char* formatId;
        const char* soxEncoding;
        int channelCount;
        int hz;
        int blockAlign;
        int bytesPerSecond;
    } cases[] = {
        {"PCM", "Estéreo", "48000 Hz", "24 bits (entero)", "0x1 => WAVE_FORMAT_PCM", "24-bit Signed Integer PCM", 2,
         48000, 6, 288000},
        {"PCM", "Mono", "8000 Hz", "8 bits (entero)", "0x1 => WAVE_FORMAT_PCM", "8-bit Unsigned Integer PCM", 1, 8000,
         1, 8000},
        {"A-LAW", "Estéreo", "44100 Hz", nullptr, "0x6 => WAVE_FORMAT_ALAW", "8-bit A-law", 2, 44100, 2, 88200},
        {"MU-LAW", "Mono", "16000 Hz", nullptr, "0x7 => WAVE_FORMAT_MULAW", "8-bit u-law", 1, 16000, 1, 16000},
        {"GSM", nullptr, nullptr, nullptr, "0x31 => WAVE_FORMAT_GSM610", "GSM", 1, 8000, 65, 1625},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.encoding) + " " + (c.rate ? c.rate : ""));
        EngineRig rig;
        ASSERT_TRUE(rig.SetUpRig());
        struct TearDown {
            EngineRig& rig;
            ~TearDown() { rig.TearDownRig(); }
        } tearDown{rig};
        rig.makeBlock = TwoLevelBlock;
        ASSERT_TRUE(RunFromSettings([&](LWaveEncodeDlg& dialog) {
            Pick(dialog, IDC_WAVE_ENCODING, c.encoding);
            if (c.channels)
                Pick(dialog, IDC_WAVE_CHANNELS, c.channels);
            if (c.rate)
                Pick(dialog, IDC_WAVE_RATE, c.rate);
            if (c.size)
                Pick(dialog, IDC_WAVE_SIZE, c.size);
            dialog.Command(IDOK, 0);
        }));
        const LWaveFileFormat record = CodecFile();
        EXPECT_EQ(record.nBlockAlign, c.blockAlign);
        EXPECT_EQ(record.nAvgBytesPerSec, (uint32_t)c.bytesPerSecond);

        std::string why;
        const std::string wav = RecordThroughEngine(rig, 100, why);
        ASSERT_FALSE(wav.empty()) << why;
        const std::string info = ToolOutput({"sndfile-info", wav});
        EXPECT_EQ(Field(info, "Format"), c.formatId) << info;
        EXPECT_EQ(Field(info, "Channels"), std::to_string(c.channelCount)) << info;
        EXPECT_EQ(Field(info, "Sample Rate"), std::to_string(c.hz)) << info;
        EXPECT_EQ(Field(info, "Block Align"), std::to_string(c.blockAlign)) << info;
        EXPECT_EQ(Field(info, "Bytes/sec"), std::to_string(c.bytesPerSecond)) << info;
        const std::string sox = ToolOutput({"sox", "--i", wav});
        EXPECT_EQ(Field(sox, "Channels"), std::to_string(c.channelCount)) << sox;
        EXPECT_EQ(Field(sox, "Sample Rate"), std::to_string(c.hz)) << sox;
        EXPECT_EQ(Field(sox, "Sample Encoding"), c.soxEncoding) << sox;
        // Two seconds of it.
        EXPECT_THAT(Field(sox, "Duration"), testing::StartsWith("00:00:02")) << sox;
        // Every channel at its level.
        PcmAudio back;
        ASSERT_TRUE(ReadPcmWav(wav, back));
        ASSERT_EQ(back.channels, c.channelCount);
        ExpectTwoLevelTone(back);
    }
}
