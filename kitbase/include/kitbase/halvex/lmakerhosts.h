#pragma once
// The maker's hosts, each "name" or "name:port". They are configuration: user settings of the
// section below, built-in defaults otherwise; the version host is the one the components' version
// files come from (lcomponentinstall.h).

#define LMAKER_HOST_SECTION "MakerHosts"
// Serves the online help pages.
#define LMAKER_HELP_HOST_ITEM "HelpHost"
// The maker's main site (its home page and downloads).
#define LMAKER_MAIN_SITE_ITEM "MainSite"
// The second site: the products' own pages.
#define LMAKER_SECOND_SITE_ITEM "SecondSite"

// Each into host (LSTR).
void LMakerGetVersionHost(char* host);
void LMakerGetHelpHost(char* host);
void LMakerGetMainSite(char* host);
void LMakerGetSecondSite(char* host);

// True for "https://" followed by one of the hosts above (compared without letter case) and
// then '/', '?', '#' or the end: the only addresses the program opens on the word of a reply
// it downloaded.
bool LMakerHostsIsMakerAddress(const char* url);
