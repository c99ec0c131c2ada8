#include "kitbase/gen/llog.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kitbase/gen/ldatetime.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lproductinfo.h"
#include "kitbase/gen/lstringlong.h"

namespace {

constexpr unsigned kLockTimeoutMs = 500;

time_t SystemClock()
{
    return time(nullptr);
}

} // namespace

LLogClock gpfnLLogClock = SystemClock;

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
    time_t now = gpfnLLogClock();
    char timeText[sizeof(szTime)];
    char path[LSTR];
    {
        // Another thread may be making the names of a new second: never read half of them.
        pthread_mutex_lock(&mNames);
        if (now != tLastName) {
            LDateTimeDecoder local(now);
            snprintf(szTime, sizeof(szTime), "%.2d:%.2d:%.2d", local.GetHour(), local.GetMinute(), local.GetSecond());
            char name[LSTR];
            snprintf(name, sizeof(name), "%.4d-%.2d-%.2d " LPRODUCT_TITLE " _ Registro.txt", local.GetYear(),
                     local.GetMonth(), local.GetDay());
            LFile::_MakeFilePath(szFilePath, szFolder, name, "");
            tLastName = now;
        }
        memcpy(timeText, szTime, sizeof(timeText));
        memcpy(path, szFilePath, sizeof(path));
        pthread_mutex_unlock(&mNames);
    }

    LStringLongTemplate<char> line;
    line.sprintf("%s %s\r\n", timeText, message);
    int fd = LFile::_OpenAppendAlways(path, kLockTimeoutMs);
    if (fd != -1) {
        ssize_t written = write(fd, line.c_str(), line.GetLength());
        (void)written;
        close(fd);
    }
    if (LLogDisplay* window = pWindow)
        window->DisplayLogLine(timeText, message, level);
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
    vsnprintf(message, sizeof(message), format ? format : "", args);
    va_end(args);
    gLLog.LogWithoutEmailing(message, 0);
}
