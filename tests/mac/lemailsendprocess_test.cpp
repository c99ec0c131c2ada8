// The routes that hand a message to the system: sendmail (a stand-in that writes down what it was
// given, and msmtp relaying to aiosmtpd), and the desktop's mail program through the script of
// the resources (a stand-in script, and the shipped one driving xdg-email).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include <openssl/evp.h>

#include "kitbase/mac/lemailsendprocess.h"
#include "kitbase/mac/lusersettings.h"
#include "mac/lwindowtestsupport.h"
#include "platform/appkit/accessibility.h"
#include "support/alertlog.h"
#include "support/mailrigs.h"
#include "support/netpeers.h"
#include "support/scopedenv.h"
#include "support/scopedoverride.h"
#include "support/scratchfiles.h"
#include "support/selftest.h"
#include "support/smtppeers.h"
#include "support/tracecapture.h"

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

namespace {

// Keeps what the job reports; asks to stop once progress reached stopAt.
class JobInterface : public CapturingProcessInterface {
public:
    // The default lies above 1.0, so a job whose fractions run from 0 to 1 is not asked to stop
    // unless a test lowers the mark.
    double stopAt = 2.0;
    bool stop = false;
    bool IsToStop() override { return stop; }
    void SetProgress(double fraction) override
    {
        // The flag latches: a later, smaller fraction does not clear it. Nothing is interrupted
        // here; the job learns of the stop when it next calls IsToStop.
        if (fraction >= stopAt)
            stop = true;
    }
    // Gives the texts for a failed assertion's message, one per line, or an empty string when the
    // job reported none.
    std::string Errors() const
    {
        std::string all;
        for (const std::string& e : errors)
            all += e + "\n";
        return all;
    }
};

std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    // Byte i is (i * 13 + 5) mod 256, so the data begins 5, 18, 31. As 13 is odd, any 256 bytes in
    // a row hold every value once, NUL, CR and LF among them, and a step that treats the data as
    // text changes it visibly.
    for (size_t i = 0; i < n; i++)
        s[i] = (char)((i * 13 + 5) % 256);
    return s;
}

// OpenSSL's Base64 of the bytes in lines of 76 characters, each with CR LF.
std::string PeerBase64Lines(const std::string& bytes)
{
    std::string lines;
    // 57 bytes encode to 57 / 3 * 4 = 76 characters, and as 57 is a multiple of 3 only the last
    // line can carry padding. 120 bytes go as 57, 57 and 6, giving lines of 76, 76 and 8
    // characters. Empty input gives no line at all.
    for (size_t at = 0; at < bytes.size(); at += 57) {
        const size_t n = std::min<size_t>(57, bytes.size() - at);
        // EVP_EncodeBlock also writes a terminating NUL, so a full line needs 77 bytes of room.
        // The length it returns leaves the NUL out, which is why the append below goes by that
        // length.
        unsigned char out[80];
        const int length = EVP_EncodeBlock(out, reinterpret_cast<const unsigned char*>(bytes.data() + at), (int)n);
        lines.append(reinterpret_cast<char*>(out), (size_t)length);
        lines += "\r\n";
    }
    return lines;
}

// The file keeps exactly the name given, because the tests look for that name in the message's
// headers; the folder part of the path is not expected there.
std::string Attachment(const std::string& name, const std::string& bytes)
{
    const std::string path = MakeScratchFolder("attach") + "/" + name;
    WriteWholeFile(path, bytes);
    return path;
}

// The defaults make a valid message without attachments, so a test sets just the fields it is
// about.
struct SendmailMail {
    std::string to = "rcpt@example.com";
    std::string from = "me@example.com";
    std::string subject = "Kelvaro, grabadora de audio del sistema. Datos adjuntos";
    std::string body = "Ver el adjunto enviado por Kelvaro, grabadora de audio del sistema.";
    std::vector<std::string> files;

