#pragma once
// The damaged files kept in tests/data/damaged-<kind>: files of other programs, of damaged disks,
// and what the fuzz targets found. Each reader's table test reads every file of its folder; a
// file the table does not name fails it, so that none is kept without a case.

#include <functional>
#include <string>
#include <vector>

#include "kitbase/snd/lsoundsource.h"

// The names of the files in "damaged-<kind>", sorted.
std::vector<std::string> DamagedFileNames(const std::string& kind);
// The path of one of them.
std::string DamagedFilePath(const std::string& kind, const std::string& name);
// The file's bytes.
std::string DamagedFileBytes(const std::string& kind, const std::string& name);

// A file a reader refuses: the error code of the source it gives, and a line the trace holds.
struct RefusedFile {
    const char* name;
    int code;
    const char* line;
};
// Opens each file with open and expects its code and line, and not one error line in the trace
// (an error line raises the program-error alert; an assertion writes one). Every file of the
// folder must be among the cases.
void ExpectDamagedFilesRefused(const std::string& kind, const std::vector<RefusedFile>& cases,
                               const std::function<LSoundSource(const char* path)>& open);
