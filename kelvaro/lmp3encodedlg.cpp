/*
 * Lets the person edit the MP3 encoder settings through lists whose entries are plain texts.
 * Opening first fills the lists with fallback choices and then lays the settings over them, so a
 * value that no list offers leaves a valid choice standing. While the dialog is up, the rate that
 * applies decides whether the channel mode can be chosen. OK reads the controls back into the
 * caller's settings object, checks the variable range and only then saves.
 */
#include "lmp3encodedlg.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lproductinfo.h"
#include "kitbase/mac/lworkspace.h"
#include "lxa/mac/dlgmp3encode.h"

namespace {

// kbit/s.
const char* const kBitRates[] = {"8",  "16",  "24",  "32",  "40",  "48",  "56",  "64",  "80",
                                 "96", "112", "128", "160", "192", "224", "256", "320", nullptr};
// The index is the quality.
const char* const kQualities[] = {"0 (más alto)", "1", "2", "3", "4", "5", "6", "7", "8", "9 (más bajo)", nullptr};
// The index is the channel mode.
const char* const kChannelModes[] = {"Estéreo", "Conjunto", "Estéreo forzado", "Mono", "Automático", nullptr};

constexpr int kHelpArticle = 10095;

// The rate chosen in the list, in kbit/s.
uint16_t RateOf(const LWindow& dialog, int cid)
{
    char text[LSTR];
    // strtol reads the leading digits, and a text without digits gives 0. The highest entry, 320,
    // fits the 16 bits of the result.
    return (uint16_t)strtol(dialog.PDLGetText(cid, text), nullptr, 10);
}

// A stored value the list does not offer leaves the list's first choice, so that OK never
// stores a rate or index the list cannot show.
void SelectRate(LWindow& dialog, int cid, unsigned rate)
{
    char text[16];
    snprintf(text, sizeof text, "%u", rate);
    // The number is looked up by its decimal text, so it must be written just as in kBitRates. A
    // stored 100 has no entry, and the choice already made stays.
    if (dialog.PDLFindString(cid, text) >= 0)
        dialog.PDLSetCurSel(cid, text);
}

void SelectIndex(LWindow& dialog, int cid, int index)
{
    if (index >= 0 && index < dialog.PDLGetCount(cid))
        dialog.PDLSetCurSel(cid, index);
}

} // namespace

// The settings are held by reference, so the caller's object must outlive the dialog, and CmOk
// writes straight into it.
LMP3EncodeDlg::LMP3EncodeDlg(LMp3EncodeSettings& encodeSettings) : settings(encodeSettings)
{
    LDebug::Log("LMP3EncodeDlg::LMP3EncodeDlg(LMp3EncodeSettings &, LMP3EncodeDlgSettings *)", false);
}

bool LMP3EncodeDlg::Open(LWindowHandle parent)
{
    return LDialog::Open(parent, kOpenGenDataMP3ENCODE);
}

void LMP3EncodeDlg::BitrateQualityPDLsFill()
{
    // The closing nullptr in each table marks its end for PDLFill. The cast only fits the
    // parameter type; the tables are constant and must not be written through it.
    for (int cid : {IDC_MP3_VBR_MIN, IDC_MP3_VBR_MAX, IDC_MP3_CBR_RATE})
        PDLFill(cid, const_cast<const char**>(kBitRates));
    // These choices are what remains when SelectRate or SelectIndex turns a stored value down, so
    // they must be made before the settings are applied. CmRestoreDefaults repeats the same
    // values; change both together.
    PDLSetCurSel(IDC_MP3_VBR_MIN, "32");
    PDLSetCurSel(IDC_MP3_VBR_MAX, "320");
    PDLSetCurSel(IDC_MP3_CBR_RATE, "224");
    PDLFill(IDC_MP3_VBR_QUALITY, const_cast<const char**>(kQualities));
    // A number chooses by position here, where the rates above are chosen by text. Position 3 is
    // the quality "3".
    PDLSetCurSel(IDC_MP3_VBR_QUALITY, 3);
}

void LMP3EncodeDlg::InitDialog()
{
    BitrateQualityPDLsFill();
    SetRadioCheck(IDC_MP3_CBR, settings.ConstantBitRate);
    SetRadioCheck(IDC_MP3_VBR, !settings.ConstantBitRate);
    SelectRate(*this, IDC_MP3_CBR_RATE, settings.CBRBitRate);
    SelectIndex(*this, IDC_MP3_VBR_QUALITY, settings.VBRQuality);
    SetCheck(IDC_MP3_HIGH_QUALITY, settings.HighQuality);
    SelectRate(*this, IDC_MP3_VBR_MIN, settings.VBRMinBitRate);
    SelectRate(*this, IDC_MP3_VBR_MAX, settings.VBRMaxBitRate);
    SetCheck(IDC_MP3_CRC, settings.ErrorProtection);
    PDLFill(IDC_MP3_CHANNEL_MODE, const_cast<const char**>(kChannelModes));
    // Chosen before the stored mode, so that an index outside the list leaves the automatic mode.
    PDLSetCurSel(IDC_MP3_CHANNEL_MODE, LMP3_CHANNELMODE_AUTO);
    SelectIndex(*this, IDC_MP3_CHANNEL_MODE, settings.ChannelMode);
    // "Predeterminados" grows by ten pixels to the left.
    int x = 0, y = 0, w = 0, h = 0;
    GetControlPixels(IDC_MP3_DEFAULTS, x, y, w, h);
    // Moving left and widening by the same amount keeps the right edge in place: x 200 and width
    // 80 become 190 and 90, and both end at 280.
    MoveControlPixels(IDC_MP3_DEFAULTS, x - 10, y, w + 10, h);
}

