/*
 * Edits the format of WAV recordings through a preset list and four dependent lists for encoding,
 * channels, rate and sample size. Choosing a preset sets the other lists, and changing one of
 * those works out which preset now matches. The last handled preset and encoding are remembered,
 * so that these two directions do not undo each other and lists are rebuilt only when needed.
 * Numbers travel as item data beside the texts. OK stores the choice in the user settings and
 * writes a complete format into the caller's structure.
 */
#include "lwaveencodedlg.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lproductinfo.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/mac/lworkspace.h"
#include "lxa/mac/dlgwaveencode.h"

namespace {

constexpr const char* kSection = "WavSettings";
constexpr int kHelpArticle = 10097;

// These share the switch in Command with IDC_WAVE_DEFAULTS, so they must differ from it and from
// each other.
enum {
    kCmPresetChosen = 1001,
    kCmEncodingChosen = 1002,
    kCmChannelsChosen = 1003,
    kCmRateChosen = 1004,
    kCmSizeChosen = 1005,
};

// The position is the number stored under "Preset" and compared with the kPreset constants.
// Reordering the texts would change the meaning of settings already saved.
const char* const kPresets[] = {"Auto (Conserva formato original)", "Personalizar", "Alta calidad (Calidad CD/DVD)",
                                "Calidad media (Calidad de radio AM)", "Baja calidad (Calidad de teléfono)", nullptr};
const char* const kEncodings[] = {"PCM", "GSM", "A-LAW", "MU-LAW", nullptr};
// Runs parallel to kEncodings: position 2, "A-LAW", gives format tag 6. Both tables must keep the
// same order.
const uint16_t kEncodingTags[] = {1, 49, 6, 7};

// "Coincidir origen" and "Estéreo" both carry 2 channels, so the number alone cannot tell them
// apart; their positions do.
const struct {
    const char* text;
    int channels;
} kStandardChannels[] = {{"Coincidir origen", 2}, {"Mono", 1}, {"Estéreo", 2}, {"5.1", 6}, {"7.1", 8}};
const char* const kMatchSource = "Coincidir origen";
constexpr uint32_t kMatchSourceRate = 44100;
const uint32_t kRates[] = {6000, 8000, 11025, 16000, 22050, 32000, 44100, 48000, 64000, 88200, 96000, 192000};
// 16 must stay first: a fresh PCM list selects its first entry, and CmUpdatePresetOnParamsChange
// takes 16 bits as part of the automatic preset.
const uint16_t kSizes[] = {16, 8, 24, 32};

// "1" or "0" settings: set unless empty or "0".
bool SettingOn(const char* key)
{
    char value[LSTR];
    LUserSettingGetString(kSection, key, "", value);
    return value[0] && strcmp(value, "0") != 0;
}

// A stored index: -1 when empty.
int SettingIndex(const char* key)
{
    char value[LSTR];
    LUserSettingGetString(kSection, key, "", value);
    // A text without digits reads as 0, not as -1, so only an empty or absent setting counts as
    // unset.
    return value[0] ? (int)strtol(value, nullptr, 10) : -1;
}

void StoreInt(const char* key, int value)
{
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    LUserSettingSetString(kSection, key, text);
}

void AddRate(LWindow& dialog, uint32_t rate)
{
    char text[32];
    // UpdateFromSettings chooses rates by this exact text, such as "44100 Hz". A change to the
    // wording here must be made there too, and the same holds for the sizes in AddSize.
    snprintf(text, sizeof text, "%u%s", rate, " Hz");
    const int index = dialog.PDLAddString(IDC_WAVE_RATE, text);
    dialog.PDLSetItemData(IDC_WAVE_RATE, index, rate);
}

void AddSize(LWindow& dialog, uint16_t bits)
{
    char text[32];
    snprintf(text, sizeof text, "%u%s", (unsigned)bits, " bits (entero)");
    const int index = dialog.PDLAddString(IDC_WAVE_SIZE, text);
    dialog.PDLSetItemData(IDC_WAVE_SIZE, index, bits);
}

void AddChannels(LWindow& dialog, const char* text, int channels)
{
    const int index = dialog.PDLAddString(IDC_WAVE_CHANNELS, text);
    dialog.PDLSetItemData(IDC_WAVE_CHANNELS, index, (uintptr_t)channels);
}

// The entry after the first ("Coincidir origen") whose item data is the value; -1 when none.
int FindExplicitEntry(const LWindow& dialog, int cid, uintptr_t value)
{
    const int count = dialog.PDLGetCount(cid);
    // Entry 0 is skipped because its data can equal that of a named entry. With no rate limit,
    // 44100 is found at position 7, "44100 Hz", and not at position 0.
    for (int i = 1; i < count; i++)
        if (dialog.PDLGetItemData(cid, i) == value)
            return i;
    return -1;
}

// The chosen entry's item data; 0 when nothing is chosen.
uintptr_t ChosenData(const LWindow& dialog, int cid)
{
    const int index = dialog.PDLGetCurSel(cid);
    return index < 0 ? 0 : dialog.PDLGetItemData(cid, index);
}

} // namespace

