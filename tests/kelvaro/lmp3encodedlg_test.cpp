// "Opciones de codificador MP3": driven with synthetic input; what OK stores is what the next MP3
// recording is made with.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "kitbase/mac/lcocoabuttonimpl.h"
#include "kitbase/mac/lcocoapulldownlistimpl.h"
#include "kitbase/mac/ltooltip.h"
#include "kitbase/mac/lpropertysheet.h"
#include "kitbase/mac/lusersettings.h"
#include "lmp3encodedlg.h"
#include "lxa/mac/dlggeneral.h"
#include "lxa/mac/dlgmp3encode.h"
#include "mac/lwindowtestsupport.h"
#include "platform/appkit/workspace.h"
#include "modaldialog.h"
#include "recordthroughengine.h"
#include "setdlg.h"
#include "support/audiofiles.h"
#include "support/childprocess.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"

using testing::HasSubstr;

namespace {

constexpr const char* kTooFarApart =
    "La velocidad de bits mínima y máxima VBR están demasiado separadas, lo que puede causar problemas con el "
    "codificador. La velocidad mínima debe estar sobre 32 o la máxima por debajo de 160.";
constexpr const char* kMaxBelowMin = "Su velocidad de bits máxima VBR no puede ser menor que la velocidad mínima de bits.";

// Every key of "MP3Encoder" as stored ("" when missing).
std::map<std::string, std::string> Stored()
{
    std::map<std::string, std::string> out;
    for (const char* key : {"ConstantBitRate", "CBRBitRate", "HighQuality", "VBRMinBitRate", "VBRMaxBitRate",
                            "VBRQuality", "ErrorProtection", "ChannelMode"}) {
        char value[LSTR] = "";
        if (LUserSettingGetString("MP3Encoder", key, "", value))
            out[key] = value;
    }
    return out;
}

appkit::View* Control(LWindow& dialog, int cid)
{
    appkit::View* view = LMacWindow::GetControlHandle(dialog.hwndDlg, cid);
    EXPECT_NE(view, nullptr) << cid;
    return view;
}

// The user clicks a button, check box or radio button near its left end.
void Click(LWindow& dialog, int cid)
{
    appkit::View* view = Control(dialog, cid);
    const double y = view->Frame().size.height / 2;
    ui::MousePress(*view, 8, y);
    ui::MouseRelease(*view, 8, y);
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

class Mp3DialogTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        LUserSettingDeleteSection("MP3Encoder");
    }

    // Opens the dialog on settings loaded from "MP3Encoder"; its result.
    bool Run(const std::function<void(LMP3EncodeDlg&)>& work)
    {
        LMp3EncodeSettings settings;
        return RunModalDialog<LMP3EncodeDlg>([&] { return LMp3EncodeSettingsDialog(settings, nullptr); }, work);
    }
};

} // namespace

// The controls show the stored settings, the constant rate's controls enabled with it.
TEST_F(Mp3DialogTest, TheControlsShowTheStoredSettings)
{
    LMp3EncodeSettings stored;
    stored.ConstantBitRate = false;
    stored.CBRBitRate = 96;
    stored.HighQuality = false;
    stored.VBRMinBitRate = 48;
    stored.VBRMaxBitRate = 256;
    stored.VBRQuality = 7;
    stored.ErrorProtection = true;
    stored.ChannelMode = LMP3_CHANNELMODE_JOINTSTEREO;
    stored.SaveAsDefaultSettings();
    Run([&](LMP3EncodeDlg& dialog) {
        EXPECT_EQ(dialog.wndw->Title(), "Opciones de codificador MP3");
        EXPECT_FALSE(dialog.GetRadioCheck(IDC_MP3_CBR));
        EXPECT_TRUE(dialog.GetRadioCheck(IDC_MP3_VBR));
        EXPECT_EQ(Chosen(dialog, IDC_MP3_CBR_RATE), "96");
        EXPECT_FALSE(dialog.GetCheck(IDC_MP3_HIGH_QUALITY));
        EXPECT_EQ(Chosen(dialog, IDC_MP3_VBR_MIN), "48");
        EXPECT_EQ(Chosen(dialog, IDC_MP3_VBR_MAX), "256");
        EXPECT_EQ(Chosen(dialog, IDC_MP3_VBR_QUALITY), "7");
        EXPECT_TRUE(dialog.GetCheck(IDC_MP3_CRC));
        EXPECT_EQ(Chosen(dialog, IDC_MP3_CHANNEL_MODE), "Conjunto");
        EXPECT_EQ(dialog.PDLGetCount(IDC_MP3_CBR_RATE), 17);
        EXPECT_EQ(dialog.PDLGetCount(IDC_MP3_VBR_QUALITY), 10);
        for (int cid : {IDC_MP3_CBR_RATE, IDC_MP3_HIGH_QUALITY})
            EXPECT_FALSE(Control(dialog, cid)->IsEnabled()) << cid;
        EXPECT_TRUE(Control(dialog, IDC_MP3_CHANNEL_MODE)->IsEnabled());
        Click(dialog, IDC_MP3_CBR);
        EXPECT_TRUE(dialog.GetRadioCheck(IDC_MP3_CBR));
        EXPECT_FALSE(dialog.GetRadioCheck(IDC_MP3_VBR));
        for (int cid : {IDC_MP3_CBR_RATE, IDC_MP3_HIGH_QUALITY})
            EXPECT_TRUE(Control(dialog, cid)->IsEnabled()) << cid;
    });
}

