#pragma once
// The activity log: the user-visible record of what the program did. One file per local
// calendar day in the application's "Logs" folder, each line the local time "HH:MM:SS", a blank,
// the message and CR LF; the same lines appear in the main window's status list while one is
// attached (LLogWindow, in the window layer). Any thread may write.

#include <pthread.h>

#include <cstdint>
#include <ctime>

#include "kitbase/gen/ltypes.h"

// Where the log's lines are shown besides the file: the window layer's status list implements
// it and attaches itself.
class LLogDisplay {
public:
    virtual void DisplayLogLine(const char* time, const char* message, uint8_t level) = 0;

protected:
    ~LLogDisplay() = default;
};

class LLog {
public:
    // Makes the log folder.
    LLog();

    // The writer every other one ends in; level 1 marks an error line in the status list.
    void LogWithoutEmailing(const char* message, uint8_t level);
    // The two texts joined into one message.
    void Log(const char* text, const char* text2, uint8_t level);
    // Attaches the status list (null detaches); one at a time.
    void SetLogWindow(LLogDisplay* window);
    // Detaches the status list if it is the one attached.
    void DetachLogWindow(LLogDisplay* window);

    char szFolder[LSTR] = "";
    LLogDisplay* pWindow = nullptr;
    // The second the time text and the file path were made for.
    time_t tLastName = 0;
    char szTime[16] = "";
    char szFilePath[LSTR] = "";

private:
    // Guards the time text and the file path while a new second rewrites them. A plain mutex:
    // the log is never destroyed, so lines written during the process's end still find it.
    pthread_mutex_t mNames = PTHREAD_MUTEX_INITIALIZER;
};
extern LLog gLLog;

// The wall clock the log reads, in seconds. Tests replace it.
typedef time_t (*LLogClock)();
extern LLogClock gpfnLLogClock;

void LOG(const char* message);
void LOG(const char* text, const char* text2);
void LOGERROR(const char* message);
// At most 511 characters of the formatted message.
void LOGF(const char* format, ...) __attribute__((format(printf, 1, 2)));
