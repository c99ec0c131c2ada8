/*
 * Cuts text at each line end in one forward pass.
 */
#include "support/textlines.h"

std::vector<std::string> SplitLines(const std::string& text, bool crlfOnly)
{
    const std::string end = crlfOnly ? "\r\n" : "\n";
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t at = text.find(end, start);
        if (at == std::string::npos)
            at = text.size();
        std::string line = text.substr(start, at - start);
        if (!crlfOnly && !line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        // Steps past the end, so "a\nb\n" gives two lines and no empty third; an unfinished last
        // line ends the loop.
        start = at + end.size();
    }
    return lines;
}
