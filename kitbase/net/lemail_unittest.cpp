// The e-mail self test: the header encoder, the address checks and the list iterator on fixed
// cases, then the SMTP settings check without and with TLS against a test server. The server and
// its account are configuration, never built in: the settings "UnitTest"/"EmailTestHost",
// "EmailTestUser" and "EmailTestPassword" (or, when a setting is empty, the environment variable
// KELVARO_UNITTEST_ and the key in capitals). Without a host the two server steps are skipped
// with a status line saying so.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kitbase/gen/lunittest.h"
#include "kitbase/mac/lusersettings.h"
#include "kitbase/net/lemail.h"
#include "kitbase/net/lemailsmtp.h"

namespace {

// The stored setting wins over the environment. "EmailTestHost" is looked up there as
// KELVARO_UNITTEST_EMAILTESTHOST, and the result is empty when neither is set.
std::string TestSetting(const char* key)
{
    char value[LSTR] = "";
    LUserSettingGetString(LUNITTEST_DATA_SECTION, key, "", value);
    if (value[0])
        return value;
    std::string variable = "KELVARO_UNITTEST_";
    for (const char* c = key; *c; c++)
        variable += (char)toupper((unsigned char)*c);
    const char* env = getenv(variable.c_str());
    // getenv() returns null for an unset variable, and a std::string must not be built from null.
    return env ? env : "";
}

} // namespace

