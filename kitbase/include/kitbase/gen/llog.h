#pragma once
// The activity log: the user-visible record of what the program did. One file per local
// calendar day in the application's "Logs" folder, each line the local time "HH:MM:SS", a blank,
// the message and CR LF; the same lines appear in the main window's status list while one is
// attached (LLogWindow, in the window layer). Any thread may write.

#include <atomic>
#include <cstdint>
#include <ctime>

#include "kitbase/gen/lmutex.h"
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
    // The second the time text and the file path were made for. The three are changed and read
    // under mNames (the tests set and read them while no other thread logs).
    time_t tLastName = 0;
    char szTime[16] = "";
    char szFilePath[LSTR] = "";

private:
    // Checks the log folder (and the folder holding it) on a change of name; one error line when
    // it becomes refused.
    void CheckFolder() REQUIRES(mNames);
    // Appends one line to the day's file, preceded by the count of lines lost before it.
    void AppendToFile(const char* path, bool folderOwn, const char* timeText, const char* message);

    // Whether the folder was checked since the log started, and what the check found.
    bool bFolderChecked GUARDED_BY(mNames) = false;
    bool bFolderOwn GUARDED_BY(mNames) = false;
    char szRefusedFolder[LSTR] GUARDED_BY(mNames) = "";
    // Lines the file did not take (a full disk, a size limit, a refused folder); the next line
    // that reaches the file says how many.
    std::atomic<unsigned> nLostLines{0};
    // Guards the time text, the file path and the folder's check while a new second rewrites
    // them; taken alone. A plain mutex: the log is never destroyed, so lines written during the
    // process's end still find it.
    LPosixMutex mNames = {PTHREAD_MUTEX_INITIALIZER};
};
extern LLog gLLog;

void LOG(const char* message);
void LOG(const char* text, const char* text2);
void LOGERROR(const char* message);
// At most 511 characters of the formatted message.
void LOGF(const char* format, ...) __attribute__((format(printf, 1, 2)));
