#pragma once
// The run of every registered self test from the main window's command: under a progress
// dialog, with a plain-text report "utestlog.txt" in the temporary folder that is opened in the
// user's default application afterwards.

#include <ctime>

#include "kitbase/gen/lunittestrun.h"
#include "kitbase/mac/lprogressdialog.h"

class LUnitTestInterfaceGUI : public LUnitTestInterface<LProgressDialog> {
public:
    LUnitTestInterfaceGUI(const char* caption, const LUnitTestList& list);
    // Closes the report.
    ~LUnitTestInterfaceGUI() override;

    // Sets the errors flag and writes "*** " and the text to the report.
    void SetError(const char* text) override;
    // Shows the text in the dialog and writes a time-stamped, indented line to the report.
    void SetStatus(const char* text, int level) override;
    // Opens the report, installs the tests' components, runs the tests and closes the report
    // with the verdict of the trace. False only when the run was stopped.
    bool MainFunction() override;

    // The report's path (LSTR characters).
    static void GetReportPath(char* path);

    const LUnitTestList* pList;
    int hReport = -1;
    time_t tStart = 0;
    utimems_t dwReportStartMs = 0;

private:
    void WriteReport(const char* text);
};

// Runs every registered test under a progress dialog over the parent view, then opens the
// report. True when the run was not stopped.
bool LUnitTestsRunAll(appkit::View* parent);
// The window that lets a developer pick self tests to run (lunittestrunnerdlg.h), over the view
// until the user closes it.
void LUnitTestsSelectAndRun(appkit::View* parent);
