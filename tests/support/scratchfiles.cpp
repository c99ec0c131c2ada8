#include "support/scratchfiles.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

std::string ScratchPath(const std::string& name)
{
    const char* tmp = getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name;
}

std::string MakeScratchFolder(const char* prefix)
{
    std::string pattern = ScratchPath(std::string(prefix) + ".XXXXXX");
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteWholeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}
