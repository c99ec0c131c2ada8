#pragma once
// Files and folders of a test inside its scratch world ($TMPDIR).

#include <string>

// A new empty folder below $TMPDIR whose name begins with prefix.
std::string MakeScratchFolder(const char* prefix);
// $TMPDIR joined with the name.
std::string ScratchPath(const std::string& name);
// The whole file as bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
// Replaces the file's content with text.
void WriteWholeFile(const std::string& path, const std::string& text);
