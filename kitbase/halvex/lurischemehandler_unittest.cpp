// The URL-scheme handler's self test: a scope receives the URL of its name, and only while it lives.
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lunittest.h"
#include "kitbase/halvex/lurischemehandler.h"

// Sends one URL through the handler and checks that the scope is signalled and holds the decoded
// path, then that the name is gone once the scope has ended. Invoke calls the script before it
// returns, so the signal can be tested at once without waiting.
class LUnitTestURISchemeHandler : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestURISchemeHandler"; }
    int GetTestSpeed() const override { return 0; }

    void RunTest(LUTInterface& p) override
    {
        p.SetStatus("Running LUnitTestURISchemeHandler", 0);
        p.SetStatus("Testing LURISchemeIsValid()", 1);
        const char* const name = "lunittesturischemehandler";
        LStringLongTemplate<char> received;
        {
            LURISchemeHandlerScope scope(name);
            LUTCHECK(p, !scope.signal.IsSignaled());
            // The escaped %2F must arrive as '/', and the slash after the name must not hinder the
            // lookup yet remain in the path.
            LURISchemeHandler::Invoke("halvex.kelvaro://lunittesturischemehandler/?code=4%2F0A");
            LUTCHECK(p, scope.signal.IsSignaled());
            scope.GetURIPath(received);
            LUTCHECK(p, received.Equals("lunittesturischemehandler/?code=4/0A"));
        }
        bool stillRegistered;
        {
            // The map is read directly here, so the test takes the lock itself.
            LLockObjectScope hold(LURISchemeHandler::instance.lock);
            stillRegistered = LURISchemeHandler::instance.mapScripts.DoesExist(name);
        }
        LUTCHECK(p, !stillRegistered);
    }
} gLUnitTestURISchemeHandler;