    lprresult_t Send(JobInterface& p) const
    {
        // This vector and the job data below hold bare pointers into the strings of this object.
        // They stay good until the call returns because neither the strings nor the vector change
        // meanwhile.
        std::vector<const char*> paths;
        for (const std::string& f : files)
            paths.push_back(f.c_str());
        LEmailSendProcessSendMail d;
        d.szEmailTo = to.c_str();
        d.szEmailFrom = from.c_str();
        d.szSubject = subject.c_str();
        d.szMessage = body.c_str();
        // Without files the job gets a null list and a count of 0, since data() of an empty vector
        // may or may not be null.
        d.szAttachFiles = paths.empty() ? nullptr : paths.data();
        d.nFiles = paths.size();
        return Process(p, d);
    }
};

} // namespace

// The whole input sendmail gets: LF after each header line, the body as it is, Base64 lines with
// CR LF, the boundary that does not occur in the body; the arguments as a vector.
TEST(EmailSendmail, TheMessageOnSendmailsInput)
{
    StubSendmail sendmail;
    SendmailMail mail;
    // The body contains the boundary text ending in c0, so the message must move on to the one
    // ending in c1. Otherwise a reader of the message could take body text for the end of a part.
    mail.body = "see gc0p4Jq0M2Yt08jU534c0\nbye";
    const std::string bytes = Pattern(120);
    // The first name has a space and a non-ASCII letter, which must arrive unchanged inside the
    // quotes. The empty file must still get a complete part with its headers.
    mail.files = {Attachment("Grabación 1.wav", bytes), Attachment("empty.mp3", "")};
    JobInterface p;
    ASSERT_EQ(mail.Send(p), LPROCESS_COMPLETE) << p.Errors();
    // With -t sendmail takes the recipients from the message's headers, so none appears among the
    // arguments. With -oi a line holding a single dot does not end the message.
    EXPECT_THAT(sendmail.Args(), ElementsAre("-f", "me@example.com", "-oi", "-t"));
    const std::string b = "gc0p4Jq0M2Yt08jU534c1";
    // One LF stands between an attachment's data and the next boundary, after the CR LF of the
    // last Base64 line. For the empty file it directly follows the blank line that ends the
    // headers, hence three LFs in a row there.
    EXPECT_EQ(sendmail.Input(),
              "Mime-Version: 1.0\nFrom: me@example.com\nTo: rcpt@example.com\nSubject: " + mail.subject +
                  "\nContent-Type: multipart/mixed; boundary=" + b + "\n\n--" + b +
                  "\nContent-Type: text/plain; charset=\"utf-8\"\n\nsee gc0p4Jq0M2Yt08jU534c0\nbye\n--" + b +
                  "\nContent-Type: application/octet-stream; name=\"Grabación 1.wav\"\nContent-Transfer-Encoding: "
                  "base64\nContent-Disposition: attachment; filename=\"Grabación 1.wav\"\n\n" +
                  PeerBase64Lines(bytes) + "\n--" + b +
                  "\nContent-Type: application/octet-stream; name=\"empty.mp3\"\nContent-Transfer-Encoding: "
                  "base64\nContent-Disposition: attachment; filename=\"empty.mp3\"\n\n\n--" + b + "--\n");

    // Without attachments there is no multipart; a line break in a header value starts no header.
    StubSendmail again;
    SendmailMail plain;
    // The line break must come out as a space, leaving the rest as part of the To value. Kept as
    // it is, it would begin a Bcc header, and -t would make sendmail read a recipient from it.
    plain.to = "a@example.com,\nBcc: spy@example.net";
    plain.body = "";
    JobInterface q;
    ASSERT_EQ(plain.Send(q), LPROCESS_COMPLETE) << q.Errors();
    EXPECT_EQ(again.Input(), "Mime-Version: 1.0\nFrom: me@example.com\nTo: a@example.com, Bcc: spy@example.net\n"
                             "Subject: " + plain.subject + "\nContent-Type: text/plain; charset=\"utf-8\"\n\n");
}