// Works out the dependent fields from the tag, channels, rate and sample bits, so those must be
// set before the call.
void LWaveFormatDeriveSizes(LWaveFileFormat& format)
{
    const uint32_t channels = format.nChannels & 0xFF;
    if (format.wFormatTag == 49) {
        // GSM 6.10: 320 samples in blocks of 65 bytes, mono.
        format.nBlockAlign = 65;
        // At 8000 Hz this is 8000 * 65 / 320 = 1625 bytes per second. Multiplying first keeps the
        // division from losing the fraction.
        format.nAvgBytesPerSec = format.nSamplesPerSec * 65 / 320;
        format.wBitsPerSample = 0;
        format.cbSize = 2;
        // The samples per block go in as two bytes, low byte first: 320 becomes 64 and 1.
        format.extra[0] = 320 & 0xFF;
        format.extra[1] = 320 >> 8;
        return;
    }
    // Sample bits are rounded up to whole bytes, so 12 bits take 2. Stereo with 16 bits gives a
    // block of 4 bytes and, at 44100 Hz, 176400 bytes per second.
    format.nBlockAlign = (uint16_t)(channels * ((format.wBitsPerSample + 7u) / 8u));
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    format.cbSize = 0;
    format.extra[0] = format.extra[1] = 0;
}

LWaveEncodeDlg::LWaveEncodeDlg(int channels, int rate, bool autoAllowed)
    : channelLimit(channels), rateLimit(rate), autoPresetAllowed(autoAllowed)
{
}

bool LWaveEncodeDlg::Open(LWindowHandle parent, LWaveFileFormat& edited)
{
    // Set before the dialog runs, since RestoreSavedFormat reads through it during opening and
    // CmOk writes through it. The caller's structure must last until the dialog has closed.
    format = &edited;
    return LDialog::Open(parent, kOpenGenDataWAVEENCODE);
}

void LWaveEncodeDlg::InitDialog()
{
    PDLFill(IDC_WAVE_PRESET, const_cast<const char**>(kPresets));
    int preset = SettingIndex("Preset");
    // A stored preset the list does not have is read as the automatic one.
    if (preset < 0 || preset > kPresetLow)
        preset = kPresetAuto;
    PDLSetCurSel(IDC_WAVE_PRESET, preset);
    // No list position is -1, so the first update is never taken for a repeat and the lists do get
    // filled.
    lastEncoding = -1;
    lastPreset = -1;
    PDLFill(IDC_WAVE_ENCODING, const_cast<const char**>(kEncodings));
    // Only while this is set does a PCM fill end by restoring the saved format. Later fills start
    // from the first entries instead.
    initialising = true;
    UpdateFromSettings(true);
    initialising = false;
    HandlePDLSelChange(IDC_WAVE_PRESET, kCmPresetChosen);
    HandlePDLSelChange(IDC_WAVE_ENCODING, kCmEncodingChosen);
    HandlePDLSelChange(IDC_WAVE_CHANNELS, kCmChannelsChosen);
    HandlePDLSelChange(IDC_WAVE_RATE, kCmRateChosen);
    HandlePDLSelChange(IDC_WAVE_SIZE, kCmSizeChosen);
}