void LMP3EncodeDlg::EnableControls()
{
    const bool constant = GetRadioCheck(IDC_MP3_CBR);
    for (int cid : {IDC_MP3_CBR_RATE, IDC_MP3_CBR_RATE_LABEL, IDC_MP3_HIGH_QUALITY})
        EnableControl(GetControlHandle(hwndDlg, cid), constant);
    // The encoder cannot make stereo below 24 kbit/s.
    const unsigned rate = RateOf(*this, constant ? IDC_MP3_CBR_RATE : IDC_MP3_VBR_MIN);
    // Clearing the low three bits rounds down to a multiple of 8. From the list, 8 and 16 stay at
    // or under 22 and force mono, while 24 is the first rate that leaves the mode free. The mode
    // chosen before is not remembered: a higher rate enables the list again but leaves "Mono"
    // selected.
    if ((rate & ~7u) <= 22) {
        PDLSetCurSel(IDC_MP3_CHANNEL_MODE, LMP3_CHANNELMODE_MONO);
        EnableControl(GetControlHandle(hwndDlg, IDC_MP3_CHANNEL_MODE), false);
    } else {
        EnableControl(GetControlHandle(hwndDlg, IDC_MP3_CHANNEL_MODE), true);
    }
}

void LMP3EncodeDlg::Command(int command, int detail)
{
    if (command == IDC_MP3_DEFAULTS) {
        CmRestoreDefaults();
        return;
    }
    LDialog::Command(command, detail);
}

void LMP3EncodeDlg::CmRestoreDefaults()
{
    PDLSetCurSel(IDC_MP3_CBR_RATE, "224");
    SetRadioCheck(IDC_MP3_CBR, true);
    SetRadioCheck(IDC_MP3_VBR, false);
    PDLSetCurSel(IDC_MP3_VBR_QUALITY, 3);
    SetCheck(IDC_MP3_HIGH_QUALITY, true);
    PDLSetCurSel(IDC_MP3_VBR_MIN, "32");
    PDLSetCurSel(IDC_MP3_VBR_MAX, "320");
    SetCheck(IDC_MP3_CRC, false);
    PDLSetCurSel(IDC_MP3_CHANNEL_MODE, LMP3_CHANNELMODE_AUTO);
    // Comes last because it reads the radio button and the rate just set. With constant 224 kbit/s
    // the channel list is enabled and the automatic mode stays.
    EnableControls();
}

bool LMP3EncodeDlg::CmOk()
{
    settings.ConstantBitRate = GetRadioCheck(IDC_MP3_CBR);
    settings.CBRBitRate = RateOf(*this, IDC_MP3_CBR_RATE);
    const int quality = PDLGetCurSel(IDC_MP3_VBR_QUALITY);
    // A negative index means no choice, and the cast would turn -1 into 255, so it is replaced by
    // 0 first. The channel mode below falls back to automatic for the same reason.
    settings.VBRQuality = (uint8_t)(quality < 0 ? 0 : quality);
    settings.HighQuality = GetCheck(IDC_MP3_HIGH_QUALITY);
    settings.VBRMinBitRate = RateOf(*this, IDC_MP3_VBR_MIN);
    settings.VBRMaxBitRate = RateOf(*this, IDC_MP3_VBR_MAX);
    settings.ErrorProtection = GetCheck(IDC_MP3_CRC);
    const int mode = PDLGetCurSel(IDC_MP3_CHANNEL_MODE);
    settings.ChannelMode = (uint8_t)(mode < 0 ? LMP3_CHANNELMODE_AUTO : mode);

    // The range matters only for a variable rate, and method 2 is exempt. The test reads the
    // values just stored in the settings object, so a refused OK leaves them there without saving
    // them.
    if (!settings.ConstantBitRate && settings.BitRateControlMethod != 2) {
        const char* problem = nullptr;
        // A range of 24 to 192 is refused as too wide, while 32 to 320 and 24 to 160 pass. A range
        // of 192 to 128 fails the second test. No pair meets both conditions.
        if (settings.VBRMaxBitRate > 160 && settings.VBRMinBitRate < 32)
            problem = "La velocidad de bits mínima y máxima VBR están demasiado separadas, lo que puede causar "
                      "problemas con el codificador. La velocidad mínima debe estar sobre 32 o la máxima por debajo "
                      "de 160.";
        else if (settings.VBRMaxBitRate < settings.VBRMinBitRate)
            problem = "Su velocidad de bits máxima VBR no puede ser menor que la velocidad mínima de bits.";
        if (problem) {
            BubbleTipShow(bubbleTip, IDC_MP3_VBR_MAX, problem, 3, "Kelvaro");
            return false;
        }
    }
    settings.SaveAsDefaultSettings();
    return true;
}

void LMP3EncodeDlg::CmHelp()
{
    char address[LSTR];
    snprintf(address, sizeof address, "https://" LPRODUCT_WEBSITE "/kb/es/%d.html", kHelpArticle);
    LOpenWebPage(address);
}

bool LMp3EncodeSettingsDialog(LMp3EncodeSettings& settings, LWindowHandle parent)
{
    LMP3EncodeDlg dialog(settings);
    return dialog.Open(parent);
}
