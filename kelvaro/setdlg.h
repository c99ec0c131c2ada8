#pragma once
// The settings sheet of the recorder.

#include "kitbase/mac/lcocoawindow.h"

// Runs the sheet modally over the parent; true when the user accepted it.
bool SetDlg(LWindowHandle parent);
