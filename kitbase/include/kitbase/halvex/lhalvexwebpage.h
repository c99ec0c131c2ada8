#pragma once
// The maker's web pages and its window of companion programs.

#include "kitbase/mac/lcocoawindow.h"

// The maker's web site (the default of its main site, lmakerhosts.h).
#define LMAKER_WEBSITE "www.halvexsoftware.com"
// The site that serves the maker's newsletter.
#define LMAKER_NEWSLETTER_WEBSITE "news.halvexsoftware.com"
// The maker's pages on the two social networks.
#define LMAKER_FACEBOOK_PAGE "https://www.facebook.com/HalvexSoftware"
#define LMAKER_TWITTER_PAGE "https://twitter.com/HalvexSoftware"

// Opens a page of the maker's web sites in the browser, over HTTPS (at most 259 characters of
// address): "+<path>" is "<path>.html" on the main site, "es/index" the main site's Spanish home
// page, any other name "<name>.html" on the second site ("kelvaro/es/index": the product's home
// page).
void LOpenHalvexWebPage(const char* page);

// The window of the maker's companion programs on the named tab, modal over the view (null: none),
// counted as an opening from inside the program ("oi") or without a window ("oe")
// (lhalvexsuitedialog.cpp).
void LHalvexSuiteLaunch(LWindowHandle view, const char* tab);
