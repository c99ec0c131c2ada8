#pragma once
// The player windows. LPlayDlg lays the player's controls out (side by side, or stacked in a
// window taller than wide), opens the recording as the window is built, starts the waveform and
// starts playing at once; with the options of a previous or next track it hands those back to
// its opener: through the result integer, and for the buttons also through inter-window message
// 3 (next) or 4 (previous) to the parent window. LPlayDlgModeless is the same window floating
// without a modal run, as the recordings browser keeps one over its own player info and drives
// it (seek, playing and paused states, close). Main thread only.

#include <cstdint>

#include "kitbase/gui/lplayerbasedlg.h"

// How a player ended, as its result integer tells it.
enum : int32_t {
    LPLAYDLG_RESULT_PREVIOUS = 2,
    LPLAYDLG_RESULT_NEXT = 3,
};

// The messages a player sends its parent window.
enum : int {
    LPLAYDLG_MSG_DEVICE_CHANGED = 2,
    LPLAYDLG_MSG_NEXT = 3,
    LPLAYDLG_MSG_PREVIOUS = 4,
};

// The timer that starts playing once the window runs.
constexpr int kPlayDlgAutoPlayTimer = 200;

class LPlayDlg : public LPlayerBaseDlg {
public:
    explicit LPlayDlg(LPlayerBaseInfo& playerInfo) : LPlayerBaseDlg(playerInfo) {}

    void InitDialog() override;
    void DestroyDialog() override;
    void Command(int id, int detail) override;
    bool EvKeyDown(LKey key) override;
    void EvTimer(int id) override;
    void spntfPlay(long value) override;
    void spntfStop(long value) override;
    // Both layouts for a client area of W x H pixels; also the resize handler.
    void LayoutControls(int width, int height) override;

    // Opens the recording once to learn its length and rate, and shows the start.
    void InitFile();
    // An owner that starts playing itself right after opening (at its own place) takes the
    // window's own start away, so that it neither starts over nor says twice that the recording
    // cannot be read.
    void CancelAutoPlay() { bAutoPlay = false; }
    void CmPlayNextTrack();
    void CmPlayPreviousTrack();

    // Set by the owner before opening: where the window says it ended with the previous (2) or
    // next (3) track. Null: nowhere.
    int32_t* result = nullptr;

private:
    bool bAutoPlay = false;
};

class LPlayDlgModeless : public LPlayDlg {
public:
    explicit LPlayDlgModeless(LPlayerBaseInfo& playerInfo) : LPlayDlg(playerInfo) { result = &resultValue; }

    void InitDialog() override;
    using LPlayDlg::Close;
    // Keeps the window's size under "LPlayDlgModeless", then closes with the code.
    void Close(int code) override;
    void CmSetPlayDevice() override;

    // Moves a playing player to t; in any state the next play starts there.
    void Seek(LSoundTime t);
    // The player's state word is not 0.
    bool IsPlaying() const;
    // Paused by the user: the player is stopped and the window keeps the place.
    bool IsPaused() const { return paused; }
    // Where playing is (playing), or where it will go on (paused); in the recording's own time.
    LSoundTime GetPlayPosition() const;

    int32_t resultValue = 0;
    // The owner's window view: the device-change message goes there.
    LWindowHandle parent = nullptr;
};