// Below 24 kbit/s the encoder makes mono only: the rate that decides (the constant one, or the
// variable minimum) forces "Mono" and disables the choice.
TEST_F(Mp3DialogTest, ALowRateForcesMono)
{
    struct Case {
        bool constant;
        const char* cbr;
        const char* vbrMin;
        bool forced;
    } cases[] = {
        {true, "16", "32", true},   {true, "24", "32", false}, {true, "8", "8", true},
        {false, "224", "16", true}, {false, "16", "24", false}, {false, "16", "32", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.constant ? "CBR " : "VBR ") + c.cbr + " / " + c.vbrMin);
        Run([&](LMP3EncodeDlg& dialog) {
            Click(dialog, c.constant ? IDC_MP3_CBR : IDC_MP3_VBR);
            Pick(dialog, IDC_MP3_CBR_RATE, c.cbr);
            Pick(dialog, IDC_MP3_VBR_MIN, c.vbrMin);
            EXPECT_EQ(Control(dialog, IDC_MP3_CHANNEL_MODE)->IsEnabled(), !c.forced);
            EXPECT_EQ(Chosen(dialog, IDC_MP3_CHANNEL_MODE), c.forced ? "Mono" : "Automático");
        });
    }
}

// OK with a variable rate checks the range: too far apart or upside down is pointed at on the
// maximum and keeps the dialog open with nothing stored; an accepted range is stored.
TEST_F(Mp3DialogTest, TheVariableRangeIsChecked)
{
    struct Case {
        const char* min;
        const char* max;
        const char* message;
    } cases[] = {
        {"32", "320", nullptr},   {"24", "192", kTooFarApart}, {"24", "160", nullptr},
        {"128", "96", kMaxBelowMin}, {"8", "320", kTooFarApart}, {"160", "160", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.min) + "/" + c.max);
        LUserSettingDeleteSection("MP3Encoder");
        bool open = false;
        const bool result = Run([&](LMP3EncodeDlg& dialog) {
            ASSERT_TRUE(ui::WaitExposed(*dialog.wndw));
            Click(dialog, IDC_MP3_VBR);
            Pick(dialog, IDC_MP3_VBR_MIN, c.min);
            Pick(dialog, IDC_MP3_VBR_MAX, c.max);
            // The balloon shows over the key window only.
            dialog.wndw->MakeKeyAndOrderFront();
            ui::RunPending();
            ASSERT_TRUE(dialog.wndw->IsKeyWindow());
            dialog.Command(IDOK, 0);
            open = dialog.IsWindowValid();
            if (c.message) {
                LCocoaTooltipImpl* tip = dialog.bubbleTip.cocoaTipImpl;
                ASSERT_NE(tip, nullptr);
                EXPECT_TRUE(tip->IsVisible());
                EXPECT_EQ(tip->text(), c.message);
                EXPECT_EQ(dialog.bubbleTip.hwndControl, Control(dialog, IDC_MP3_VBR_MAX));
            }
        });
        EXPECT_EQ(result, c.message == nullptr);
        EXPECT_EQ(open, c.message != nullptr);
        if (c.message) {
            EXPECT_TRUE(Stored().empty());
        } else {
            EXPECT_EQ(Stored()["ConstantBitRate"], "0");
            EXPECT_EQ(Stored()["VBRMinBitRate"], c.min);
            EXPECT_EQ(Stored()["VBRMaxBitRate"], c.max);
        }
    }
}

// "Predeterminados" puts the encoder's defaults in every control; Cancel then stores nothing.
TEST_F(Mp3DialogTest, DefaultsRestoreTheEncodersDefaultsAndCancelStoresNothing)
{
    LMp3EncodeSettings stored;
    stored.ConstantBitRate = false;
    stored.CBRBitRate = 16;
    stored.HighQuality = false;
    stored.VBRMinBitRate = 8;
    stored.VBRMaxBitRate = 64;
    stored.VBRQuality = 9;
    stored.ErrorProtection = true;
    stored.ChannelMode = LMP3_CHANNELMODE_STEREO;
    stored.SaveAsDefaultSettings();
    const std::map<std::string, std::string> before = Stored();
    const bool result = Run([&](LMP3EncodeDlg& dialog) {
        EXPECT_EQ(Chosen(dialog, IDC_MP3_CHANNEL_MODE), "Mono");
        Click(dialog, IDC_MP3_DEFAULTS);
        EXPECT_TRUE(dialog.GetRadioCheck(IDC_MP3_CBR));
        EXPECT_FALSE(dialog.GetRadioCheck(IDC_MP3_VBR));
        EXPECT_EQ(Chosen(dialog, IDC_MP3_CBR_RATE), "224");
        EXPECT_TRUE(dialog.GetCheck(IDC_MP3_HIGH_QUALITY));
        EXPECT_EQ(Chosen(dialog, IDC_MP3_VBR_MIN), "32");
        EXPECT_EQ(Chosen(dialog, IDC_MP3_VBR_MAX), "320");
        EXPECT_EQ(dialog.PDLGetCurSel(IDC_MP3_VBR_QUALITY), 3);
        EXPECT_FALSE(dialog.GetCheck(IDC_MP3_CRC));
        EXPECT_EQ(Chosen(dialog, IDC_MP3_CHANNEL_MODE), "Automático");
        EXPECT_TRUE(Control(dialog, IDC_MP3_CHANNEL_MODE)->IsEnabled());
        EXPECT_TRUE(Control(dialog, IDC_MP3_CBR_RATE)->IsEnabled());
        dialog.Command(IDCANCEL, 0);
    });
    EXPECT_FALSE(result);
    EXPECT_EQ(Stored(), before);
}

