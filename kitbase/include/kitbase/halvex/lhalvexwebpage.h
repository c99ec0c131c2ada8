#pragma once
// The maker's web pages and its window of companion programs.

#include "kitbase/mac/lcocoawindow.h"

// The maker's web site.
#define LMAKER_WEBSITE "www.halvexsoftware.com"
// The site that serves the maker's newsletter.
#define LMAKER_NEWSLETTER_WEBSITE "news.halvexsoftware.com"
// The maker's pages on the two social networks.
#define LMAKER_FACEBOOK_PAGE "https://www.facebook.com/HalvexSoftware"
#define LMAKER_TWITTER_PAGE "https://twitter.com/HalvexSoftware"

// Opens a page of the maker's web site in the browser: "+<language>/<page>" is a page of the
// maker's own pages ("+es/index": the Spanish home page), any other name a page of this
// product's pages.
void LOpenHalvexWebPage(const char* page);

// The window of the maker's companion programs on the named tab, modal over the view. This build
// ships no companion programs: the request is only traced.
void LHalvexSuiteLaunch(LWindowHandle view, const char* tab);
