#include "kitbase/gen/llog.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/ldatetime.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lproductinfo.h"
#include "kitbase/gen/lstaticobjects.h"
#include "kitbase/gen/lstringlong.h"

namespace {

constexpr unsigned kLockTimeoutMs = 500;

} // namespace

// The activity log and its folder.
LLog gLLog LSTATICOBJECT(LSTATICOBJECT_LOG);

LLog::LLog()
{
    LFile::GetUserDataFolderAppSubFolder("Logs", szFolder);
}

void LLog::SetLogWindow(LLogDisplay* window)
{
    if (window && pWindow)
        LDebug::Log("LLog::SetLogWindow You can only have one LLogWindow per application", true);
    pWindow = window;
}

void LLog::DetachLogWindow(LLogDisplay* window)
{
    if (pWindow == window)
        pWindow = nullptr;
}

void LLog::LogWithoutEmailing(const char* message, uint8_t level)
{
    LDEBUGVALIDPTRREAD(message);
    if (!message || !message[0]) {
        LDebug::LogPrettyFunctionF("void LLog::LogWithoutEmailing(const tchar *, uint8_t)", true, "Empty log message");
        return;
    }
    time_t now = LClockWallTime().tv_sec;
    char timeText[sizeof(szTime)];
    char path[LSTR];
    bool folderOwn = false;
    {
        // Another thread may be making the names of a new second: never read half of them.
        mNames.Lock();
        if (now != tLastName || !bFolderChecked) {
            LDateTimeDecoder local(now);
            snprintf(szTime, sizeof(szTime), "%.2d:%.2d:%.2d", local.GetHour(), local.GetMinute(), local.GetSecond());
            char name[LSTR];
            snprintf(name, sizeof(name), "%.4d-%.2d-%.2d " LPRODUCT_TITLE " _ Registro.txt", local.GetYear(),
                     local.GetMonth(), local.GetDay());
            // No folder (one whose path did not fit) would put the file in the working folder.
            if (!szFolder[0] || !LFile::_MakeFilePath(szFilePath, szFolder, name, ""))
                szFilePath[0] = 0;
            tLastName = now;
            CheckFolder();
        }
        memcpy(timeText, szTime, sizeof(timeText));
        memcpy(path, szFilePath, sizeof(path));
        folderOwn = bFolderOwn;
        mNames.UnLock();
    }

    AppendToFile(path, folderOwn, timeText, message);
    if (LLogDisplay* window = pWindow)
        window->DisplayLogLine(timeText, message, level);
}

void LLog::CheckFolder()
{
    // The log folder and the application folder that holds it must be the user's own and closed
    // to others, or whoever may write there could put a link or a file of theirs in the log's
    // place.
    char reason[LSTR + 64] = "";
    char parent[LSTR];
    LFile::_GetFolderFromPath(parent, szFolder);
    bool own = szFolder[0] && LFile::TestFolderIsUsersOwn(szFolder, reason, sizeof(reason)) &&
               LFile::TestFolderIsUsersOwn(parent, reason, sizeof(reason));
    // One line for each folder refused, not one for each second.
    if (!own && (!bFolderChecked || strcmp(szRefusedFolder, szFolder) != 0))
        LDebug::Log("LLog the activity log is not written. The log folder is refused: ",
                    reason[0] ? reason : "it has no path", true);
    memcpy(szRefusedFolder, own ? "" : szFolder, own ? 1 : sizeof(szRefusedFolder));
    bFolderOwn = own;
    bFolderChecked = true;
}

void LLog::AppendToFile(const char* path, bool folderOwn, const char* timeText, const char* message)
{
    // Taken whole, so that two writers never both report the same lost lines.
    unsigned lost = nLostLines.exchange(0);
    LStringLongTemplate<char> line;
    if (lost)
        // The count goes in front of the line, in the same write: both reach the file or neither.
        line.sprintf("%s %u lines of the log could not be written before this one\r\n", timeText, lost);
    LStringLongTemplate<char> own;
    own.sprintf("%s %s\r\n", timeText, message);
    line.Append(own);
    if (!path[0] || !folderOwn || !LFile::_AppendWhole(path, kLockTimeoutMs, line.c_str(), line.GetLength()))
        nLostLines += lost + 1;
}

void LLog::Log(const char* text, const char* text2, uint8_t level)
{
    LStringLongTemplate<char> message(text ? text : "");
    message.Append(text2 ? text2 : "");
    LogWithoutEmailing(message.c_str(), level);
}

void LOG(const char* message)
{
    gLLog.LogWithoutEmailing(message, 0);
}

void LOG(const char* text, const char* text2)
{
    gLLog.Log(text, text2, 0);
}

void LOGERROR(const char* message)
{
    gLLog.LogWithoutEmailing(message, 1);
}

void LOGF(const char* format, ...)
{
    char message[512];
    va_list args;
    va_start(args, format);
    if (!format)
        format = "";
    vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    gLLog.LogWithoutEmailing(message, 0);
}