TEST_F(Mp3DialogTest, HelpOpensTheArticle)
{
    std::vector<std::string> opened;
    appkit::SetOpenHandler([&](const std::string& address) {
        opened.push_back(address);
        return appkit::kOpenAccepted;
    });
    Run([&](LMP3EncodeDlg& dialog) { Click(dialog, IDHELP); });
    appkit::SetOpenHandler(nullptr);
    EXPECT_THAT(opened, testing::ElementsAre("https://www.halvexsoftware.com/kb/es/10095.html"));
}

namespace {

// Each recording is made in an engine world of its own (one driver load each).
class Mp3DialogRecordingTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        LUserSettingDeleteSection("MP3Encoder");
        ASSERT_TRUE(LUserSettingSetString("Settings", "RecordingFormat", "1"));
    }
};

// What a stream reader says of the file (its standard output, brought to the error stream that
// the child's result keeps).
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

} // namespace

// Through the settings sheet as a person goes: "Cambiar configuración..." with MP3 chosen opens
// the dialog; OK stores the choice, and the next recording is made at that bit rate and channel
// count and decodes.
TEST_F(Mp3DialogRecordingTest, TheNextRecordingUsesWhatOkStored)
{
    struct Case {
        const char* rate;
        const char* mode;
        int channels;
    } cases[] = {{"64", "Mono", 1}, {"128", "Estéreo", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        EngineRig rig;
        ASSERT_TRUE(rig.SetUpRig());
        struct TearDown {
            EngineRig& rig;
            ~TearDown() { rig.TearDownRig(); }
        } tearDown{rig};
        bool confirmed = false;
        RunModalDialog<LPropertySheet>([&] { return SetDlg(nullptr); }, [&](LPropertySheet& sheet) {
            auto* page = dynamic_cast<LGeneralPage*>(
                LPropertySheet::PageOfView(sheet.tabView()->getWindowHandleForCurrentPage()));
            ASSERT_NE(page, nullptr);
            char format[LSTR];
            ASSERT_STREQ(page->PDLGetText(IDC_GENERAL_FORMAT, format), "mp3");
            // The encoder dialog runs over the sheet while the button's click is handled.
            PostWhenModal<LMP3EncodeDlg>([&](LMP3EncodeDlg* dialog) {
                if (!dialog) {
                    ADD_FAILURE() << "the encoder dialog is not up";
                    return;
                }
                Click(*dialog, IDC_MP3_CBR);
                Pick(*dialog, IDC_MP3_CBR_RATE, c.rate);
                Pick(*dialog, IDC_MP3_CHANNEL_MODE, c.mode);
                Click(*dialog, IDOK);
                confirmed = !dialog->IsWindowValid();
            });
            Click(*page, IDC_GENERAL_FORMAT_SETTINGS);
            sheet.Command(IDCANCEL, 0);
        });
        ASSERT_TRUE(confirmed);
        EXPECT_EQ(Stored()["CBRBitRate"], c.rate);
        EXPECT_EQ(Stored()["ConstantBitRate"], "1");

        std::string why;
        const std::string mp3 = RecordThroughEngine(rig, 100, why);
        ASSERT_FALSE(mp3.empty()) << why;
        EXPECT_THAT(mp3, testing::EndsWith(".mp3"));
        EXPECT_EQ(Probe(mp3, "bit_rate"), std::string(c.rate) + "000");
        EXPECT_EQ(Probe(mp3, "channels"), std::to_string(c.channels));
        const std::string decoded = MakeScratchFolder("mp3back") + "/decoded.wav";
        ChildResult r = RunProgram({"mpg123", "-q", "-w", decoded, mp3});
        ASSERT_EQ(r.ExitCode(), 0) << r.stderrText;
        PcmAudio back;
        ASSERT_TRUE(ReadPcmWav(decoded, back));
        EXPECT_EQ(back.channels, c.channels);
        // Two seconds of sound, and the encoder's delay and padding.
        EXPECT_GE(back.Frames(), 88200u);
    }
}
