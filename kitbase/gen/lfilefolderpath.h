#pragma once
// Within the file layer: a folder path in its plain form.

// path cut to LSTR - 1 characters, without trailing separators ("/" stays "/").
void LFileCopyFolderPath(char* out, const char* path);
