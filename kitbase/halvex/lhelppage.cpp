/*
 * Turns a help page name into an address and opens it, preferring the local help file over the
 * online page. LOpenHelpPage counts the request and has LHelpGetHelpPageFilePath choose the
 * address, which in turn gets its online candidates from LHelpGetOnlineHelpPageURL. Output buffers
 * must hold LHELP_URL_SIZE characters, because the size is not passed along.
 */
#include "kitbase/halvex/lhelppage.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lprintf.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/halvex/lmakerhosts.h"
#include "kitbase/halvex/ltrackingparameters.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/mac/lworkspace.h"

void LOpenHelpPage(LWindowHandle view, const char* page)
{
    (void)view;
    if (!page)
        return;
    LDebug::LogPrettyFunctionF("LOpenHelpPage", false, "\"%s\"", page);
    char value[LSTR] = "";
    LUserSettingGetString("Software", "HelpOpens", "", value);
    // strtol reads the old text before snprintf overwrites it. An empty value counts as 0, so the
    // first opening stores "1".
    snprintf(value, sizeof(value), "%ld", strtol(value, nullptr, 10) + 1);
    LUserSettingSetString("Software", "HelpOpens", value);

    // This check and the lower case check only log; the page is still opened under the name given.
    if (strstr(page, ".html"))
        LDebug::LogPrettyFunctionF("LOpenHelpPage", false, " Help page name \"%s\" must not contain \".html\"", page);
    for (const char* c = page; *c; c++) {
        if (isupper((unsigned char)*c)) {
            LDebug::LogPrettyFunctionF("LOpenHelpPage", false, " Help page name \"%s\" must be lower case", page);
            break;
        }
    }

    char address[LHELP_URL_SIZE];
    LHelpGetHelpPageFilePath(address, page);
    if (address[0]) {
        LDebug::LogPrettyFunctionF("LOpenHelpPage", false, "Opening \"%s\"", address);
        LOpenWebPage(address);
    }
}

// Both online addresses are built and logged even when the local file exists. Without that file
// the beta address is returned.
void LHelpGetHelpPageFilePath(char* out, const char* page)
{
    out[0] = 0;
    char folder[LSTR];
    LFile::GetHelpFolder(folder);
    char local[LHELP_URL_SIZE];
    tplsnprintf(local, sizeof(local), "%s/%s.html", folder, page);
    LDebug::Log("LHelpGetHelpPageFilePath Local: ", local, false);
    char beta[LHELP_URL_SIZE];
    LHelpGetOnlineHelpPageURL(beta, page, true);
    LDebug::Log("LHelpGetHelpPageFilePath Online beta: ", beta, false);
    char normal[LHELP_URL_SIZE];
    LHelpGetOnlineHelpPageURL(normal, page, false);
    LDebug::Log("LHelpGetHelpPageFilePath Online normal: ", normal, false);

    if (LFile::TestFileExists(local)) {
        tplsnprintf(out, LHELP_URL_SIZE, "file://%s", local);
        return;
    }
    LDebug::LogPrettyFunctionF("LHelpGetHelpPageFilePath", false,
                               "File \"%s\" not found for page \"%s\", trying the online version instead", local, page);
    tplsnprintf(out, LHELP_URL_SIZE, "%s", beta);
}

void LHelpGetOnlineHelpPageURL(char* out, const char* page, bool beta)
{
    char host[LSTR];
    LMakerGetHelpHost(host);
    LFixedLengthStringWriter writer(out, LHELP_URL_SIZE);
    sprintf(writer, "http://%s/help/es/%s/mac%s/%s.html", host, "kelvaro", beta ? "/beta" : "", page);
    // A beta address ends here, so it carries no tracking parameters, usage counts or days since
    // installation.
    if (beta)
        return;
    LTrackingParametersAppendCommon(writer);
    char usage[LSTR];
    LOptionsCountBuildString(usage);
    writer.Add(usage);
    int days = 0;
    LAppGetDaysSinceFirstInstalled(days);
    LTrackingParametersAppendLongTerm(writer, days);
}
