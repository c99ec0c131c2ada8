/*
 * Registers with gLLog for the object's lifetime and passes log lines to DisplayStatus.
 */
#include "kitbase/mac/llogwindow.h"

LLogWindow::LLogWindow()
{
    gLLog.SetLogWindow(this);
}

LLogWindow::~LLogWindow()
{
    gLLog.DetachLogWindow(this);
}

void LLogWindow::DisplayLogLine(const char* time, const char* message, uint8_t level)
{
    DisplayStatus(time, message, level);
}
