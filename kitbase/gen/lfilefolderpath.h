#pragma once
// Within the file layer: a folder path in its plain form.

// path without trailing separators ("/" stays "/"); a path longer than LSTR - 1 characters is
// not cut: out is left empty, with an error line, and the result is false.
bool LFileCopyFolderPath(char* out, const char* path);
