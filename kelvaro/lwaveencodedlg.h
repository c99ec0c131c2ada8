#pragma once
// "Opciones de codificador Wave": the WAV recordings' format, chosen from presets or as a custom
// combination of encoding, channels, sample rate and sample size. OK writes the choice into the
// format record (the caller saves it) and remembers the dialog's own choices in "WavSettings".

#include "kitbase/mac/ldialog.h"
#include "kitbase/snd/lwavefile.h"

class LWaveEncodeDlg : public LDialog {
public:
    // The presets (pull-down 101) and encodings (pull-down 103), by index.
    enum { kPresetAuto = 0, kPresetCustom = 1, kPresetHigh = 2, kPresetMedium = 3, kPresetLow = 4 };
    enum { kEncodingPCM = 0, kEncodingGSM = 1, kEncodingALaw = 2, kEncodingMuLaw = 3 };

    // channelLimit and rateLimit 0: every channel count and rate is offered; autoPresetAllowed:
    // the automatic preset keeps the source's channels and rate.
    LWaveEncodeDlg(int channelLimit = 0, int rateLimit = 0, bool autoPresetAllowed = true);

    // Runs the dialog modally over the parent's window (null: none) on the format; true after OK.
    bool Open(LWindowHandle parent, LWaveFileFormat& format);

    void InitDialog() override;
    // Stores the choices in "WavSettings" and writes the chosen format into the record, with the
    // bytes per second and block align that go with it.
    bool CmOk() override;
    // The sample size shows unless the encoding is GSM.
    void EnableControls() override;
    void Command(int command, int detail) override;
    // The online help article about the WAV format.
    void CmHelp() override;

    // Applies the preset chosen in 101 (reading the custom encoding from the settings when
    // readSettings).
    void UpdateFromSettings(bool readSettings);
    // Fills the channel, rate and size lists for the encoding chosen in 103.
    void CmUpdateFormats();
    void CmUpdateFormatPCM();
    // Shows the preset the chosen parameters amount to.
    void CmUpdatePresetOnParamsChange();

private:
    // The saved format shown again; only while the dialog is being set up, so that a change the
    // user makes is never taken back.
    void RestoreSavedFormat();

    LWaveFileFormat* format = nullptr;
    int channelLimit;
    int rateLimit;
    int lastEncoding = -1;
    int lastPreset = -1;
    bool autoPresetAllowed;
    bool initialising = false;
};

// The bytes per second, block align and (for GSM) the extra bytes that go with the record's tag,
// channels, rate and bits per sample.
void LWaveFormatDeriveSizes(LWaveFileFormat& format);
