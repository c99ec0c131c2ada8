/*
 * Fills in the SMTP host and reply address of the "Email" settings from the system's mail account,
 * once. LEmail::CheckInstallDefaults() looks at the "DefaultsSet" flag and asks
 * LEmailGetDefaultSettings(), which calls the reader in gpfnLEmailDefaultAccount if one is set and
 * otherwise reads the system's Internet preferences.
 */
#include "kitbase/net/lemaildefaults.h"

#include <cstring>
#include <string>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/mac/linternetconfig.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/net/lemail.h"
#include "platform/coreservices/internetconfig.h"

LEmailDefaultAccountReader gpfnLEmailDefaultAccount = nullptr;

namespace {

// The preference names, length-prefixed.
const unsigned char kSMTPHostKey[] = "\x08SMTPHost";
// \x0B is 11, the length of "MailAccount"; it must change with the name.
const unsigned char kMailAccountKey[] = "\x0BMailAccount";

} // namespace

// Both buffers must hold valid strings on entry: address is read below even when the preferences
// could not be opened.
bool LEmailGetDefaultSettingsAppleMail(char* host, char* address)
{
    LInternetConfig config;
    config.Open();
    if (config.IsOpen()) {
        config.GetPreference(kSMTPHostKey, host);
        config.GetPreference(kMailAccountKey, address);
    }
    // The account may be written as a name and the address in angle brackets; anything that is
    // no address is no default.
    const char* open = strchr(address, '<');
    const char* close = open ? strchr(open, '>') : nullptr;
    if (open && close) {
        // Copied out first, because the text lies inside the buffer it is written back to.
        const std::string inside(open + 1, close);
        tstrlcpy(address, inside.c_str(), LSTR);
    }
    if (address[0] && !LEmail::ValidateAddressSingle(address)) {
        LTRACEF("the system's mail account is no address, not taken: %s", address);
        address[0] = 0;
    }
    LTRACEF("szSMTPServer=%s", host);
    LTRACEF("szEmail=%s", address);
    if (config.instance) {
        cs::ICEnd(config.instance);
        const int status = cs::ICStop(config.instance);
        config.instance = nullptr;
        if (status != cs::kICNoErr)
            LTRACEF("LInternetConfig::~LInternetConfig ICStop FAILED status=%d", status);
    }
    return true;
}

bool LEmailGetDefaultSettings(char* host, char* address)
{
    host[0] = 0;
    address[0] = 0;
    if (gpfnLEmailDefaultAccount)
        gpfnLEmailDefaultAccount(host, address);
    else
        LEmailGetDefaultSettingsAppleMail(host, address);
    LTRACEPF("szSMTPServer=%s", host);
    return true;
}

void LEmail::CheckInstallDefaults()
{
    char value[LSTR];
    LUserSettingGetString("Email", "DefaultsSet", "", value);
    if (value[0] && value[0] != '0')
        return;
    // Set before the account is read, so an empty result is not looked up again. A value beginning
    // with '0' counts as not set.
    LUserSettingSetString("Email", "DefaultsSet", "1");
    char host[LSTR];
    char address[LSTR];
    LEmailGetDefaultSettings(host, address);
    LUserSettingSetString("Email", "MailSMTPHost", host);
    LUserSettingSetString("Email", "ReplyToEmail", address);
}
