#pragma once
// The maker's hosts: where the version file, the online help and the web sites are. Each is
// "name" or "name:port". Configuration of this build; tests point them at local servers.

#include "kitbase/gen/lproductinfo.h"

struct LMakerHosts {
    // Serves "/versions/..." (over HTTPS).
    const char* versionHost;
    // Serves the online help pages.
    const char* helpHost;
    // The maker's main site (its home page, the newsletter, the downloads).
    const char* mainSite;
    // The second site: the products' own pages.
    const char* secondSite;
};

extern LMakerHosts gLMakerHosts;

// True for "https://" followed by one of the hosts above (compared without letter case) and
// then '/', '?', '#' or the end: the only addresses the program opens on the word of a reply
// it downloaded.
bool LMakerHostsIsMakerAddress(const char* url);