void LWaveEncodeDlg::Command(int command, int detail)
{
    switch (command) {
    case IDC_WAVE_DEFAULTS:
        PDLSetCurSel(IDC_WAVE_PRESET, kPresetAuto);
        UpdateFromSettings(true);
        break;
    case kCmPresetChosen:
        UpdateFromSettings(false);
        break;
    case kCmEncodingChosen:
        // The order matters: the refill may change the selected entries that the preset is judged
        // by, and it records the encoding that EnableControls reads.
        CmUpdateFormats();
        CmUpdatePresetOnParamsChange();
        // The sample size shows or hides with the encoding at once.
        EnableControls();
        break;
    case kCmChannelsChosen:
    case kCmRateChosen:
    case kCmSizeChosen:
        CmUpdatePresetOnParamsChange();
        break;
    default:
        LDialog::Command(command, detail);
        break;
    }
}

void LWaveEncodeDlg::UpdateFromSettings(bool readSettings)
{
    const int preset = PDLGetCurSel(IDC_WAVE_PRESET);
    // Nothing happens when the preset is unchanged. CmUpdatePresetOnParamsChange relies on this,
    // as it sets lastPreset together with the list.
    if (preset == lastPreset)
        return;
    switch (preset) {
    case kPresetAuto:
        // With the automatic preset not allowed, the four lists show no choice at all, and CmOk
        // leaves the channels and rate of the format as they came in.
        if (!autoPresetAllowed) {
            for (int cid : {IDC_WAVE_ENCODING, IDC_WAVE_CHANNELS, IDC_WAVE_RATE, IDC_WAVE_SIZE})
                PDLSetCurSel(cid, -1);
            lastPreset = kPresetAuto;
            EnableControls();
            return;
        }
        PDLSetCurSel(IDC_WAVE_ENCODING, kEncodingPCM);
        CmUpdateFormats();
        for (int cid : {IDC_WAVE_CHANNELS, IDC_WAVE_RATE, IDC_WAVE_SIZE})
            PDLSetCurSel(cid, 0);
        lastEncoding = kEncodingPCM;
        break;
    case kPresetCustom:
        if (readSettings) {
            // No stored encoding, or one the list does not have, is PCM: the lists are then
            // filled and OK writes a whole format.
            int encoding = SettingIndex("CodecIndex");
            if (encoding < kEncodingPCM || encoding > kEncodingMuLaw)
                encoding = kEncodingPCM;
            PDLSetCurSel(IDC_WAVE_ENCODING, encoding);
        }
        // When the person picks this preset, the encoding is not read again. It normally equals
        // lastEncoding, so the lists keep their entries as a starting point.
        CmUpdateFormats();
        break;
    case kPresetHigh:
    case kPresetMedium:
    case kPresetLow: {
        PDLSetCurSel(IDC_WAVE_ENCODING, kEncodingPCM);
        CmUpdateFormats();
        lastEncoding = kEncodingPCM;
        const bool low = preset == kPresetLow;
        // The choices are made by text and must match kStandardChannels, AddRate and AddSize
        // letter for letter.
        PDLSetCurSel(IDC_WAVE_CHANNELS, low ? "Mono" : "Estéreo");
        PDLSetCurSel(IDC_WAVE_RATE, preset == kPresetHigh ? "44100 Hz" : preset == kPresetMedium ? "22050 Hz" : "8000 Hz");
        PDLSetCurSel(IDC_WAVE_SIZE, low ? "8 bits (entero)" : "16 bits (entero)");
        break;
    }
    default:
        break;
    }
    lastPreset = preset;
    EnableControls();
}

void LWaveEncodeDlg::CmUpdateFormats()
{
    const int encoding = PDLGetCurSel(IDC_WAVE_ENCODING);
    // A rebuild would throw away the selected channels, rate and size, so the same encoding leaves
    // the lists alone.
    if (encoding == lastEncoding)
        return;
    switch (encoding) {
    case kEncodingPCM:
        CmUpdateFormatPCM();
        break;
    case kEncodingGSM: {
        // The size list is not touched here: EnableControls hides it for this encoding and CmOk
        // writes 0 bits.
        PDLClear(IDC_WAVE_CHANNELS);
        PDLClear(IDC_WAVE_RATE);
        AddRate(*this, 8000);
        AddChannels(*this, "Mono", 1);
        PDLSetCurSel(IDC_WAVE_RATE, 0);
        PDLSetCurSel(IDC_WAVE_CHANNELS, 0);
        break;
    }
    case kEncodingALaw:
    case kEncodingMuLaw:
        // The PCM fill supplies channels and rates, and during opening also restores the saved
        // ones. The size list is replaced afterwards, so 8 bits is the one size offered whatever
        // was restored.
        CmUpdateFormatPCM();
        PDLClear(IDC_WAVE_SIZE);
        AddSize(*this, 8);
        PDLSetCurSel(IDC_WAVE_SIZE, 0);
        break;
    default:
        break;
    }
    lastEncoding = encoding;
}

