#pragma once
// The main window's status list that mirrors the activity log: building it attaches it to the
// log, destroying it detaches it.

#include "kitbase/gen/llog.h"
#include "kitbase/mac/lstatuswindow.h"

class LLogWindow : public LStatusWindow, public LLogDisplay {
public:
    LLogWindow();
    ~LLogWindow() override;

    void DisplayLogLine(const char* time, const char* message, uint8_t level) override;
};
