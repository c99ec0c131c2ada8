#pragma once
// The folder recordings go into.

// The setting "RecordingsFolder" of section "Settings", by default the user's music folder
// joined with "Kelvaro"; created (mode 0777) when missing. out holds LSTR characters.
void GetKelvaroRecordingsFolder(char* out);
