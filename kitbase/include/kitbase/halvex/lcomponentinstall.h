#pragma once
// Installing on-demand components into the shared components folder: downloads from the maker's
// web servers, the components shipped in the program's resources, versions and permissions.
//
// Code fetched from outside is only installed when it is what the maker published: every
// download goes over TLS, and the zip's SHA-256 must match the "sha256=" line of the component's
// version file (also fetched over TLS) before anything is unpacked. What is installed gets its
// digest recorded, so that the loader's trust check (lcomponent.h) accepts it. Files in the
// folder are writable by their owner only: folders 0755, files 0644, executables 0755.

#include <cstddef>

#include "kitbase/gen/lprocessinterface.h"

// The hosts are configuration: user settings of this section, built-in defaults otherwise.
#define LCOMPONENT_HOST_SECTION "Components"
#define LCOMPONENT_DOWNLOAD_HOST1_ITEM "DownloadHost1"
#define LCOMPONENT_DOWNLOAD_HOST2_ITEM "DownloadHost2"
#define LCOMPONENT_VERSION_HOST_ITEM "VersionHost"
// The shared setting section of the installed versions ("%.2f" under the key).
#define LCOMPONENT_VERSIONS_SECTION "ComponentVersions"
// The lock that keeps two programs from installing at once.
#define LCOMPONENT_INSTALL_LOCK "zar.urovizuvirired.LProcessDownloadAndInstallComponent"

// One install job: the key and where the installed path goes (LSTR).
struct LProcessDownloadAndInstallComponent {
    const char* szComponent;
    char* szPath;
};

// One version check: the version found (0 without one) and the published digest of the
// component's zip (64 lower-case hex digits; empty without one).
struct LProcessCheckForComponentUpdate {
    double dVersion = 0;
    const char* szComponent = nullptr;
    char szSha256[65] = {};
};

// The locked install job: waits for the system-wide lock, then installs unless another program
// just did. Complete when the component is installed afterwards.
lprresult_t Process(LProcessInterface& p, LProcessDownloadAndInstallComponent& data);
// Download, install and version record, without the lock; path (LSTR) receives the component's
// path.
lprresult_t ProcessDownloadAndInstallComponent(LProcessInterface& p, const char* key, char* path);
// Downloads the component's zip from one host (the language path, then the generic one),
// checks it against sha256 and installs it.
lprresult_t ProcessDownloadComponent(LProcessInterface& p, const char* host, const char* key, const char* path,
                                     const char* sha256);
// Reads the component's version file: complete when it names a version ("version="); the digest
// is taken from it whenever it could be read.
lprresult_t Process(LProcessInterface& p, LProcessCheckForComponentUpdate& data);

// Unpacks the zip into the components folder (deleting the zip when asked) and installs what it
// held as the component key.
lprresult_t LComponentInstallZipComponentOptionallyDeleteZipFile(const char* key, const char* zip, bool deleteZip);
// Copies an unpacked component's folder into the components folder as the component key.
lprresult_t LComponentInstallUnzippedComponent(const char* key, const char* folder);

// At every start: the components shipped in "resources/components" of the program's resources,
// then the folder's permissions.
void LComponentInstallBundledComponentsFromResourcesFolder();
void LComponentSetPermissionsForAllComponents();
// Files below folder (recursively) that lack any of the three execute bits.
size_t LComponentGetCountOfFilesWithNoExecutePermission(const char* folder);
// The permissions of one installed component (a file, or a folder and everything in it).
void LComponentSetPermissions(const char* path);

// The SHA-256 of the file as lower-case hex (65 bytes); false when it cannot be read.
bool LComponentFileSha256(const char* path, char* hex);

// The hosts, from the settings (LSTR each).
void LComponentGetDownloadHost(int index, char* host);
void LComponentGetVersionHost(char* host);
