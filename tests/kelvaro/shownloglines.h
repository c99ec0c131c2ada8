#pragma once
// The lines of the recorder window's activity log as it shows them, without their times.
#include <string>
#include <vector>

#include "kitbase/gen/lstringlong.h"
#include "maindialog.h"

inline std::vector<std::string> ShownLogLines(const MainDialog& dialog)
{
    LStringLongTemplate<char> text;
    dialog.logWindow.GetText(text);
    std::vector<std::string> lines;
    std::string all = text.c_str();
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos)
            end = all.size();
        std::string line = all.substr(start, end - start);
        size_t tab = line.find('\t');
        lines.push_back(tab == std::string::npos ? line : line.substr(tab + 1));
        start = end + 1;
    }
    return lines;
}
