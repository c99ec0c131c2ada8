#pragma once
// "Opciones de codificador MP3": constant or variable bit rate, the rates and quality, the
// channel mode and the CRC of the MP3 recordings, edited on a settings object and saved to
// "MP3Encoder" on OK.

#include "kitbase/mac/ldialog.h"
#include "kitbase/snd/lmp3encodesettings.h"

class LMP3EncodeDlg : public LDialog {
public:
    explicit LMP3EncodeDlg(LMp3EncodeSettings& settings);

    // Runs the dialog modally over the parent's window (null: none); true after OK.
    bool Open(LWindowHandle parent);

    // The lists, then the controls from the settings object.
    void InitDialog() override;
    // The controls into the settings object; a variable-rate range the encoder handles badly is
    // pointed at and keeps the dialog open; else the settings are saved.
    bool CmOk() override;
    // The constant rate's controls only with constant bit rate; the deciding rate below 24 kbit/s
    // forces "Mono".
    void EnableControls() override;
    void Command(int command, int detail) override;
    // The online help article about MP3 encoding.
    void CmHelp() override;

    // The three bit-rate lists and the quality list, with their first choices.
    void BitrateQualityPDLsFill();
    // "Predeterminados": the encoder's defaults in the controls (nothing saved).
    void CmRestoreDefaults();

private:
    LMp3EncodeSettings& settings;
};

// Runs the MP3 encoder dialog on the settings over the parent (null: none); true when it was
// confirmed (the settings are saved then).
bool LMp3EncodeSettingsDialog(LMp3EncodeSettings& settings, LWindowHandle parent);