// What must never reach sendmail, or what sendmail refuses: each case fails with its text, and
// whether sendmail ran at all.
TEST(EmailSendmail, RefusedBeforeOrBySendmail)
{
    // This file comes into being only if a shell runs the sender's text, so each case below checks
    // that it is absent.
    const std::string marker = ScratchPath("sendmail-injected");
    const std::string missing = MakeScratchFolder("attach") + "/gone.wav";
    // The error is matched as a part of the reported text, which lets a case name just the piece
    // that matters. In the attachment case the first file exists and the second does not, so a
    // good first file must not be enough to start sendmail.
    struct Case {
        const char* name;
        std::string from;
        std::vector<std::string> files;
        int exitStatus;
        bool ran;
        std::string error;
    } const cases[] = {
        {"sender with shell text", "\"; touch " + marker + "; \"", {}, 0, false,
         "La dirección de correo electrónico de respuesta \"\"; touch " + marker + "; \"\" no es válida."},
        {"sender with an option", "-bt", {}, 0, false, "no es válida"},
        {"missing attachment", "me@example.com", {Attachment("here.wav", "x"), missing}, 0, false,
         "No se puede abrir el archivo adjunto \"" + missing + "\"."},
        {"sendmail exits 1", "me@example.com", {}, 1, true,
         "La herramienta unix \"sendmail\" no pudo enviar el correo electrónico (código 1). stub sendmail refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StubSendmail sendmail(c.exitStatus);
        SendmailMail mail;
        mail.from = c.from;
        mail.files = c.files;
        JobInterface p;
        EXPECT_EQ(mail.Send(p), LPROCESS_FAILED);
        // Exactly one text per failure; the test stops here otherwise, because the next line reads
        // the first element.
        ASSERT_EQ(p.errors.size(), 1u);
        EXPECT_THAT(p.errors[0], HasSubstr(c.error));
        EXPECT_EQ(sendmail.Ran(), c.ran);
        EXPECT_FALSE(PathExists(marker));
    }
    // An empty sender is allowed: sendmail gets an empty argument.
    StubSendmail sendmail;
    SendmailMail mail;
    // Empty differs from the refused "-bt". The empty argument must also keep its place: if it
    // were dropped, -oi would become the value of -f.
    mail.from = "";
    JobInterface p;
    EXPECT_EQ(mail.Send(p), LPROCESS_COMPLETE) << p.Errors();
    EXPECT_THAT(sendmail.Args(), ElementsAre("-f", "", "-oi", "-t"));
}

TEST(EmailSendmail, NoSendmailAnywhereIsTheToolError)
{
    const std::string empty = MakeScratchFolder("nopath");
    ScopedEnv path("PATH", empty);
    if (access("/usr/sbin/sendmail", X_OK) == 0 || access("/usr/lib/sendmail", X_OK) == 0) {
        // Found in the usual places whatever PATH says: the search path alone is tested.
        StubSendmail sendmail;
        SendmailMail mail;
        JobInterface p;
        EXPECT_EQ(mail.Send(p), LPROCESS_COMPLETE) << p.Errors();
        EXPECT_TRUE(sendmail.Ran());
        return;
    }
    // Reached only where neither fixed path holds an executable sendmail, so the empty folder in
    // PATH leaves nothing to find.
    SendmailMail mail;
    JobInterface p;
    EXPECT_EQ(mail.Send(p), LPROCESS_FAILED);
    EXPECT_THAT(p.Errors(), HasSubstr("No se puede ejecutar la herramienta unix \"sendmail\""));
}

TEST(EmailSendmail, AStopDuringTheAttachmentEndsSendmailBeforeItsInputEnds)
{
    StubSendmail sendmail;
    SendmailMail mail;
    // 8 << 20 is 8388608 bytes, and Base64 makes over 11 million characters of them, so there is
    // much left to write when the stop is asked for.
    mail.files = {Attachment("big.wav", Pattern(8 << 20))};
    JobInterface p;
    // The first report of 0.35 or more sets the stop flag. The result must then be the stopped
    // one, which is neither success nor failure and carries no error text.
    p.stopAt = 0.35;
    EXPECT_EQ(mail.Send(p), LPROCESS_STOPPED);
    EXPECT_THAT(p.errors, IsEmpty());
    // The stand-in keeps its input only once it has ended: it never did.
    EXPECT_TRUE(PathExists(sendmail.ArgsPath()));
    // The arguments file checked above proves that sendmail had started, so the missing input
    // means it was ended early and not that it never ran.
    EXPECT_FALSE(PathExists(sendmail.InputPath()));
}

// msmtp, the system's sendmail here, relays the message to aiosmtpd over STARTTLS with AUTH LOGIN:
// the server's parser finds the text part and the recording byte-exact.
TEST(EmailSendmail, MsmtpDeliversTheMessageWithTheRecordingToTheServer)
{
    const TestCertificates& certificates = TestCertificates::Get();
    ASSERT_TRUE(certificates.ok) << certificates.why;
    AiosmtpdServer server("relay@example.com", "relay pass");
    // The relay below is set up with this server's port, so the server has to be listening first.
    ASSERT_TRUE(server.Listening()) << server.Why();
    MsmtpRelay relay(server.Port(), "relay@example.com", "relay pass", certificates.caCert);
    if (!relay.Ready())
        GTEST_SKIP() << relay.Why();
    // 200001 bytes make 3508 full lines of 57 bytes and a last one of 45, which encodes to 60
    // characters, so the recording ends in a short line.
    const std::string bytes = Pattern(200001);
    SendmailMail mail;
    mail.from = "relay@example.com";
    mail.to = "one@example.com, two@example.org";
    mail.files = {Attachment("2026-12-15 101500.wav", bytes)};
    JobInterface p;
    ASSERT_EQ(mail.Send(p), LPROCESS_COMPLETE) << p.Errors() << server.Log();
    // The job is complete once msmtp has taken the message and returned. The server keeps its own
    // pace, so its files are read only after its log reports the message.
    ASSERT_TRUE(server.WaitForText("message 1")) << server.Log();
    EXPECT_THAT(server.Log(), HasSubstr("auth relay@example.com tls=True ok"));
    const std::string summary = ReadWholeFile(server.Store() + "/1.json");
    EXPECT_THAT(summary, HasSubstr("\"from\": \"relay@example.com\""));
    EXPECT_THAT(summary, HasSubstr("\"to\": [\"one@example.com\", \"two@example.org\"]"));
    EXPECT_THAT(summary, HasSubstr("\"subject\": \"" + mail.subject + "\""));
    EXPECT_THAT(summary, HasSubstr("\"filename\": \"2026-12-15 101500.wav\""));
    // Python's email parser names the faults it meets in a message with classes ending in Defect,
    // so none may show up in the summary.
    EXPECT_THAT(summary, Not(HasSubstr("Defect")));
    // The line break before a boundary belongs to the boundary under MIME, so the text part must
    // equal the body with no newline added.
    EXPECT_EQ(ReadWholeFile(server.Store() + "/1.part0"), mail.body);
    EXPECT_EQ(ReadWholeFile(server.Store() + "/1.part1"), bytes);
}

namespace {

struct AppleMail {
    std::string to = "rcpt@example.com";
    std::string subject = "Asunto";
    std::string body = "Cuerpo";
    std::vector<std::string> files;

    lprresult_t Send(JobInterface& p) const
    {
        std::vector<const char*> paths;
        for (const std::string& f : files)
            paths.push_back(f.c_str());
        return LEmailSendProcessAppleMail(p, to.c_str(), subject.c_str(), body.c_str(),
                                          paths.empty() ? nullptr : paths.data(), paths.size(), true);
    }
};

} // namespace

TEST(EmailMailProgram, TheScriptGetsTheHandlerTheFieldsAndOnlyTheFirstAttachment)
{
    const std::string first = Attachment("first.wav", "1");
    const std::string second = Attachment("second.wav", "2");
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::string body;
        // The handler's name comes first and depends on the files: send_email_attach with a path,
        // create_email without one. The recipient is passed twice, and an empty body arrives as a
        // single space.
        std::vector<std::string> call;
    } const cases[] = {
        {"two attachments", {first, second}, "Cuerpo",
         {"send_email_attach", "rcpt@example.com", "rcpt@example.com", "Asunto", "Cuerpo", first, "true"}},
        {"no attachment, empty body", {}, "",
         {"create_email", "rcpt@example.com", "rcpt@example.com", "Asunto", " ", "true"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMailScript script;
        AppleMail mail;
        mail.files = c.files;
        mail.body = c.body;
        JobInterface p;
        TraceCapture trace;
        EXPECT_EQ(mail.Send(p), LPROCESS_COMPLETE) << p.Errors();
        EXPECT_THAT(script.Calls(), ElementsAre(ElementsAreArray(c.call)));
        EXPECT_EQ(trace.Count("Email successfully sent"), 1);
        // Leaving out the second file is not an error: the job still completes and only the trace
        // mentions it.
        EXPECT_EQ(trace.Count("nFiles == 1"), c.files.size() > 1 ? 1 : 0);
    }
}

TEST(EmailMailProgram, FailuresWithTheirTexts)
{
    const std::string missing = MakeScratchFolder("attach") + "/gone.wav";
    const std::string here = Attachment("here.wav", "x");
    // A missing recipient fails with or without an attachment, but with a different text for each.
    // Only the last case gets as far as running the script.
    struct Case {
        const char* name;
        std::string to;
        std::string subject;
        std::vector<std::string> files;
        bool install;
        int scriptStatus;
        std::string error;
        bool ran;
    } const cases[] = {
        {"empty subject", "a@example.com", "", {here}, true, 0, "Subject must not be empty", false},
        {"missing recording", "a@example.com", "S", {missing}, true, 0, "El adjunto \"" + missing + "\" no existe",
         false},
        {"no recipient with attachment", "", "S", {here}, true, 0, "Email address must not be empty", false},
        {"no recipient to send to", "", "S", {}, true, 0,
         "Email address must not be empty when we are using the send action", false},
        {"no script", "a@example.com", "S", {here}, false, 0,
         "La secuencia de comandos para enviar el correo electrónico no fue encontrado en el paquete de aplicaciones",
         false},
        {"script fails", "a@example.com", "S", {here}, true, 1, "Hubo un problema al ejecutar la secuencia de comandos",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stub takes the exit status first and then whether to install the script, the reverse
        // of the order in the table.
        FakeMailScript script(c.scriptStatus, c.install);
        AppleMail mail;
        mail.to = c.to;
        mail.subject = c.subject;
        mail.files = c.files;
        JobInterface p;
        EXPECT_EQ(mail.Send(p), LPROCESS_FAILED);
        // The whole text has to match here, and it must be the only one.
        EXPECT_THAT(p.errors, ElementsAre(c.error));
        EXPECT_EQ(script.Calls().size(), c.ran ? 1u : 0u);
    }
}

// The script the program ships: xdg-email gets the recipients, subject, body and the recording,
// and hands the composer's address to the desktop's mail program (here $MAILER, which writes it
// down).
TEST(EmailMailProgram, TheShippedScriptOpensTheComposerThroughXdgEmail)
{
    const std::string script = KELVARO_RESOURCES_DIR "/resources/" LEMAIL_SCRIPT_RESOURCE;
    // A script that is not executable is a failure of the program's own resources, whereas a
    // missing xdg-email below only skips the test.
    ASSERT_EQ(access(script.c_str(), X_OK), 0) << script;
    if (access("/usr/bin/xdg-email", X_OK) != 0)
        GTEST_SKIP() << "xdg-email (xdg-utils) is not installed";
    // Cuts the resources path at its last slash to get the parent folder, as "/a/b" becomes "/a".
    const std::string bundle = std::string(KELVARO_RESOURCES_DIR).substr(0, std::string(KELVARO_RESOURCES_DIR).rfind('/'));
    ScopedEnv bundlePath("KELVARO_BUNDLE_PATH", bundle);
    const std::string folder = MakeScratchFolder("mailer");
    const std::string recorder = folder + "/mailer";
    // The recorder writes its first argument with no newline after it, so the file can be compared
    // whole.
    WriteWholeFile(recorder, "#!/bin/sh\nprintf '%s' \"$1\" > '" + folder + "/composer'\n");
    // xdg-email runs $MAILER as a command, so the file needs its execute permission.
    chmod(recorder.c_str(), 0755);
    ScopedEnv mailer("MAILER", recorder);
    const std::string recording = Attachment("2026-12-15 101500.wav", "RIFF");

    AppleMail mail;
    mail.to = "one@example.com, two@example.org";
    mail.subject = "Kelvaro, grabadora";
    mail.body = "Ver el adjunto";
    mail.files = {recording};
    JobInterface p;
    ASSERT_EQ(mail.Send(p), LPROCESS_COMPLETE) << p.Errors();
    std::string encodedPath = recording;
    // Each space becomes %20, as in "2026-12-15%20101500.wav". The search resumes where the
    // percent sign now stands, so it always moves forward and ends.
    for (size_t at = encodedPath.find(' '); at != std::string::npos; at = encodedPath.find(' ', at))
        encodedPath.replace(at, 1, "%20");
    // The first recipient follows "mailto:" and the second comes last as a "to" field. In the
    // subject the comma turns into %2C and the space into %20.
    EXPECT_EQ(ReadWholeFile(folder + "/composer"), "mailto:one@example.com?subject=Kelvaro%2C%20grabadora&body=Ver%20el%20"
                                                   "adjunto&attach=" + encodedPath + "&to=two@example.org");

    // xdg-email's own refusal reaches the job as the script's failure.
    ScopedEnv noMailer("MAILER", "false");
    // A fresh interface, so that its errors are those of this second run alone.
    JobInterface q;
    EXPECT_EQ(mail.Send(q), LPROCESS_FAILED);
    EXPECT_THAT(q.errors, ElementsAre("Hubo un problema al ejecutar la secuencia de comandos"));
}

// When the mail program may not be driven, the job fails without a text and the notice follows
// it on the main thread: shown until its box is ticked, the privacy page opened every time.
TEST_F(WindowTest, EmailMailProgramNoticeIsShownUntilItsBoxIsTicked)
{
    // A choice stored earlier could suppress the notice in the first round, so the test starts
    // with none.
    LUserSettingDeleteItem("Settings", "SecurityPreferencesAccessibilityShowAgain");
    ScopedOverride<appkit::MailProgramPermissionQuery> permission(appkit::gMayDriveMailProgram, [] { return false; });
    FakeMailScript script;
    TraceCapture trace;
    const std::string expected =
        "Accesibilidad no permitida. Debe activar Accesibilidad para enviar correo electrónico: Abra Preferencias del "
        "Sistema y vaya a Seguridad y Privacidad. Seleccione la pestaña Privacidad y desplácese hacia abajo en la "
        "lista de ajustes para mostrar Accesibilidad. Habilite la configuración para Kelvaro e intente enviar un "
        "correo electrónico. [Aceptar]";
    // The box is left alone, then ticked, then no notice is expected. Round 0 stores "0", so round
    // 1 shows it again; ticking stores "1", so round 2 shows nothing and the value stays.
    const int ticks[] = {0, 1, -1};
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        AlertLog alerts;
        if (ticks[round] >= 0)
            alerts.Answer(appkit::kAlertFirstButtonReturn, ticks[round]);
        AppleMail mail;
        JobInterface p;
        EXPECT_EQ(mail.Send(p), LPROCESS_FAILED);
        EXPECT_THAT(p.errors, IsEmpty());
        // Nothing before the job has returned.
        EXPECT_TRUE(alerts.shown.empty());
        // Runs the work waiting on the main thread, which is where the notice appears.
        ui::RunPending();
        if (ticks[round] >= 0) {
            ASSERT_EQ(alerts.shown.size(), 1u);
            EXPECT_THAT(alerts.Lines()[0], HasSubstr(expected));
            EXPECT_THAT(alerts.Lines()[0], HasSubstr("{No volver a mostrar off}"));
        } else {
            EXPECT_TRUE(alerts.shown.empty());
        }
        char value[LSTR];
        LUserSettingGetString("Settings", "SecurityPreferencesAccessibilityShowAgain", "", value);
        EXPECT_STREQ(value, round == 0 ? "0" : "1");
    }
    // The desktop is asked for the privacy page every time; this one has none.
    EXPECT_EQ(trace.Count("LEmailAccessibilityNotice: the privacy settings page cannot be opened here"), 3);
    // The refusal comes before the script is called, in all three rounds.
    EXPECT_TRUE(script.Calls().empty());
}
