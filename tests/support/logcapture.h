#pragma once
// Captures the activity log's lines while the object lives (it stands in as the log's window).

#include <mutex>
#include <string>
#include <vector>

#include "kitbase/gen/llog.h"

class LogCapture : public LLogDisplay {
public:
    struct Line {
        std::string message;
        // 1 for an error line.
        int level = 0;
    };

    LogCapture() { gLLog.SetLogWindow(this); }
    ~LogCapture() { gLLog.DetachLogWindow(this); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void DisplayLogLine(const char*, const char* message, uint8_t level) override
    {
        std::lock_guard<std::mutex> hold(mutex);
        lines.push_back({message ? message : "", level});
    }

    std::vector<Line> Lines()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return lines;
    }
    // The messages of the error lines, in order.
    std::vector<std::string> ErrorMessages()
    {
        std::vector<std::string> errors;
        for (const Line& line : Lines())
            if (line.level == 1)
                errors.push_back(line.message);
        return errors;
    }

private:
    std::mutex mutex;
    std::vector<Line> lines;
};
