/*
 * Runs the whole list of unit tests inside a progress dialog and writes a text report to the temp
 * folder. LUnitTestsRunAll opens the dialog, whose MainFunction starts the report, installs
 * components where required and then runs the tests; status and error texts arriving meanwhile are
 * added to the same report. When the dialog succeeds, the report is opened for the user.
 */
#include "kitbase/mac/lunittestrunall.h"

#include <cstdio>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lproductinfo.h"
#include "kitbase/mac/lworkspace.h"
#include "kitbase/unix/lfileref.h"

namespace {

// A report line's text, its end aside.
constexpr size_t kReportLineSize = 1024;

} // namespace

LUnitTestInterfaceGUI::LUnitTestInterfaceGUI(const char* caption, const LUnitTestList& list)
    : LUnitTestInterface<LProgressDialog>(caption), pList(&list)
{
}

LUnitTestInterfaceGUI::~LUnitTestInterfaceGUI()
{
    LFileCloseHandle(hReport);
}

void LUnitTestInterfaceGUI::GetReportPath(char* path)
{
    char folder[LSTR];
    LFile::GetTempFolder(folder);
    LFile::_MakeFilePath(path, folder, "utestlog.txt", "");
}

void LUnitTestInterfaceGUI::WriteReport(const char* text)
{
    if (hReport == -1)
        return;
    char line[kReportLineSize + 2];
    // Stops at 1023 bytes, so text and line end fit in the buffer; the length goes to Write, so no
    // terminating zero is needed.
    size_t n = strnlen(text, kReportLineSize - 1);
    memcpy(line, text, n);
    line[n++] = '\r';
    line[n++] = '\n';
    LWriteFileRef(hReport).Write(line, n);
}

void LUnitTestInterfaceGUI::SetError(const char* text)
{
    bErrors = true;
    char line[kReportLineSize];
    snprintf(line, sizeof(line), "*** %s", text ? text : "");
    WriteReport(line);
}

void LUnitTestInterfaceGUI::SetStatus(const char* text, int level)
{
    LProgressDialog::SetStatus(text, level);
    utimems_t elapsed = LUnitTestTickCount() - dwReportStartMs;
    // The clock time is the start time plus the elapsed ticks: a start at 14:00:00 and 65250 ms
    // give 14:01:05.250. Each level indents the text by three blanks.
    time_t at = tStart + (time_t)(elapsed / 1000u);
    struct tm local;
    localtime_r(&at, &local);
    char stamp[32];
    snprintf(stamp, sizeof(stamp), "%.2d:%.2d:%.2d.%.3u", local.tm_hour, local.tm_min, local.tm_sec,
             (unsigned)(elapsed % 1000u));
    char line[kReportLineSize];
    snprintf(line, sizeof(line), "%s  %*s%s", stamp, level > 0 ? level * 3 : 0, "", text ? text : "");
    WriteReport(line);
}

bool LUnitTestInterfaceGUI::MainFunction()
{
    tStart = time(nullptr);
    dwReportStartMs = LUnitTestTickCount();
    char path[LSTR];
    GetReportPath(path);
    LFileCloseHandle(hReport);
    // If the file cannot be opened, hReport stays -1, WriteReport does nothing and the tests still
    // run.
    hReport = LFile::_OpenWrite(path, 3000);
    if (hReport != -1) {
        WriteReport("UNITTEST: " LPRODUCT_TITLE " v. " LPRODUCT_VERSION);
        WriteReport("Build Date/Time: " __DATE__ " " __TIME__);
        WriteReport("--------------------");
    }
    lprresult_t result = LUnitTestComponentsInstallIfRequired(*this, *pList);
    // Tests run only once the components are installed.
    if (result == LPROCESS_COMPLETE)
        result = LUnitTestsRun(*this, *pList);
    if (LDebug::bError) {
        WriteReport("*** Errors in debug log. Debug log should be open.");
        bErrors = true;
    }
    WriteReport("--------------------");
    return result != LPROCESS_STOPPED;
}

bool LUnitTestsRunAll(appkit::View* parent)
{
    LTRACEPF("%s", "");
    LUnitTestInterfaceGUI p("Running Unit Tests", LUnitTestList::Singleton());
    p.dwStartMs = LUnitTestTickCount();
    if (!p.Open(parent))
        return false;
    char path[LSTR];
    LUnitTestInterfaceGUI::GetReportPath(path);
    LOpenFile(path);
    return true;
}

