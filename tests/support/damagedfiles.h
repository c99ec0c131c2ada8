#pragma once
// The damaged files kept in tests/data/damaged-<kind>: files of other programs, of damaged disks,
// and what the fuzz targets found. Each reader's table test reads every file of its folder; a
// file the table does not name fails it, so that none is kept without a case.

#include <string>
#include <vector>

// The names of the files in "damaged-<kind>", sorted.
std::vector<std::string> DamagedFileNames(const std::string& kind);
// The path of one of them.
std::string DamagedFilePath(const std::string& kind, const std::string& name);
// The file's bytes.
std::string DamagedFileBytes(const std::string& kind, const std::string& name);
