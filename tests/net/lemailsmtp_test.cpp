// Sending mail: the message text on the wire, the SMTP dialogue against aiosmtpd and against a
// scripted server for the replies aiosmtpd does not give, the two connection passes, direct
// delivery through MX records served by dnsmasq, and the self test against the local server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "kitbase/mac/lusersettings.h"
#include "kitbase/net/lbase64.h"
#include "kitbase/net/lemailsmtp.h"
#include "kitbase/net/lipaddress.h"
#include "support/childprocess.h"
#include "support/netpeers.h"
#include "support/randombytes.h"
#include "support/refusedport.h"
#include "support/scopedenv.h"
#include "support/scratchfiles.h"
#include "support/selftest.h"
#include "support/smtppeers.h"
#include "support/testclock.h"
#include "support/tracecapture.h"

using testing::AllOf;
using testing::Contains;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

namespace {

// Keeps what the job reports; stops once progress has been set at or past stopAt the stopCalls-th
// time.
class JobInterface : public CapturingProcessInterface {
public:
    // Above 1.0, the end of the bar, so a job runs through unless a test lowers it.
    double stopAt = 2.0;
    int stopCalls = 1;
    bool stop = false;

    bool IsToStop() override { return stop; }
    void SetProgress(double fraction) override
    {
        // The count goes down only for reports that reach stopAt, because the first comparison
        // shields the second. With 0.3 and 2, the first report at 0.3 leaves 1 and the second sets
        // stop. From then on IsToStop() answers true.
        if (fraction >= stopAt && --stopCalls <= 0)
            stop = true;
    }
    std::string Errors() const
    {
        std::string all;
        for (const std::string& e : errors)
            all += e + "\n";
        return all;
    }
};

// A message with usable defaults, so a test sets only what it is about. An empty host means direct
// delivery to each recipient's exchanger, and an empty user means no authentication.
struct Mail {
    std::string to = "rcpt@example.com";
    std::string from = "me@example.com";
    std::string subject = "Test subject";
    std::string body = "Hello";
    std::vector<std::string> files;
    std::string host;
    std::string user;
    std::string password;
    bool ssl = false;

    lprresult_t Send(JobInterface& p) const
    {
        // These pointers, like those put in d below, lead into this object's own strings. They
        // hold because Process() is called before Send() returns and nothing changes the strings
        // meanwhile.
        std::vector<const char*> paths;
        for (const std::string& f : files)
            paths.push_back(f.c_str());
        EmailSMTPSendProcess d;
        d.szEmailTo = to.c_str();
        d.szEmailFrom = from.c_str();
        d.szSubject = subject.c_str();
        d.szMessage = body.c_str();
        d.szAttachFiles = paths.empty() ? nullptr : paths.data();
        d.nFiles = paths.size();
        d.szMailHost = host.c_str();
        d.szUserName = user.c_str();
        d.szPassword = password.c_str();
        d.bUseSSL = ssl;
        return Process(p, d);
    }
};

// A file of the given bytes in a scratch folder, under name.
std::string Attachment(const std::string& name, const std::string& bytes)
{
    const std::string path = MakeScratchFolder("attach") + "/" + name;
    WriteWholeFile(path, bytes);
    return path;
}

// As 7 and 256 have no common factor, any 256 bytes in a row contain each value once. The second
// byte is already a line feed (1 * 7 + 3), so an attachment treated as text would not come back
// the same.
std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = (char)((i * 7 + 3) % 256);
    return s;
}

// The encoder is asked for no line breaks and the lines are cut here, which keeps the expected
// text apart from any line breaking the library does. Every line, the last one included, ends in
// CR LF; no bytes give no lines.
std::string Base64Lines(const std::string& bytes)
{
    LStringLongTemplate<char> encoded;
    LBase64Encode(bytes.data(), bytes.size(), encoded, BASE64_FLAG_NOCRLF);
    const std::string text = encoded.c_str();
    std::string lines;
    for (size_t at = 0; at < text.size(); at += 76)
        lines += text.substr(at, 76) + "\r\n";
    return lines;
}

