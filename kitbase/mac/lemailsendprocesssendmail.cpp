// The sendmail route: the MIME message written into the standard input of the system's sendmail.
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lstringlong.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/mac/lemailsendprocess.h"
#include "kitbase/net/lbase64.h"
#include "kitbase/net/lemail.h"
#include "kitbase/net/lemailsmtp.h"
#include "kitbase/unix/lfileref.h"
#include "kitbase/unix/lpipetochild.h"

namespace {

// Bytes of a file that make one Base64 line of 76 characters, and lines written at once.
const size_t kBytesPerLine = 57;
const size_t kLinesPerWrite = 1024;

const char kCannotRun[] = "No se puede ejecutar la herramienta unix \"sendmail\" para enviar el correo electrónico. Le "
                          "sugerimos que intente seleccionar la opción de correo electrónico SMTP en la configuración "
                          "de correo electrónico.";

// Where sendmail is when the search path does not hold it (a user's path often lacks the
// system folders).
const char* const kSendmailPlaces[] = {"/usr/sbin/sendmail", "/usr/lib/sendmail"};

// The sendmail to run: the first executable "sendmail" of PATH, else of the usual places; empty
// when there is none.
std::string FindSendmail()
{
    const char* path = getenv("PATH");
    std::string folders = path ? path : "";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        std::string folder = folders.substr(start, end - start);
        if (folder.empty())
            folder = ".";
        std::string candidate = folder + "/sendmail";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    for (const char* place : kSendmailPlaces)
        if (access(place, X_OK) == 0)
            return place;
    return std::string();
}

// A header's value on one line: line breaks and other control characters become blanks, so no
// text of the message can start a header of its own.
std::string HeaderValue(const char* text)
{
    std::string value = text ? text : "";
    for (char& c : value)
        if ((unsigned char)c < 0x20 || c == 0x7F)
            c = ' ';
    return value;
}

// The last part of a path (after its last '/' or '\\'), cut to 259 characters.
std::string FileName(const char* path)
{
    const char* start = path;
    for (const char* c = path; *c; c++)
        if (*c == '/' || *c == '\\')
            start = c + 1;
    if (strlen(start) >= LSTR) {
        LDebug::Log("LFile::_GetFileFromPath szPath is too long", true);
        return std::string(start, LSTR - 1);
    }
    return start;
}

bool WriteText(LPipeToChild& child, const std::string& text)
{
    return child.Write(text.data(), text.size());
}

bool OpenAttachment(LReadFile& file, const char* path)
{
    return file.Open(path, LFILESHARING_NONE) && flocktimed(file.GetHandle(), LOCK_SH, 1000);
}

// The error of a sendmail that ended with the status: its own words with it.
lprresult_t Failed(LProcessInterface& p, LPipeToChild& child, int status)
{
    std::string said = child.ErrorOutput();
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r'))
        said.pop_back();
    LDebug::LogPrettyFunctionF("Process(LEmailSendProcessSendMail)", true, "sendmail ended with %d: %s", status,
                               said.c_str());
    p.SetErrorF("La herramienta unix \"sendmail\" no pudo enviar el correo electrónico (código %d). %s", status,
                said.c_str());
    return LPROCESS_FAILED;
}

// A stop: sendmail ends before its input does, so what was written so far is never sent.
lprresult_t Stopped(LPipeToChild& child)
{
    child.Kill();
    LDebug::Log("Process(LEmailSendProcessSendMail) stopped", false);
    return LPROCESS_STOPPED;
}

// sendmail stopped reading: its status and its own words become the job's error.
lprresult_t Failed(LProcessInterface& p, LPipeToChild& child)
{
    return Failed(p, child, child.Finish());
}

} // namespace

lprresult_t ProcessSendEmailStringSendMailBase64(LProcessInterface& p, LPipeToChild& child, const unsigned char* bytes,
                                                 size_t n)
{
    (void)p;
    if (n == 0)
        return LPROCESS_COMPLETE;
    LStringLongTemplate<char> encoded;
    LBase64Encode(bytes, n, encoded, BASE64_FLAG_NONE);
    // The encoder breaks after each full line; the last line gets its own.
    if (n % kBytesPerLine)
        encoded.Append("\r\n");
    return child.Write(encoded.c_str(), encoded.GetLength()) ? LPROCESS_COMPLETE : LPROCESS_FAILED;
}

lprresult_t ProcessSendEmailSendMailDataBase64(LProcessInterface& p, LPipeToChild& child, const char* path,
                                               double start, double range)
{
    LDebug::Log("ProcessSendEmailSendMailDataBase64 \"", path, false);
    LReadFile file;
    if (!OpenAttachment(file, path)) {
        LDebug::Log("ProcessSendEmailSendMailDataBase64 cannot open ", path, true);
        return LPROCESS_FAILED;
    }
    const uint64_t size = file.GetFileSizeBytes64();
    std::string block(kBytesPerLine * kLinesPerWrite, '\0');
    unsigned char* bytes = reinterpret_cast<unsigned char*>(block.data());
    uint64_t position = 0;
    while (position < size) {
        const size_t got = LEmailReadFull(file, bytes, block.size());
        if (got == 0)
            break;
        if (ProcessSendEmailStringSendMailBase64(p, child, bytes, got) != LPROCESS_COMPLETE)
            return child.Stopped() ? LPROCESS_STOPPED : LPROCESS_FAILED;
        position += got;
        if (p.IsToStop())
            return LPROCESS_STOPPED;
        p.SetProgress(start + (double)position * range / (double)size);
        if (got < block.size())
            break;
    }
    if (position < size) {
        // The file ended early or could not be read: the message would be cut short.
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "read %llu of %llu bytes of %s",
                                   (unsigned long long)position, (unsigned long long)size, path);
        return LPROCESS_FAILED;
    }
    LDebug::Log("ProcessSendEmailSendMailDataBase64 returning LPROCESS_COMPLETE", false);
    return LPROCESS_COMPLETE;
}

