#pragma once
// Downloading a companion program from the maker's download hosts and installing it into an
// applications folder.
//
// The download "<zip key>maci.zip" (lower case) is fetched over TLS into the user's Downloads
// folder and must match the SHA-256 the maker publishes in its version file (also over TLS)
// before it is unpacked; the disk image it holds ("<application key>_i.dmg", else
// "<application key>.dmg") is opened with LDMGMounter and the bundle copied from it with an
// argument vector: into the machine's applications folder, with administrator rights when the
// plain copy fails, and into the user's own when those are refused.

#include "kitbase/gen/lprocessinterface.h"

struct LLaunchApplication;

// The install-only job's data; the key is not owned.
struct LDownloadAndInstallApplication {
    const char* szBuildKey;
};

// Downloads, checks, unpacks and installs the record's program from one host.
lprresult_t ProcessDownloadAndInstallApplicationFromServer(LProcessInterface& p, const char* host,
                                                           const LLaunchApplication& data);
// Downloads the file to the local path from the host: the language path, the generic path, then
// the program's folder; the first that completes ends the search.
lprresult_t ProcessDownloadApplicationFromServer(LProcessInterface& p, const char* host, const char* fileName,
                                                 const char* localPath, const LLaunchApplication& data);
// Installs the application key's bundle from the image; the second text is not read.
lprresult_t ProcessInstallApplicationFromDMG(LProcessInterface& p, const char* imagePath, const char* unused,
                                             const char* applicationKey);
// Makes sure the program is installed, without starting it (both hosts, then the error
// "Error en la descarga, verifique su conexión internet e intente de nuevo").
lprresult_t Process(LProcessInterface& p, const LDownloadAndInstallApplication& data);

// The published digest of a download: "https://<version host>/versions/components/<file's name
// without .zip>_mac_es.txt", its "sha256=" line (65 bytes: 64 lower-case hex digits). False
// when it cannot be had.
lprresult_t ProcessGetPublishedDigest(LProcessInterface& p, const char* fileName, char* sha256);