std::string Md5Hex(const std::string& bytes)
{
    unsigned char digest[16];
    EVP_Digest(bytes.data(), bytes.size(), digest, nullptr, EVP_md5(), nullptr);
    char hex[33];
    for (int i = 0; i < 16; i++)
        snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

// A user setting for the life of the object.
class ScopedSetting {
public:
    // The old value is read before the new one is written. A setting that did not exist reads as
    // "" and is later put back as an empty string, not removed.
    ScopedSetting(const char* sectionName, const char* itemName, const std::string& value)
        : section(sectionName), item(itemName)
    {
        char old[LSTR];
        LUserSettingGetString(section, item, "", old);
        before = old;
        LUserSettingSetString(section, item, value.c_str());
    }
    ~ScopedSetting() { LUserSettingSetString(section, item, before.c_str()); }

private:
    // Only the pointers are kept, so both names must outlive the object, as the constants passed
    // here do.
    const char* section;
    const char* item;
    std::string before;
};

// Looks at the start of a command only. The server's log puts "tls " before what came encrypted,
// so "AUTH LOGIN" finds an authentication in clear text and "tls AUTH LOGIN" one under TLS.
bool HasCommandStarting(const std::vector<std::string>& commands, const std::string& prefix)
{
    return std::any_of(commands.begin(), commands.end(),
                       [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
}

// No special replies: with this script a message goes through from greeting to QUIT.
const char kDefaultScript[] = "{}";

} // namespace

TEST(EmailMessage, HeadersBodyLinesAndAttachmentsOnTheWire)
{
    ScriptedSMTPServer server(kDefaultScript);
    ASSERT_TRUE(server.Listening()) << server.Why();
    const std::string x1500(1500, 'x'), y700(700, 'y');
    Mail mail;
    mail.host = "127.0.0.1:" + std::to_string(server.Port());
    mail.subject = "Plain subject, blanks too";
    // Each line tests one rule. A leading dot is doubled. 1500 letters break into 700, 700 and
    // 100. The 700 y push ".z" onto a line of its own, where its dot must be doubled too. The next
    // line has 714 characters and breaks after its last blank within the limit. The last one
    // contains the usual boundary.
    mail.body = ".first\r\n" + x1500 + "\r\n" + y700 + ".z\r\nsplit at the blank " + std::string(690, 'w') +
                " tail\r\nmentions gc0p4Jq0M2Yt08jU534c0 here";
    // Upper case in an extension, a second dot, no extension together with no content, and an
    // accented name: each must get its type and name right in the part's headers.
    mail.files = {Attachment("a.MP3", Pattern(57)), Attachment("b.take.wav", Pattern(58)), Attachment("noext", ""),
                  Attachment("caf\xC3\xA9.bin", Pattern(3))};
    JobInterface p;
    ASSERT_EQ(mail.Send(p), LPROCESS_COMPLETE) << p.Errors() << server.Log();

    // It ends in c1 because the body contains the one ending in c0. A boundary that occurs in the
    // text would end the part early, so the sender has to move on to the next.
    const std::string b = "gc0p4Jq0M2Yt08jU534c1";
    const std::string data = server.Data();
    // Only the headers are matched by pattern, since the date and the mailer's version change;
    // everything after them is compared exactly.
    const std::regex head("MIME-Version: 1\\.0\r\nFrom: me@example\\.com\r\nTo: rcpt@example\\.com\r\n"
                          "Subject: Plain subject, blanks too\r\n"
                          "Date: (Sun|Mon|Tue|Wed|Thu|Fri|Sat), \\d\\d [A-Z][a-z][a-z] 20\\d\\d \\d\\d:\\d\\d:\\d\\d "
                          "[+-]\\d{4}\r\nX-Mailer: Kelvaro [^\r\n]+\r\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(data, match, head)) << data.substr(0, 400);
    // regex_search would also accept the headers further in, so the message has to begin with
    // them.
    ASSERT_EQ(match.position(0), 0);
    // Starts with the line end that belongs to the boundary. Base64 lines already end in one, so a
    // blank line shows before the next boundary, while a part without content goes straight on to
    // it.
    auto part = [&](const char* type, const std::string& name) {
        return "\r\n--" + b + "\r\nContent-Type: " + type + "; name=\"" + name +
               "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" + name +
               "\"\r\n\r\n";
    };
    const std::string rest = "Content-Type: multipart/mixed; boundary=" + b + "\r\n\r\n--" + b +
                             "\r\nContent-Type: text/plain; charset=\"utf-8\"\r\n\r\n" + "..first\r\n" +
                             std::string(700, 'x') + "\r\n" + std::string(700, 'x') + "\r\n" +
                             std::string(100, 'x') + "\r\n" + y700 + "\r\n..z\r\nsplit at the blank \r\n" +
                             std::string(690, 'w') + " tail\r\nmentions gc0p4Jq0M2Yt08jU534c0 here" +
                             part("audio/mpeg", "a.MP3") + Base64Lines(Pattern(57)) +
                             part("audio/wav", "b.take.wav") + Base64Lines(Pattern(58)) +
                             part("application/octet-stream", "noext") +
                             part("application/octet-stream", "=?utf-8?q?caf=C3=A9.bin?=") +
                             Base64Lines(Pattern(3)) + "\r\n--" + b + "--\r\n\r\n";
    EXPECT_EQ(data.substr(match.length(0)), rest);
    // 57 bytes make one line of 76 characters, 58 two.
    EXPECT_EQ(Base64Lines(Pattern(57)).size(), 78u);
    // The 58th byte alone becomes four characters with padding, and its line end makes six.
    EXPECT_EQ(Base64Lines(Pattern(58)).size(), 78u + 6u);
}

TEST(EmailMessage, WithoutAttachmentsTheTextIsTheWholeBody)
{
    ScriptedSMTPServer server(kDefaultScript);
    ASSERT_TRUE(server.Listening()) << server.Why();
    Mail mail;
    mail.host = "127.0.0.1:" + std::to_string(server.Port());
    mail.subject = "Grabaci\xC3\xB3n";
    // No line end at the end of the text: the sender adds one, so that the dot which ends the
    // message stands on its own line.
    mail.body = "one\r\n.two";
    JobInterface p;
    ASSERT_EQ(mail.Send(p), LPROCESS_COMPLETE) << p.Errors();
    const std::string data = server.Data();
    EXPECT_THAT(data, HasSubstr("\r\nSubject: =?utf-8?q?Grabaci=C3=B3n?=\r\n"));
    const std::string tail = "\r\nContent-Type: text/plain; charset=\"utf-8\"\r\n\r\none\r\n..two\r\n";
    // Without this check a short message would make the subtraction below wrap around and substr()
    // throw.
    ASSERT_GE(data.size(), tail.size());
    EXPECT_EQ(data.substr(data.size() - tail.size()), tail);
    EXPECT_THAT(data, Not(HasSubstr("multipart")));
}

TEST(EmailSMTP, AiosmtpdParsesEveryMessageWithItsAttachmentsByteExact)
{
    const TestCertificates& certificates = TestCertificates::Get();
    ASSERT_TRUE(certificates.ok) << certificates.why;
    ScopedTrustedTestCA trust;
    AiosmtpdServer server("sender@example.com", "s3cret pass");
    ASSERT_TRUE(server.Listening()) << server.Why();

    // A fixed seed, so a failure comes back with the same bytes.
    std::mt19937 rng(89);
    // The lengths lie around the Base64 line: nothing, one byte with padding, exactly one line of
    // 57 and one byte more. The last is long enough to need many lines and does not divide by
    // three.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty.wav", ""},
        {"one.mp3", Pattern(1)},
        {"line.bin", Pattern(57)},
        {"Grabaci\xC3\xB3n \"final\".mp3", RandomBytes<std::string>(rng, 58)},
        {"long.wav", RandomBytes<std::string>(rng, 300001)},
    };
    Mail mail;
    mail.host = server.Host();
    mail.user = "sender@example.com";
    mail.password = "s3cret pass";
    mail.ssl = true;
    mail.to = "one@example.com, two@example.org";
    mail.subject = "Grabaci\xC3\xB3n de hoy";
    mail.body = "Line one\r\n.dot line\r\n" + std::string(1500, 'q');
    for (const auto& f : files)
        mail.files.push_back(Attachment(f.first, f.second));
    JobInterface p;
    ASSERT_EQ(mail.Send(p), LPROCESS_COMPLETE) << p.Errors() << server.Log();
    // The log line tells that the server is done with the message; the files in its store are read
    // only after it.
    ASSERT_TRUE(server.WaitForText("message 1"));
    EXPECT_THAT(server.Log(), HasSubstr("auth sender@example.com tls=True ok"));

    const std::string summary = ReadWholeFile(server.Store() + "/1.json");
    EXPECT_THAT(summary, HasSubstr("\"to\": [\"one@example.com\", \"two@example.org\"]"));
    EXPECT_THAT(summary, HasSubstr("\"subject\": \"Grabaci\\u00f3n de hoy\""));
    EXPECT_THAT(summary, Not(HasSubstr("Defect")));
    // The text part as written (the dots are the transport's), then every attachment.
    EXPECT_EQ(ReadWholeFile(server.Store() + "/1.part0"),
              "Line one\r\n.dot line\r\n" + std::string(700, 'q') + "\r\n" + std::string(700, 'q') + "\r\n" +
                  std::string(100, 'q'));
    // Part 0 is the text, so attachment i is in part i + 1.
    for (size_t i = 0; i < files.size(); i++) {
        SCOPED_TRACE(files[i].first);
        EXPECT_EQ(ReadWholeFile(server.Store() + "/1.part" + std::to_string(i + 1)), files[i].second);
        EXPECT_THAT(summary, HasSubstr("\"md5\": \"" + Md5Hex(files[i].second) + "\""));
    }
    EXPECT_THAT(summary, HasSubstr("\"filename\": \"Grabaci\\u00f3n \\\"final\\\".mp3\""));
    EXPECT_THAT(summary, HasSubstr("\"type\": \"audio/mpeg\", \"filename\": \"one.mp3\""));
    EXPECT_THAT(summary, HasSubstr("\"type\": \"audio/wav\", \"filename\": \"long.wav\""));
}

TEST(EmailSMTP, NoCredentialOrAttachmentLineInTheTrace)
{
    ScopedTrustedTestCA trust;
    AiosmtpdServer server("trace-user@example.com", "pa55-word-in-trace?");
    ASSERT_TRUE(server.Listening()) << server.Why();
    // Ten full Base64 lines of 76 characters, the first of which is looked for in the trace below.
    const std::string bytes = Pattern(570);
    Mail mail;
    mail.host = server.Host();
    mail.user = "trace-user@example.com";
    mail.password = "pa55-word-in-trace?";
    mail.ssl = true;
    mail.files = {Attachment("t.wav", bytes)};
    TraceCapture trace;
    JobInterface p;
    ASSERT_EQ(mail.Send(p), LPROCESS_COMPLETE) << p.Errors();
    const std::string text = trace.Text();
    // The next two checks prove that the dialogue was traced at all, with the credentials masked;
    // otherwise an empty trace would pass the search for secrets.
    EXPECT_THAT(text, HasSubstr("<credentials>"));
    EXPECT_THAT(text, HasSubstr("MAIL FROM:<me@example.com>"));
    // AUTH LOGIN sends the name and the password as Base64, so both forms are searched for. The
    // first 12 characters stand for nine whole bytes and contain neither padding nor a line end.
    for (const std::string& secret : {mail.password, mail.user, Base64Lines(mail.password).substr(0, 12),
                                      Base64Lines(mail.user).substr(0, 12), Base64Lines(bytes).substr(0, 76)})
        EXPECT_THAT(text, Not(HasSubstr(secret))) << secret;
}

// The dialogue against the scripted server: each case its script, the mail's account and TLS
// choice, and what must follow.
TEST(EmailSMTP, DialogueCases)
{
    ScopedTrustedTestCA trust;
    // A result of 0 is success and 2 failure. An empty error means that nothing may be reported.
    // The lists present and absent hold the beginnings of commands the server must and must not
    // have seen. Where RCPT has a list of replies, they go to the recipients in turn: a is
    // refused, b accepted, c refused.
    struct Case {
        const char* name;
        std::string script;
        bool user;
        bool ssl;
        lprresult_t result;
        std::string error;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"STARTTLS on an early continuation line, the reply split across reads",
         R"({"chunks": {"EHLO": ["250-fake\r\n250-STARTTLS\r\n250-SI", "ZE 1000\r\n250 AUTH LOGIN\r\n"]}})", true, true,
         0, "", {"STARTTLS", "tls EHLO ", "tls AUTH LOGIN", "tls USER account@example.com", "tls PASS pw"},
         {"AUTH LOGIN"}},
        {"502 to AUTH goes on without it", R"({"replies": {"AUTH": ["502 not supported"]}})", true, false, 0, "",
         {"AUTH LOGIN", "MAIL FROM:<me@example.com>", "DATA"}, {"USER account@example.com"}},
        {"535 to the password", R"({"replies": {"PASS": ["535 5.7.8 bad credentials"]}})", true, false, 2,
         "no fueron aceptados (535): a@example.com, b@example.com, c@example.com", {"PASS pw"}, {"MAIL FROM:<me@example.com>"}},
        {"503 gets EHLO, then AUTH again",
         R"({"replies": {"AUTH": [["503 5.5.1 EHLO first"], ["334 VXNlcm5hbWU6"]]}})", true, false, 0, "",
         {"USER account@example.com", "DATA"}, {}},
        {"530 asks for encryption", R"({"replies": {"AUTH": ["530 5.7.0 Must issue a STARTTLS command first"]}})",
         true, false, 2, "Se requiere cifrado", {"AUTH LOGIN"}, {"MAIL FROM:<me@example.com>"}},
        // Sent to the one accepted, and no success: the two refused are named with why.
        {"two of three recipients refused",
         R"({"replies": {"RCPT": [["550 no such user"], ["250 ok"], ["550 5.1.1 mailbox: unknown"]]}})", false, false,
         2, "no aceptó estas direcciones y el correo no les llegó: a@example.com (550), c@example.com (550: unknown)",
         {"RCPT TO:<a@example.com>", "RCPT TO:<b@example.com>", "RCPT TO:<c@example.com>", "DATA", "QUIT"}, {}},
        {"all recipients refused", R"({"replies": {"RCPT": ["550 no such user"]}})", false, false, 2,
         "Error al enviar correo. Tal vez", {"RCPT TO:<c@example.com>"}, {"DATA"}},
        {"552 at the end", R"({"replies": {"END": ["552 5.3.4 too big"]}})", false, false, 2,
         "El correo excede el límite de tamaño establecido para esta cuenta.", {"DATA"}, {"QUIT"}},
        {"554 at the end", R"({"replies": {"END": ["554 5.7.1 rejected"]}})", false, false, 2,
         "ha rechazado este mensaje debido a una razón no especificada", {"DATA"}, {"QUIT"}},
        {"550 at the end", R"({"replies": {"END": ["550 5.7.1 policy: not from here"]}})", false, false, 2,
         "no permite que se reciban mensajes de esta manera. Use una cuenta SMTP para envíos a esta dirección. "
         "emailto: a@example.com, b@example.com, c@example.com mailhost: HOST error:  not from here",
         {"DATA"}, {"QUIT"}},
        {"another code at the end", R"({"replies": {"END": ["451 try later"]}})", false, false, 2,
         "(terminación de datos no aceptada) emailto: a@example.com, b@example.com, c@example.com mailhost: HOST "
         "error: 451",
         {"DATA"}, {"QUIT"}},
        {"SSL on and no STARTTLS offered: no AUTH", R"({"replies": {"EHLO": ["250-fake", "250 AUTH LOGIN"]}})", true,
         true, 2, "No se pudo establecer una conexión segura con el servidor.", {"EHLO "},
         {"AUTH LOGIN", "MAIL FROM:<me@example.com>"}},
        {"SSL on and STARTTLS refused: no AUTH",
         R"({"replies": {"EHLO": ["250-fake", "250-STARTTLS", "250 AUTH LOGIN"], "STARTTLS": ["454 TLS not available"]}})",
         true, true, 2, "No se pudo establecer una conexión segura con el servidor.", {"STARTTLS"},
         {"AUTH LOGIN"}},
        {"SSL off: plain AUTH as asked", R"({"replies": {"EHLO": ["250-fake", "250-STARTTLS", "250 AUTH LOGIN"]}})",
         true, false, 0, "", {"AUTH LOGIN", "USER account@example.com", "PASS pw"}, {"STARTTLS"}},
        {"no user: HELO, even with SSL on", kDefaultScript, false, true, 0, "", {"HELO "}, {"EHLO ", "STARTTLS"}},
        {"a greeting line longer than the line buffer",
         R"({"greeting": "220 )" + std::string(600, 'g') + R"("})", false, false, 0, "", {"DATA"}, {}},
        {"a greeting other than 220", R"({"greeting": "421 busy"})", false, false, 2,
         "Servidor de correo no responde: a@example.com, b@example.com, c@example.com (421)", {}, {"HELO "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSMTPServer server(c.script);
        ASSERT_TRUE(server.Listening()) << server.Why();
        Mail mail;
        mail.host = "localhost:" + std::to_string(server.Port());
        mail.to = "a@example.com, b@example.com, c@example.com";
        mail.user = c.user ? "account@example.com" : "";
        mail.password = "pw";
        mail.ssl = c.ssl;
        JobInterface p;
        TraceCapture trace;
        EXPECT_EQ(mail.Send(p), c.result) << p.Errors() << server.Log();
        // Whatever the server answers is no fault of the program: no error line.
        EXPECT_THAT(trace.ErrorLines(), IsEmpty());
        std::string error = c.error;
        // The port is known only once the server listens, so HOST in an expected message is
        // replaced here by the real address. A text without it stays as it is.
        const size_t hostAt = error.find("HOST");
        if (hostAt != std::string::npos)
            error.replace(hostAt, 4, mail.host);
        if (error.empty()) {
            EXPECT_THAT(p.errors, IsEmpty());
        } else {
            EXPECT_THAT(p.Errors(), HasSubstr(error));
        }
        const std::vector<std::string> commands = server.Commands();
        for (const std::string& s : c.present)
            EXPECT_TRUE(HasCommandStarting(commands, s)) << s << "\n" << server.Log();
        for (const std::string& s : c.absent)
            EXPECT_FALSE(HasCommandStarting(commands, s)) << s << "\n" << server.Log();
        // When the job succeeded or got as far as QUIT, the message must have arrived whole. This
        // includes the case with two refused recipients, which fails and still delivers to the
        // third. The wait is needed because the server logs on its own time.
        if (c.result == 0 || HasCommandStarting(commands, "QUIT")) {
            EXPECT_TRUE(server.WaitForText("data 1", 10)) << server.Log();
        }
    }
}

// The server's segments as the scripted server's JSON: each a command and the pieces it sends.
std::string Segments(const std::vector<std::vector<std::string>>& segments)
{
    std::string json = R"({"segments": [)";
    for (size_t i = 0; i < segments.size(); i++) {
        json += i ? ", [" : "[";
        for (size_t j = 0; j < segments[i].size(); j++) {
            json += j ? ", \"" : "\"";
            // Only CR and LF are escaped, so the pieces must not contain quotes or backslashes.
            // {"MAIL", "250 ok\r\n"} comes out as a JSON list of the same two strings, its line
            // end written as \r\n.
            for (char c : segments[i][j])
                json += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
            json += "\"";
        }
        json += "]";
    }
    return json + "]}";
}

// One exchange with AUTH LOGIN, cut into segments in different ways: however the replies arrive
// (one a segment, two in one, one split mid-line, all that is left in one), the session reads
// each as the reply to its own command, the send job and the settings check alike.
TEST(EmailSMTP, RepliesAreReadHoweverTheServerCutsThemIntoSegments)
{
    ScopedTrustedTestCA trust;
    const std::string greeting = "220 ready\r\n", ehlo = "250-fake\r\n250 AUTH LOGIN\r\n",
                      user = "334 VXNlcm5hbWU6\r\n", password = "334 UGFzc3dvcmQ6\r\n", authenticated = "235 2.7.0 ok\r\n",
                      ok = "250 ok\r\n", data = "354 go\r\n", queued = "250 2.0.0 Ok: queued as 12\r\n",
                      bye = "221 bye\r\n";
    // With verify set the settings check runs in place of a send. A segment begins with the
    // command that triggers it; a reply that should come early is simply joined to the piece
    // before, and its own command then has no segment.
    struct Case {
        const char* name;
        bool verify;
        bool ssl;
        std::vector<std::vector<std::string>> segments;
        lprresult_t result;
        std::string error;
    } const cases[] = {
        {"each reply alone", false, false,
         {{"GREETING", greeting}, {"EHLO", ehlo}, {"AUTH", user}, {"USER", password}, {"PASS", authenticated},
          {"MAIL", ok}, {"RCPT", ok}, {"DATA", data}, {"END", queued}, {"QUIT", bye}},
         LPROCESS_COMPLETE, ""},
        {"two replies in one segment", false, false,
         {{"GREETING", greeting}, {"EHLO", ehlo}, {"AUTH", user}, {"USER", password + authenticated},
          {"MAIL", ok}, {"RCPT", ok}, {"DATA", data}, {"END", queued + bye}},
         LPROCESS_COMPLETE, ""},
        {"replies split mid-line", false, false,
         {{"GREETING", "2", "20 ready\r\n"}, {"EHLO", "250-fa", "ke\r\n250 AUTH LO", "GIN\r\n"}, {"AUTH", user},
          {"USER", password}, {"PASS", "2", "35 2.7.0 ok\r\n"}, {"MAIL", ok}, {"RCPT", ok}, {"DATA", data},
          {"END", "250 2.0.0 Ok: qu", "eued as 12\r\n2", "21 bye\r\n"}},
         LPROCESS_COMPLETE, ""},
        {"every reply after AUTH LOGIN in one segment", false, false,
         {{"GREETING", greeting}, {"EHLO", ehlo},
          {"AUTH", user + password + authenticated + ok + ok + data + queued + bye}},
         LPROCESS_COMPLETE, ""},
        {"the settings check, two replies in one segment and one split", true, false,
         {{"GREETING", greeting + ehlo}, {"AUTH", "334 VXNl", "cm5hbWU6\r\n"}, {"USER", password},
          {"PASS", authenticated}, {"MAIL", ok + ok}, {"QUIT", bye}},
         LPROCESS_COMPLETE, ""},
        // What comes in clear after the 220 meets the TLS handshake, never the next command.
        {"a reply sent in clear behind STARTTLS's 220", false, true,
         {{"GREETING", greeting}, {"EHLO", "250-fake\r\n250-STARTTLS\r\n250 AUTH LOGIN\r\n"},
          {"STARTTLS", "220 go ahead\r\n" + ok}},
         LPROCESS_FAILED, "No se pudo establecer una conexión segura con el servidor."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSMTPServer server(Segments(c.segments));
        ASSERT_TRUE(server.Listening()) << server.Why();
        const std::string host = "localhost:" + std::to_string(server.Port());
        JobInterface p;
        if (c.verify) {
            // The settings check shares the dialogue up to the recipient, for which it uses a
            // fixed address, and then quits without sending a message.
            EmailSMTPVerifyProcess check;
            check.szMailHost = host.c_str();
            check.szUserName = "account@example.com";
            check.szPassword = "pw";
            check.szEmailFrom = "me@example.com";
            EXPECT_EQ(Process(p, check), c.result) << p.Errors() << server.Log();
        } else {
            Mail mail;
            mail.host = host;
            mail.user = "account@example.com";
            mail.password = "pw";
            mail.ssl = c.ssl;
            EXPECT_EQ(mail.Send(p), c.result) << p.Errors() << server.Log();
        }
        if (c.error.empty()) {
            EXPECT_THAT(p.errors, IsEmpty());
        } else {
            EXPECT_THAT(p.Errors(), HasSubstr(c.error));
        }
        // The server has logged every command once it saw the connection end.
        EXPECT_TRUE(server.WaitForText("closed 1", 10)) << server.Log();
        const std::vector<std::string> commands = server.Commands();
        if (c.result == LPROCESS_COMPLETE) {
            // Replies that came too early must not make the client skip anything: each command
            // still has to reach the server.
            for (const char* command : {"AUTH LOGIN", "USER account@example.com", "PASS pw", "MAIL FROM:<me@example.com>",
                                        c.verify ? "RCPT TO:<" EMAIL_SMTP_VERIFY_RECIPIENT ">" : "RCPT TO:<rcpt@example.com>",
                                        "QUIT"})
                EXPECT_TRUE(HasCommandStarting(commands, command)) << command << "\n" << server.Log();
            // Only a send reaches DATA; the settings check leaves no message behind.
            if (!c.verify) {
                EXPECT_THAT(server.Log(), HasSubstr("data 1"));
            }
        } else {
            // After the failed handshake nothing more may be sent, neither under TLS nor, with the
            // password at stake, in clear text.
            EXPECT_FALSE(HasCommandStarting(commands, "tls ")) << server.Log();
            EXPECT_FALSE(HasCommandStarting(commands, "AUTH")) << server.Log();
        }
    }
}

// The replies a server sent one after another in one segment (a fixture the fuzz target found):
// each call reads one of them, and nothing after a reply's last line is lost. A last line that
// the server's close cut short is no reply.
TEST(EmailSMTP, RepliesSentTogetherAreReadOneByOne)
{
    const std::string fixture = ReadWholeFile(KELVARO_TEST_DATA_DIR "/net/smtp-pipelined-auth.bin");
    ASSERT_FALSE(fixture.empty());
    // An unfinished line behind the whole replies, for the last call to meet.
    const std::string bytes = fixture + "250 2.0.0 cut";
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    // Everything is written before anything is read, so it has to fit into the socket's buffer;
    // that is what lets one thread play both sides.
    ASSERT_EQ(write(pair[1], bytes.data(), bytes.size()), (ssize_t)bytes.size());
    // Ends the stream behind the last byte. Without it the final read would wait for the rest of
    // the cut line and not see the end.
    shutdown(pair[1], SHUT_WR);
    LSSLSocketTCP s;
    s.socket.s = pair[0];
    LProcessInterfaceVoid p;
    struct Reply {
        int code;
        const char* text;
    } const replies[] = {{334, ""}, {235, ""}, {354, ""}, {250, " queued as 12"}, {221, ""}};
    for (const Reply& reply : replies) {
        int code = 0;
        // Old content, to show that a reply with no text of interest still empties the buffer.
        char text[LSTR] = "stale";
        EXPECT_EQ(ProcessSendEmailSMTPRecv(p, s, code, text), LPROCESS_COMPLETE);
        EXPECT_EQ(code, reply.code);
        EXPECT_STREQ(text, reply.text);
    }
    int code = 0;
    // The text is optional, so null is passed. The code must stay 0, although the cut line begins
    // with a plausible 250.
    EXPECT_EQ(ProcessSendEmailSMTPRecv(p, s, code, nullptr), LPROCESS_FAILED);
    EXPECT_EQ(code, 0);
    close(pair[1]);
}

// A reply that never ends fails its step after a bounded number of lines, bytes or seconds (the
// seconds on a stepped clock: each wait of the job moves it on by five).
TEST(EmailSMTP, AReplyWithoutEndFailsAndTheServerSeesTheClientGo)
{
    // Moves the test clock on each time the job asks whether to stop, so a time limit runs out
    // after a few polls and not in real time. Without a clock it behaves like its base class.
    class SteppingInterface : public JobInterface {
    public:
        explicit SteppingInterface(TestClock* stepped) : clock(stepped) {}
        bool IsToStop() override
        {
            if (clock)
                clock->AdvanceMs(5000);
            return JobInterface::IsToStop();
        }
        TestClock* clock;
    };
    // The first two servers send without pause and have to run into the limit on lines or bytes on
    // the real clock. The third sends one line a second, too slowly for those, so only the time
    // limit can end it.
    struct Case {
        const char* name;
        std::string drip;
        bool stepClock;
    } const cases[] = {
        {"continuation lines without end", R"({"line": "220-more to come", "every": 0})", false},
        {"a line without end", R"({"line": ")" + std::string(4096, 'x') + R"(", "every": 0, "raw": true})", false},
        {"a continuation line each second", R"({"line": "220-still here", "every": 1})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSMTPServer server(R"({"drip": )" + c.drip + "}");
        ASSERT_TRUE(server.Listening()) << server.Why();
        std::unique_ptr<TestClock> clock(c.stepClock ? new TestClock() : nullptr);
        Mail mail;
        mail.host = "127.0.0.1:" + std::to_string(server.Port());
        SteppingInterface p(clock.get());
        TraceCapture trace;
        EXPECT_EQ(mail.Send(p), LPROCESS_FAILED);
        // The code shown is 0, since no reply was ever completed, although the lines of two
        // servers begin with 220.
        EXPECT_THAT(p.Errors(), HasSubstr("Servidor de correo no responde: rcpt@example.com (0)"));
        EXPECT_THAT(trace.Text(), HasSubstr("the reply did not end"));
        // The client must also close the connection; the server notices that only when its next
        // write fails or finds the peer gone, hence the generous wait.
        EXPECT_TRUE(server.WaitForText("drip 1 gone after", 60)) << server.Log();
    }
}

TEST(EmailSMTP, AStopDuringAnAttachmentEndsWithoutTheEndMark)
{
    ScriptedSMTPServer server(kDefaultScript);
    ASSERT_TRUE(server.Listening()) << server.Why();
    Mail mail;
    mail.host = "127.0.0.1:" + std::to_string(server.Port());
    // 4 MiB, more than five million characters in Base64, so that the stop comes while the
    // attachment is still being sent.
    mail.files = {Attachment("big.wav", Pattern(4 << 20))};
    JobInterface p;
    // The second progress report at 0.3 is the attachment's own start.
    p.stopAt = 0.3;
    p.stopCalls = 2;
    // A stop has a result of its own and reports no error, unlike a failure.
    EXPECT_EQ(mail.Send(p), LPROCESS_STOPPED);
    EXPECT_THAT(p.errors, IsEmpty());
    ASSERT_TRUE(server.WaitForText("datacut 1", 20)) << server.Log();
    EXPECT_THAT(server.Log(), Not(HasSubstr("data 1 ")));
    // Inside DATA a QUIT would be taken as a line of the message, so the connection is just
    // closed, and the server discards what it has.
    EXPECT_THAT(server.Commands(), Not(Contains("QUIT")));
}

TEST(EmailSMTP, AMissingAttachmentFailsBeforeAnythingIsSent)
{
    ScriptedSMTPServer server(kDefaultScript);
    ASSERT_TRUE(server.Listening()) << server.Why();
    Mail mail;
    mail.host = "127.0.0.1:" + std::to_string(server.Port());
    const std::string missing = MakeScratchFolder("attach") + "/gone.wav";
    // The good file comes first and the missing one second, so the check must cover the whole list
    // before a connection is made; the server has to count none.
    mail.files = {Attachment("here.wav", Pattern(10)), missing};
    JobInterface p;
    EXPECT_EQ(mail.Send(p), LPROCESS_FAILED);
    EXPECT_THAT(p.Errors(), HasSubstr("No se puede abrir el archivo adjunto \"" + missing + "\"."));
    EXPECT_EQ(server.Connections(), 0);

    // An empty file is sent, as an empty part.
    mail.files = {Attachment("empty.wav", "")};
    JobInterface q;
    EXPECT_EQ(mail.Send(q), LPROCESS_COMPLETE) << q.Errors();
    EXPECT_THAT(server.Data(1), HasSubstr("filename=\"empty.wav\"\r\n\r\n\r\n--gc0p4Jq0M2Yt08jU534c0--\r\n"));
}

TEST(EmailSMTP, SenderFallbackUsesTheHostWithoutItsPort)
{
    ScriptedSMTPServer server(kDefaultScript);
    ASSERT_TRUE(server.Listening()) << server.Why();
    Mail mail;
    mail.host = "127.0.0.1:" + std::to_string(server.Port());
    mail.from = "";
    JobInterface p;
    EXPECT_EQ(mail.Send(p), LPROCESS_COMPLETE) << p.Errors();
    EXPECT_THAT(server.Commands(), Contains("MAIL FROM:<Kelvaro@127.0.0.1>"));
    EXPECT_THAT(server.Data(), HasSubstr("\r\nFrom: Kelvaro@127.0.0.1\r\n"));
}

// Port 25 of a loopback address of its own (the test runs as root in CI).
TEST(EmailSMTP, SubmissionPortRefusedThenPort25DeliversButAnotherPortHasNoSecondPass)
{
    ScriptedSMTPServer server(kDefaultScript, "127.0.0.5", 25);
    if (!server.Listening())
        GTEST_SKIP() << "port 25 of 127.0.0.5 cannot be bound here: " << server.Why();
    Mail mail;
    // No port given, so the job tries the submission port first. Nothing listens there on this
    // address, and the second pass finds the server on 25.
    mail.host = "127.0.0.5";
    JobInterface p;
    EXPECT_EQ(mail.Send(p), LPROCESS_COMPLETE) << p.Errors();
    EXPECT_EQ(server.Connections(), 1);

    RefusedPort refused("127.0.0.5");
    ASSERT_GT(refused.port, 0);
    // This time the port is part of the host. Port 25 of the same address is still served, so the
    // unchanged count below proves that the job did not fall back to it.
    mail.host = refused.Server();
    JobInterface q;
    EXPECT_EQ(mail.Send(q), LPROCESS_FAILED);
    EXPECT_THAT(q.Errors(), HasSubstr("No se puede conectar a servidor de correo \"" + mail.host +
                                      "\" cuando se envía correo a \"rcpt@example.com\"."));
    EXPECT_EQ(server.Connections(), 1);
}

TEST(EmailSMTP, DirectDeliveryGoesToTheLowestPreferenceExchangerOfEachDomain)
{
    // An MX record names a host but no port, so all servers have to sit on port 25 and each needs
    // a loopback address of its own.
    ScriptedSMTPServer one(kDefaultScript, "127.0.0.2", 25);
    if (!one.Listening())
        GTEST_SKIP() << "port 25 of 127.0.0.2 cannot be bound here: " << one.Why();
    ScriptedSMTPServer higher(kDefaultScript, "127.0.0.3", 25);
    ScriptedSMTPServer two(kDefaultScript, "127.0.0.4", 25);
    ASSERT_TRUE(higher.Listening() && two.Listening()) << higher.Why() << two.Why();
    // The higher preference first in the answer: the lower one must still win.
    MXServer dns({"one.test,127.0.0.3,20", "one.test,127.0.0.2,10", "two.test,127.0.0.4,5"});
    ASSERT_TRUE(dns.Listening()) << dns.Why();
    // Points the lookup at the local DNS server; the previous resolver comes back at the end of
    // the test.
    ScopedSetting resolver(EMAIL_MX_SETTINGS_SECTION, EMAIL_MX_SETTINGS_RESOLVER, dns.Address());

    LIPAddressWithPort address;
    char exchange[LSTR];
    address.EmailMXLookup("one.test", exchange);
    EXPECT_STREQ(exchange, "127.0.0.2");
    EXPECT_EQ(address.GetPort(), 25);
    // An address with a port is used as given: no lookup replaces it, and the port is kept.
    address.EmailMXLookup("127.0.0.9:2525", exchange);
    EXPECT_EQ(address.GetPort(), 2525);
    EXPECT_STREQ(exchange, "127.0.0.9");

    Mail mail;
    mail.to = "a@one.test, b@two.test";
    mail.from = "";
    // An account is set although no mail host is: it must not be offered to the exchangers, hence
    // the checks below that no AUTH LOGIN was sent.
    mail.user = "account";
    mail.password = "pw";
    JobInterface p;
    EXPECT_EQ(mail.Send(p), LPROCESS_COMPLETE) << p.Errors();
    EXPECT_EQ(one.Connections(), 1);
    EXPECT_EQ(two.Connections(), 1);
    EXPECT_EQ(higher.Connections(), 0);
    EXPECT_THAT(one.Commands(), AllOf(Contains("RCPT TO:<a@one.test>"), Contains("MAIL FROM:<Kelvaro@one.test>"),
                                      Not(Contains("RCPT TO:<b@two.test>")), Not(Contains("AUTH LOGIN"))));
    EXPECT_THAT(two.Commands(), AllOf(Contains("RCPT TO:<b@two.test>"), Not(Contains("AUTH LOGIN"))));
    // Each exchanger gets a message that names only its own recipient.
    EXPECT_THAT(one.Data(), HasSubstr("\r\nTo: a@one.test\r\n"));
}

// Direct delivery with one exchanger that cannot be reached, first or last: no success, the one
// not reached is named and kept, and sending again to what was kept reaches only that one.
TEST(EmailSMTP, DirectDeliveryToSeveralSucceedsOnlyWhenEveryOneWasReached)
{
    ScriptedSMTPServer up(kDefaultScript, "127.0.0.11", 25);
    if (!up.Listening())
        GTEST_SKIP() << "port 25 of 127.0.0.11 cannot be bound here: " << up.Why();
    // Nothing listens on 127.0.0.12.
    MXServer dns({"up.test,127.0.0.11,10", "down.test,127.0.0.12,10"});
    ASSERT_TRUE(dns.Listening()) << dns.Why();
    ScopedSetting resolver(EMAIL_MX_SETTINGS_SECTION, EMAIL_MX_SETTINGS_RESOLVER, dns.Address());

    int delivered = 0;
    // Both orders, since a job that kept only the result of its last recipient would pass one of
    // them.
    for (const std::string to : {"first@down.test, second@up.test", "second@up.test, first@down.test"}) {
        SCOPED_TRACE(to);
        Mail mail;
        mail.to = to;
        // Must be replaced by the job, not added to.
        std::string failed = "left over";
        JobInterface p;
        EmailSMTPSendProcess d;
        d.szEmailTo = mail.to.c_str();
        d.szEmailFrom = mail.from.c_str();
        d.szSubject = mail.subject.c_str();
        d.szMessage = mail.body.c_str();
        d.pFailedTo = &failed;
        EXPECT_EQ(Process(p, d), LPROCESS_FAILED);
        EXPECT_EQ(failed, "first@down.test");
        EXPECT_THAT(p.Errors(), HasSubstr("No se puede conectar al servidor de correo \"down.test\"."));
        EXPECT_THAT(p.Errors(), HasSubstr("El correo se envió a las demás direcciones, pero no llegó a: first@down.test"));
        // Counts up with each round: the reachable server has received message 1 after the first
        // and message 2 after the second.
        ASSERT_TRUE(up.WaitForText("data " + std::to_string(++delivered), 20)) << up.Log();

        // Again, to what was kept: nothing more for the one that had it.
        d.szEmailTo = failed.c_str();
        std::string again;
        // The recipients now lie in failed, so the result has to go to another string; writing it
        // there would change the list while the job reads it.
        d.pFailedTo = &again;
        JobInterface q;
        EXPECT_EQ(Process(q, d), LPROCESS_FAILED);
        EXPECT_EQ(again, "first@down.test");
        EXPECT_EQ(up.Connections(), delivered);
    }
    // Everyone reached: success, nothing kept.
    std::string failed = "left over";
    EmailSMTPSendProcess d;
    d.szEmailTo = "second@up.test, third@up.test";
    d.pFailedTo = &failed;
    JobInterface p;
    EXPECT_EQ(Process(p, d), LPROCESS_COMPLETE) << p.Errors();
    EXPECT_EQ(failed, "");
    // Two more, not one: recipients of the same domain each get a connection of their own.
    EXPECT_EQ(up.Connections(), delivered + 2);
}

TEST(EmailSMTP, SwaksFindsTheLocalServerSetUp)
{
    AiosmtpdServer server("swaks@example.com", "pw");
    ASSERT_TRUE(server.Listening()) << server.Why();
    const std::vector<std::string> common = {"swaks", "--server", "127.0.0.1", "--port", std::to_string(server.Port()),
                                             "--to", "a@example.com", "--from", "swaks@example.com",
                                             "--auth", "LOGIN", "--auth-user", "swaks@example.com",
                                             "--auth-password", "pw", "--timeout", "30"};
    // The same command twice, once with TLS and once without, so the difference in outcome can
    // only come from the encryption. Using an independent client tells a fault in the server's
    // set-up from one in our own sending code.
    std::vector<std::string> tls = common;
    tls.push_back("--tls");
    EXPECT_EQ(RunProgram(tls).ExitCode(), 0);
    EXPECT_TRUE(server.WaitForText("message 1")) << server.Log();
    EXPECT_THAT(server.Log(), HasSubstr("auth swaks@example.com tls=True ok"));
    // No authentication is offered without TLS.
    EXPECT_NE(RunProgram(common).ExitCode(), 0);
}

TEST(EmailSelfTestProgram, PassesAgainstTheLocalServer)
{
    ScopedTrustedTestCA trust;
    AiosmtpdServer server("selftest@example.com", "selftest pw");
    ASSERT_TRUE(server.Listening()) << server.Why();
    // The self test takes its server and account from the environment. The variables hold for both
    // runs below, as the program started as a child inherits them.
    ScopedEnv host("KELVARO_UNITTEST_EMAILTESTHOST", server.Host());
    ScopedEnv user("KELVARO_UNITTEST_EMAILTESTUSER", "selftest@example.com");
    ScopedEnv password("KELVARO_UNITTEST_EMAILTESTPASSWORD", "selftest pw");
    EXPECT_THAT(RunRegisteredSelfTest("LUnitTestEmail"), IsEmpty());
    EXPECT_THAT(server.Log(), HasSubstr("auth selftest@example.com tls=True ok"));

    ChildResult program =
        RunProgram({KELVARO_BINARY_DIR "/kelvaro/kelvaro", "-unittest", "LUnitTestEmail", "-unittestnoalerts"});
    EXPECT_EQ(program.ExitCode(), 0) << program.stderrText;
    // Exit code 0 alone would not show that the server was used; this message would mean that the
    // settings did not arrive.
    EXPECT_THAT(program.stderrText, Not(HasSubstr("Test servers not set")));
}
