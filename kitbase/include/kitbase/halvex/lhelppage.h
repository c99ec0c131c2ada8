#pragma once
// The application's help pages: the copy shipped in the resources' "help" folder when there is
// one, else the maker's online help.

#include "kitbase/mac/lcocoawindow.h"

// The size of a help address's buffer (at most 2084 characters are written).
constexpr size_t LHELP_URL_SIZE = 2085;

// Opens the help page of that name (lower case, without ".html"); counts it in
// "Software"/"HelpOpens". The view is not used.
void LOpenHelpPage(LWindowHandle view, const char* page);

// out (LHELP_URL_SIZE) = "file://" and the shipped page's full path, with no parameters; the
// online beta address when the page is not shipped.
void LHelpGetHelpPageFilePath(char* out, const char* page);

// out (LHELP_URL_SIZE) = "http://<help host>/help/es/kelvaro/mac[/beta]/<page>.html"; the
// normal form carries the usage query (ltrackingparameters.h).
void LHelpGetOnlineHelpPageURL(char* out, const char* page, bool beta);
