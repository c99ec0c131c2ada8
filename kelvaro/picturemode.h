#pragma once
// The program's picture mode, for the tests and for a person checking the look: the hidden
// option "-windowpictures <folder>" makes the running program open its main window, its settings
// sheet, its recordings browser and its about box in turn and write two PNG pictures of each into the folder, what the
// window server shows ("<name>-screen.png") and what the window draws by itself
// ("<name>-drawn.png"), then trace "PictureModeRun pictures written". The names are "maindialog",
// "settings", "findplay" and "about".

#include "kitbase/mac/lmainwindow.h"

// The folder (LSTR) the arguments name after "-windowpictures"; false when they ask for nothing.
bool PictureModeRequested(const char* const* argv, int argc, char* folder);

// Takes the pictures over the main window. Main thread.
void PictureModeRun(LMainWindow& main, const char* folder);