void LWaveEncodeDlg::CmUpdateFormatPCM()
{
    for (int cid : {IDC_WAVE_CHANNELS, IDC_WAVE_RATE, IDC_WAVE_SIZE})
        PDLClear(cid);
    for (const auto& entry : kStandardChannels) {
        const bool mono = entry.channels == 1 && strcmp(entry.text, "Mono") == 0;
        // A limit of 0 offers all five entries. A limit of 1 leaves just "Mono", 2 leaves
        // "Coincidir origen" and "Estéreo", and 6 leaves just "5.1", since the limit is compared
        // for equality.
        if (mono ? channelLimit <= 1 : channelLimit <= 0 || channelLimit == entry.channels)
            AddChannels(*this, entry.text, entry.channels);
    }
    {
        const int index = PDLAddString(IDC_WAVE_RATE, kMatchSource);
        PDLSetItemData(IDC_WAVE_RATE, index, kMatchSourceRate);
    }
    // A limit of 48000 keeps the eight rates from 6000 to 48000. "Coincidir origen" was added
    // above whatever the limit is.
    for (uint32_t rate : kRates)
        if (rateLimit == 0 || (uint32_t)rateLimit >= rate)
            AddRate(*this, rate);
    for (uint16_t bits : kSizes)
        AddSize(*this, bits);
    for (int cid : {IDC_WAVE_CHANNELS, IDC_WAVE_RATE, IDC_WAVE_SIZE})
        PDLSetCurSel(cid, 0);
    // Must follow the fill and the default choices, because it selects among the new entries and
    // replaces those defaults.
    if (initialising)
        RestoreSavedFormat();
}

void LWaveEncodeDlg::RestoreSavedFormat()
{
    const int preset = SettingIndex("Preset");
    // A preset never stored reads as -1 and is treated like the automatic one: the first entries
    // stay selected.
    if (preset <= kPresetAuto || !format)
        return;
    if (preset <= kPresetLow)
        PDLSetCurSel(IDC_WAVE_PRESET, preset);
    switch (format->wFormatTag) {
    case 6:
        PDLSetCurSel(IDC_WAVE_ENCODING, kEncodingALaw);
        break;
    case 7:
        PDLSetCurSel(IDC_WAVE_ENCODING, kEncodingMuLaw);
        break;
    case 49:
        PDLSetCurSel(IDC_WAVE_ENCODING, kEncodingGSM);
        break;
    default:
        // Any other tag is shown as PCM, the encoding OK writes for it.
        PDLSetCurSel(IDC_WAVE_ENCODING, kEncodingPCM);
        break;
    }
    // The named entries are looked up by their value ("Coincidir origen" only when none has it),
    // so that a saved 5.1 or 7.1 and a saved 44100 Hz show as such.
    auto select = [this](int cid, uintptr_t value) {
        int index = FindExplicitEntry(*this, cid, value);
        // Needed where the value exists only at the top, such as 16 bits among the PCM sizes. A
        // value found nowhere leaves the selection as it is.
        if (index < 0 && PDLGetCount(cid) > 0 && PDLGetItemData(cid, 0) == value)
            index = 0;
        if (index >= 0)
            PDLSetCurSel(cid, index);
    };
    // A set flag keeps the first entry, so a saved "Coincidir origen" does not come back as "44100
    // Hz" although both store 44100.
    if (!SettingOn("SampleRateAuto"))
        select(IDC_WAVE_RATE, format->nSamplesPerSec);
    if (!SettingOn("BPSAuto"))
        select(IDC_WAVE_SIZE, format->wBitsPerSample);
    if (!SettingOn("ChansAuto"))
        select(IDC_WAVE_CHANNELS, format->nChannels & 0xFF);
}

