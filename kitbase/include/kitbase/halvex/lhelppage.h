#pragma once
// The application's help pages.

#include "kitbase/mac/lcocoawindow.h"

// Opens the help page of that name (lower case, without ".html") for the window of the view.
void LOpenHelpPage(LWindowHandle view, const char* page);
