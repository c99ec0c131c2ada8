#pragma once
// The names and numbers of this build.

#define LPRODUCT_NAME "Kelvaro"
#define LPRODUCT_TITLE "Kelvaro, grabadora de audio del sistema"
#define LPRODUCT_VERSION "6.19"
#define LPRODUCT_REVISION "563488"
#define LMAKER_NAME "Halvex Software"
// The host of the product's pages, suggestions and error reports.
#define LPRODUCT_WEBSITE "www.halvexsoftware.com"