void LWaveEncodeDlg::CmUpdatePresetOnParamsChange()
{
    int preset = kPresetCustom;
    if (PDLGetCurSel(IDC_WAVE_ENCODING) == kEncodingPCM) {
        const int channelEntry = PDLGetCurSel(IDC_WAVE_CHANNELS);
        const int rateEntry = PDLGetCurSel(IDC_WAVE_RATE);
        const uintptr_t bits = ChosenData(*this, IDC_WAVE_SIZE);
        const uintptr_t channels = ChosenData(*this, IDC_WAVE_CHANNELS);
        const uintptr_t rate = ChosenData(*this, IDC_WAVE_RATE);
        // Both lists at their first entry with 16 bits mean automatic. The named presets need
        // explicit entries in both, so "Coincidir origen" channels with "44100 Hz" count as
        // custom.
        if (channelEntry == 0 && rateEntry == 0 && bits == 16)
            preset = kPresetAuto;
        else if (channelEntry > 0 && rateEntry > 0) {
            if (bits == 16 && channels == 2 && rate == 44100)
                preset = kPresetHigh;
            else if (bits == 16 && channels == 2 && rate == 22050)
                preset = kPresetMedium;
            else if (bits == 8 && channels == 1 && rate == 8000)
                preset = kPresetLow;
        }
    }
    PDLSetCurSel(IDC_WAVE_PRESET, preset);
    // Recording the preset here makes UpdateFromSettings see no change, so the person's own
    // choices are not overwritten.
    lastPreset = preset;
}

void LWaveEncodeDlg::EnableControls()
{
    const bool size = lastEncoding != kEncodingGSM;
    ShowControl(IDC_WAVE_SIZE, size);
    ShowControl(IDC_WAVE_SIZE_LABEL, size);
}

bool LWaveEncodeDlg::CmOk()
{
    const int preset = PDLGetCurSel(IDC_WAVE_PRESET);
    StoreInt("Preset", preset);
    // The three flags follow the preset at first; the custom PCM case below can then raise two of
    // them singly.
    const char* automatic = preset == kPresetAuto ? "1" : "0";
    for (const char* key : {"FormatAuto", "SampleRateAuto", "ChansAuto"})
        LUserSettingSetString(kSection, key, automatic);
    if (!format)
        return true;
    if (preset == kPresetAuto) {
        // What the dialog shows for it ("Coincidir origen", 16 bits): the captured stream's own
        // format, never the channels and rate a preset chosen before left in the format.
        format->wFormatTag = 1;
        format->wBitsPerSample = 16;
        // Otherwise the channels and rate stay as the caller passed them, and only the sizes are
        // worked out anew.
        if (autoPresetAllowed) {
            format->nChannels = (uint16_t)kStandardChannels[0].channels;
            format->nSamplesPerSec = kMatchSourceRate;
        }
        LWaveFormatDeriveSizes(*format);
        return true;
    }
    const int encoding = PDLGetCurSel(IDC_WAVE_ENCODING);
    if (preset == kPresetCustom && encoding == kEncodingPCM) {
        // The flag records that the first entry was chosen, which the number written to the format
        // cannot show.
        if (PDLGetCurSel(IDC_WAVE_CHANNELS) == 0)
            LUserSettingSetString(kSection, "ChansAuto", "1");
        if (PDLGetCurSel(IDC_WAVE_RATE) == 0)
            LUserSettingSetString(kSection, "SampleRateAuto", "1");
    }
    // With no encoding chosen the index is -1, so the range test keeps it from reaching the table
    // and gives tag 1.
    format->wFormatTag = encoding >= kEncodingPCM && encoding <= kEncodingMuLaw ? kEncodingTags[encoding] : 1;
    format->nChannels = (uint16_t)ChosenData(*this, IDC_WAVE_CHANNELS);
    format->nSamplesPerSec = (uint32_t)ChosenData(*this, IDC_WAVE_RATE);
    format->wBitsPerSample = encoding == kEncodingGSM ? 0 : (uint16_t)ChosenData(*this, IDC_WAVE_SIZE);
    LWaveFormatDeriveSizes(*format);
    StoreInt("CodecIndex", encoding);
    return true;
}

void LWaveEncodeDlg::CmHelp()
{
    char address[LSTR];
    snprintf(address, sizeof address, "https://" LPRODUCT_WEBSITE "/kb/es/%d.html", kHelpArticle);
    LOpenWebPage(address);
}
