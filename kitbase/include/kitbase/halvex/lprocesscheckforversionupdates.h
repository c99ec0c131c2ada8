#pragma once
// The version file on the maker's service: "version=<number>&info=<text>&download=<address>",
// fetched over HTTPS from the version host.

#include <cstddef>

#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/ltypes.h"

// The path of this build's version file.
#define LVERSION_FILE_PATH "/versions/kelvaro_mac_es.txt"

// The job's data: what the version file said.
struct LProcessCheckForVersionUpdates {
    double dNewestVersion = 0;
    // UTF-8, each at most 259 characters.
    char szInfo[LSTR] = {};
    char szDownloadLink[LSTR] = {};
};

// Fetches and reads the version file (status "Comprobando si hay versión actualizada..."):
// 0 with the three values, 1 stopped, 2 when it cannot be fetched or one value is missing.
lprresult_t Process(LProcessInterface& p, LProcessCheckForVersionUpdates& data);

// Reads the three values, in this order, from a response: only from its body (after the first
// blank line), never from its status line or headers. Each value ends at the next '&' or line
// end. False (traced "could not find <key>=") when one is missing.
bool LVersionFileParse(const char* response, LProcessCheckForVersionUpdates& data);

// The version file's address: "https://<version host>" LVERSION_FILE_PATH, into out (LSTR).
void LVersionFileURL(char* out);

// A version number as the file and the settings write it (always with a point, whatever the
// locale): the number at the start of text, 0 when there is none.
double LVersionParseNumber(const char* text);

// This build's version (LPRODUCT_VERSION) as the checks compare it.
double LVersionCurrent();