// Runs from the pure string functions to the network, so the offline cases are checked even where
// no test server is set. A stop request is looked for between groups of cases and ends the test
// without a failed check.
class LUnitTestEmail : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestEmail"; }

    void RunTest(LUTInterface& p) override
    {
        p.SetStatus("Running LUnitTestEmail", 0);

        p.SetStatus("Testing LRFC2047Encode()", 1);
        {
            char out[3 * LSTR];
            // The two bytes from 0x80 up force the encoded form; 01, 1F and the blank are then
            // escaped as well. The blank also ends the hex escape in the literal: directly after
            // \x80, the E would be read as another hex digit.
            LRFC2047Encode(out, "\x01\x1F\xC4\x80 END", sizeof out);
            LUTCHECK(p, strcmp(out, "=?utf-8?q?=01=1F=C4=80=20END?=") == 0);
        }

        p.SetStatus("Testing LEmail::ValidateAddressSingle() on valid addresses", 1);
        // Covers dots, '-', '_' and '+' before the '@', and after it a subdomain, a hyphen and a
        // name that goes with an all-digit local part.
        const char* const validSingle[] = {
            "plain@example.com",   "first.last@example.com", "first-last@example.com", "first_last@example.com",
            "first+tag@example.com", "user@mail.example.com", "user@my-domain.com",    "1234567@example.com",
        };
        for (const char* address : validSingle)
            LUTCHECK(p, LEmail::ValidateAddressSingle(address));
        if (p.IsToStop())
            return;

        p.SetStatus("Testing LEmail::ValidateAddressSingle() on invalid addresses", 1);
        const char* const invalidSingle[] = {
            "",
            "   ",
            "plainword",
            "@example.com",
            "us er@example.com",
            "us,er@example.com",
            "a@b@example.com",
            "a..b@example.com",
            "user@examplecom",
            "user@example.com.",
            "user@.example.com",
            "user@exa,mple.com",
            "user@exa mple.com",
            " user@example.com",
            "user@example.com ",
            ",user@example.com",
            "user@example.com,",
            "user@example..com",
        };
        for (const char* address : invalidSingle)
            LUTCHECK(p, !LEmail::ValidateAddressSingle(address));
        if (p.IsToStop())
            return;

        p.SetStatus("Testing LEmail::ValidateAddress() on valid addresses", 1);
        const char* const validLists[] = {
            "plain@example.com",
            "one@example.com,two@example.org",
            "one@example.com, two@example.org",
            "one@example.com,  two@example.org",
            "one@example.com , two@example.org",
            "one@example.com\t,\ttwo@example.org",
            "first-last@example.com",
            "first+tag@example.com",
            "user@mail.example.com",
            "user@my-domain.com",
            "user@192.168.0.1",
            "___@example.com",
            "1234567@example.com",
        };
        for (const char* list : validLists)
            LUTCHECK(p, LEmail::ValidateAddress(list));
        p.SetStatus("Testing LEmail::ValidateAddress() on invalid addresses", 1);
        const char* const invalidLists[] = {
            "one@example.com;two@example.org",
            "one@example.com; two@example.org",
            "one@example.com,",
            "one@example.com ",
            ",one@example.com",
            " one@example.com",
            "",
            "   ",
            "plainword",
            "a@b@example.com",
            "a..b@example.com",
            "user@.example.com",
            "user@example.com.",
            "user@examplecom",
            ".user@example.com",
            "user.@example.com",
            "user@exa_mple.com",
            "@example.com",
        };
        for (const char* list : invalidLists)
            LUTCHECK(p, !LEmail::ValidateAddress(list));
        if (p.IsToStop())
            return;

        p.SetStatus("Testing LEmailAddressListIterator", 1);
        {
            const char* const six[] = {"a@example.com", "b@example.com", "c@example.com",
                                       "d@example.com", "e@example.com", "f@example.com"};
            // One list mixes the separators: a bare comma, and commas with blanks or TABs before,
            // after or on both sides.
            LEmailAddressListIterator it(
                "a@example.com,b@example.com, c@example.com , d@example.com,\te@example.com\t,\tf@example.com");
            for (size_t i = 0; i < 6; i++) {
                LUTCHECK(p, it.IsValid());
                LUTCHECK(p, strcmp(*it, six[i]) == 0);
                // Six addresses need five moves: Next() is true for i from 0 to 4 and false at i =
                // 5, where the list is used up.
                LUTCHECK(p, it.Next() == (i < 5));
            }
            // A further call after the end must change nothing.
            LUTCHECK(p, !it.Next());
            LUTCHECK(p, !it.IsValid());
        }
        if (p.IsToStop())
            return;

        const std::string host = TestSetting("EmailTestHost");
        const std::string user = TestSetting("EmailTestUser");
        const std::string password = TestSetting("EmailTestPassword");
        if (host.empty()) {
            p.SetStatus("Test servers not set: UnitTest/EmailTestHost", 1);
            return;
        }
        EmailSMTPVerifyProcess check;
        // The check is given pointers into host, user and password, so these strings must stay
        // alive and unchanged until both runs are over.
        check.szMailHost = host.c_str();
        check.szUserName = user.c_str();
        check.szPassword = password.c_str();
        // A user name without '@' is no address, so the sender is then left empty.
        check.szEmailFrom = user.find('@') != std::string::npos ? user.c_str() : "";

        p.SetStatus("Testing insecure SMTP connection", 1);
        {
            check.bUseSSL = false;
            // The two runs share the progress: 0.2 and 0.4 add up to the 0.6 at which the secure
            // run begins, and that one's 0.6 and 0.4 add up to 1.
            LProcessInterfaceSubProcess sub(p, 0.2, 0.4);
            const lprresult_t result = Process(sub, check);
            // A stop by the user is no failure, so it returns before the result is checked.
            if (result == LPROCESS_STOPPED)
                return;
            LUTCHECK(p, result == lprresult_t(0));
        }
        if (p.IsToStop())
            return;

        p.SetStatus("Testing secure SMTP connection", 1);
        {
            // The same check object is used again; only the TLS switch differs, so a failure in
            // just this run points to the secure connection.
            check.bUseSSL = true;
            LProcessInterfaceSubProcess sub(p, 0.6, 0.4);
            const lprresult_t result = Process(sub, check);
            if (result == LPROCESS_STOPPED)
                return;
            LUTCHECK(p, result == lprresult_t(0));
        }
    }
};

static LUnitTestEmail gUnitTestEmail;