lprresult_t Process(LProcessInterface& p, LEmailSendProcessSendMail& data)
{
    LDebug::Log("Process(LEmailSendProcessSendMail)", false);
    const char* to = data.szEmailTo ? data.szEmailTo : "";
    const char* from = data.szEmailFrom ? data.szEmailFrom : "";
    p.SetStatus("Enviando correo electrónico", 0);
    p.SetStatus(to, 1);

    // The sender goes to sendmail as an argument of its own: it must be one address (or none).
    if (from[0] && !LEmail::ValidateAddressSingle(from)) {
        LDebug::Log("Process(LEmailSendProcessSendMail) invalid sender ", from, true);
        p.SetErrorF("La dirección de correo electrónico de respuesta \"%s\" no es válida. Corríjala en la "
                    "configuración de correo electrónico.",
                    from);
        return LPROCESS_FAILED;
    }
    const size_t count = data.szAttachFiles ? data.nFiles : 0;
    // Every attachment opens before anything is handed to sendmail: nothing goes out without it.
    for (size_t j = 0; j < count; j++) {
        const char* path = data.szAttachFiles[j] ? data.szAttachFiles[j] : "";
        LReadFile file;
        if (!OpenAttachment(file, path)) {
            LDebug::Log("Process(LEmailSendProcessSendMail) attachment cannot be opened: ", path, true);
            p.SetErrorF("No se puede abrir el archivo adjunto \"%s\".", path);
            return LPROCESS_FAILED;
        }
    }

    const std::string program = FindSendmail();
    const char* argv[] = {program.c_str(), "-f", from, "-oi", "-t", nullptr};
    LDebug::LogPrettyFunctionF("Process(LEmailSendProcessSendMail)", false, "szSendMailCommand=sendmail -f \"%s\" -oi -t",
                               from);
    LPipeToChild child;
    // A sendmail that does not read keeps the job answering the stop request.
    child.stopRequested = [&p] { return p.IsToStop(); };
    int error = 0;
    if (program.empty() || !child.Start(argv, error)) {
        LDebug::Log("Process(LEmailSendProcessSendMail) unable to popen sendmail", true);
        p.SetError(kCannotRun);
        return LPROCESS_FAILED;
    }

    std::string head = "Mime-Version: 1.0\nFrom: " + HeaderValue(from) + "\nTo: " + HeaderValue(to) +
                       "\nSubject: " + HeaderValue(data.szSubject) + "\n";
    const char* body = data.szMessage ? data.szMessage : "";
    char boundary[64];
    LEmailChooseBoundary(boundary, body);
    if (count > 0)
        head += std::string("Content-Type: multipart/mixed; boundary=") + boundary + "\n\n--" + boundary + "\n";
    head += std::string("Content-Type: text/plain; charset=\"utf-8\"\n\n") + body;
    if (!WriteText(child, head))
        return child.Stopped() ? Stopped(child) : Failed(p, child);

    for (size_t j = 0; j < count; j++) {
        const char* path = data.szAttachFiles[j] ? data.szAttachFiles[j] : "";
        const std::string name = HeaderValue(FileName(path).c_str());
        const std::string part = std::string("\n--") + boundary +
                                 "\nContent-Type: application/octet-stream; name=\"" + name +
                                 "\"\nContent-Transfer-Encoding: base64\nContent-Disposition: attachment; filename=\"" +
                                 name + "\"\n\n";
        if (!WriteText(child, part))
            return child.Stopped() ? Stopped(child) : Failed(p, child);
        const lprresult_t result = ProcessSendEmailSendMailDataBase64(
            p, child, path, 0.3 + (double)j * 0.6 / (double)count, 0.6 / (double)count);
        if (result == LPROCESS_STOPPED)
            return Stopped(child);
        if (result != LPROCESS_COMPLETE) {
            if (!child.InputOpen())
                return Failed(p, child);
            child.Kill();
            p.SetErrorF("No se puede leer el archivo adjunto \"%s\".", path);
            return LPROCESS_FAILED;
        }
    }
    if (count > 0 && !WriteText(child, std::string("\n--") + boundary + "--\n"))
        return child.Stopped() ? Stopped(child) : Failed(p, child);
    // sendmail delivers once its input has ended; the job still answers a stop meanwhile.
    const int status = child.Finish();
    if (child.Stopped()) {
        LDebug::Log("Process(LEmailSendProcessSendMail) stopped while sendmail delivered", false);
        return LPROCESS_STOPPED;
    }
    if (status != 0)
        return Failed(p, child, status);
    LDebug::Log("Process(LEmailSendProcessSendMail) returning LPROCESS_COMPLETE", false);
    return LPROCESS_COMPLETE;
}
