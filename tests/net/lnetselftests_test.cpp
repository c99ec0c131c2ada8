// The network self tests against local servers named through the environment: netpeer.py's echo
// service (plain and TLS) and openssl servers with an expired, a wrong-host and a self-signed
// certificate; in this process and through the program, with the servers up and down.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/childprocess.h"
#include "support/netpeers.h"
#include "support/refusedport.h"
#include "support/scopedenv.h"
#include "support/selftest.h"

using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

namespace {

// The order is a contract: NamedServers pairs the first host with the first name here, the second
// with the second, and so on. The lists the tests pass must follow it: plain echo, TLS echo,
// expired, wrong host, self-signed.
const char* const kVariables[] = {"KELVARO_UNITTEST_HTTPTESTHOST", "KELVARO_UNITTEST_HTTPSTESTHOST",
                                  "KELVARO_UNITTEST_HTTPSEXPIREDHOST", "KELVARO_UNITTEST_HTTPSWRONGHOST",
                                  "KELVARO_UNITTEST_HTTPSSELFSIGNEDHOST"};

// The servers' names in the environment for the life of the object.
class NamedServers {
public:
    // Takes at most five hosts, because the index goes into kVariables unchecked. A shorter list
    // leaves the remaining variables as they were.
    explicit NamedServers(const std::vector<std::string>& hosts)
    {
        for (size_t i = 0; i < hosts.size(); i++)
            env.push_back(std::make_unique<ScopedEnv>(kVariables[i], hosts[i]));
    }

private:
    std::vector<std::unique_ptr<ScopedEnv>> env;
};

// The arguments carry no server names, so the child learns them from the environment: a
// NamedServers must be alive when this is called.
ChildResult RunInProgram(const char* test)
{
    return RunProgram({KELVARO_BINARY_DIR "/kelvaro/kelvaro", "-unittest", test, "-unittestnoalerts"});
}

TEST(NetworkSelfTests, PassAgainstTheLocalServers)
{
    const TestCertificates& certificates = TestCertificates::Get();
    ASSERT_TRUE(certificates.ok) << certificates.why;
    ScopedTrustedTestCA trust;
    NetPeer echo(NetPeer::kHTTP);
    ASSERT_TRUE(echo.Listening()) << echo.Why();
    OpenSSLServer expired(certificates.expiredCert, certificates.key);
    OpenSSLServer wrongHost(certificates.wrongHostCert, certificates.key);
    OpenSSLServer selfSigned(certificates.selfSignedCert, certificates.key);
    // Pointers, so that the loop walks the running servers themselves. A failed assertion returns
    // from the test before any of them is named.
    for (const OpenSSLServer* server : {&expired, &wrongHost, &selfSigned})
        ASSERT_TRUE(server->Listening()) << server->Why();
    NamedServers named({"127.0.0.1:" + std::to_string(echo.PlainPort()), "localhost:" + std::to_string(echo.TLSPort()),
                        expired.Host(), wrongHost.Host(), selfSigned.Host()});

    EXPECT_THAT(RunRegisteredSelfTest("LUnitTestHTTP"), IsEmpty());
    EXPECT_THAT(RunRegisteredSelfTest("LUnitTestHTTPSLong"), IsEmpty());
    // Taken before the program runs below, whose own requests would otherwise upset the exact
    // counts of two.
    const std::vector<std::string> requests = echo.Requests();
    EXPECT_THAT(requests, testing::Contains("http GET /get?a=1&b=2"));
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "https GET /get?a=1&b=2"), 2);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "https POST /post"), 2);

    // The exit code alone proves little, since a run that skips its online steps exits with 0 as
    // well. The absence of the skip message shows that the servers were used.
    ChildResult program = RunInProgram("LUnitTestHTTP");
    EXPECT_EQ(program.ExitCode(), 0) << program.stderrText;
    EXPECT_THAT(program.stderrText, Not(HasSubstr("Test servers not set")));
}

TEST(NetworkSelfTests, FailEveryStepWithoutHangingWhenTheServersAreDown)
{
    // Must outlive the calls below, as it is what keeps the port refusing.
    RefusedPort down;
    ASSERT_GT(down.port, 0);
    NamedServers named({down.Server(), down.Server(), down.Server(), down.Server(), down.Server()});
    const std::vector<std::string> errors = RunRegisteredSelfTest("LUnitTestHTTP");
    // Three steps of the echo service's TLS side, the plain one, the three certificates.
    EXPECT_GE(errors.size(), 7u);
    EXPECT_THAT(errors, testing::Contains("ProcessHTTPSConnect() failed"));
    EXPECT_THAT(RunRegisteredSelfTest("LUnitTestHTTPSLong"), Not(IsEmpty()));

    ChildResult program = RunInProgram("LUnitTestHTTP");
    EXPECT_EQ(program.ExitCode(), 1) << program.stderrText;
}

TEST(NetworkSelfTests, SkipTheOnlineStepsWhenNoServerIsNamed)
{
    // All five are overridden, so servers named in the caller's own environment cannot change the
    // outcome.
    NamedServers named({"", "", "", "", ""});
    for (const char* test : {"LUnitTestHTTP", "LUnitTestHTTPSLong", "LUnitTestNetBase", "LUnitTestHTTPAddress"})
        EXPECT_THAT(RunRegisteredSelfTest(test), IsEmpty()) << test;
    // Skipping counts as success, and the message on stderr is what tells it from a real pass.
    ChildResult program = RunInProgram("LUnitTestHTTP");
    EXPECT_EQ(program.ExitCode(), 0) << program.stderrText;
    EXPECT_THAT(program.stderrText, HasSubstr("Test servers not set: UnitTest/HTTPSTestHost"));
    EXPECT_THAT(program.stderrText, Not(HasSubstr("trying")));
}

} // namespace
