// The message text of the SMTP route: headers, the text part, Base64 attachments and the closing
// boundary. The end-of-data mark is the SMTP client's.
#include <sys/file.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "kitbase/gen/lclock.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lproductinfo.h"
#include "kitbase/gen/lstringlong.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/net/lbase64.h"
#include "kitbase/net/lemail.h"
#include "kitbase/net/lemailsmtp.h"
#include "kitbase/unix/lfileref.h"

namespace {

const utimems_t kHeaderTimeOutMs = 20000;
const utimems_t kBodyTimeOutMs = 30000;
// With CR LF and an added dot this stays well under the 1000 characters that SMTP allows for a
// line.
const size_t kBodyLine = 700;
// Bytes of a file that make one Base64 line of 76 characters.
const size_t kBytesPerLine = 57;
// Lines encoded and sent in one write.
const size_t kLinesPerWrite = 1024;
// 501 ms, in the nanoseconds that LClockMonotonicNs() counts.
const int64_t kProgressEveryNs = 501 * 1000000LL;
// LEmailChooseBoundary() fills in the number, 0 to 99.
const char kBoundaryFormat[] = "gc0p4Jq0M2Yt08jU534c%d";
// The empty line at the end closes the headers; what is sent next is body text.
const char kTextPart[] = "Content-Type: text/plain; charset=\"utf-8\"\r\n\r\n";

// Mail dates need the English names whatever the locale, so strftime() names would not do.
const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void DateText(char* out, size_t size)
{
    const time_t now = LClockWallTime().tv_sec;
    struct tm local;
    localtime_r(&now, &local);
    // Seconds east of UTC. The sign is printed apart from the absolute value: -12600 gives 210
    // minutes and so "-0330".
    const long offset = local.tm_gmtoff;
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    // tm_year counts from 1900, so 124 % 100 gives "24" after the fixed "20"; this holds for the
    // years 2000 to 2099.
    snprintf(out, size, "%s, %.2d %s 20%.2d %.2d:%.2d:%.2d %s%.2ld%.2ld", kWeekdays[local.tm_wday % 7],
             local.tm_mday, kMonths[local.tm_mon % 12], local.tm_year % 100, local.tm_hour, local.tm_min,
             local.tm_sec, offset < 0 ? "-" : "+", minutes / 60, minutes % 60);
}

// The last part of a path (after its last '/' or '\\'), cut to 259 characters.
void FileName(const char* path, char* name)
{
    const char* start = path;
    for (const char* c = path; *c; c++)
        if (*c == '/' || *c == '\\')
            start = c + 1;
    if (strlen(start) >= LSTR)
        LDebug::Log("LFile::_GetFileFromPath szPath is too long", true);
    tstrlcpy(name, start, LSTR);
}

const char* ContentType(const char* name)
{
    // The last dot decides, in either case of letters: "a.mp3.WAV" is audio/wav. A name without a
    // dot gets the general type.
    const char* dot = strrchr(name, '.');
    if (dot && strcasecmp(dot, ".wav") == 0)
        return "audio/wav";
    if (dot && strcasecmp(dot, ".mp3") == 0)
        return "audio/mpeg";
    return "application/octet-stream";
}

lprresult_t SendChunk(LProcessInterface& p, LSSLSocketTCP& s, const char* text)
{
    LDebug::Log("ProcessSendEmailSMTPSend ", text, false);
    return ProcessSend(p, s, text, strlen(text), kHeaderTimeOutMs);
}

} // namespace

// A single read may return less than asked for, so it repeats until the buffer is full or a read
// gives 0. A short count therefore means that nothing more came, which the Base64 sender relies
// on: a short block in mid-file would put padding and a short line inside the data.
size_t LEmailReadFull(LReadFile& file, unsigned char* buffer, size_t size)
{
    size_t got = 0;
    while (got < size) {
        const size_t n = file._Read(buffer + got, size - got);
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

// boundary must have room for 64 characters. Only the body is searched: attachments go out as
// Base64, which has no '-', so the "--" before a boundary cannot occur in them. If all 100
// candidates occur in the body, the last one stays.
void LEmailChooseBoundary(char* boundary, const char* body)
{
    for (int i = 0; i < 100; i++) {
        snprintf(boundary, 64, kBoundaryFormat, i);
        if (!strstr(body ? body : "", boundary))
            break;
    }
}

// Builds the whole body in memory, then sends it in one go. Each pass of the loop writes one
// output line, and a piece cut from a long line goes through the loop again, so its rest also gets
// the extra dot if it begins with one.
lprresult_t ProcessSendEmailSMTPDataMessageContent(LProcessInterface& p, LSSLSocketTCP& s, const char* text)
{
    LDebug::Log("ProcessSendEmailSMTPDataMessageContent", false);
    std::string out;
    const char* line = text ? text : "";
    for (;;) {
        const char* end = strstr(line, "\r\n");
        const size_t length = end ? (size_t)(end - line) : strlen(line);
        // Transparency: a line that begins with '.' gets one more.
        if (length > 0 && line[0] == '.')
            out += '.';
        if (length <= kBodyLine) {
            out.append(line, length);
            // The last line has no CR LF of its own and gets none here; the boundary that may
            // follow brings its own.
            if (!end)
                break;
            out += "\r\n";
            line = end + 2;
            continue;
        }
        // The longest piece of at most 700 characters that ends with a blank, else 700.
        size_t piece = kBodyLine;
        for (size_t i = kBodyLine - 1; i >= 1; i--) {
            if (line[i] == ' ') {
                // The blank stays at the end of the piece. In a line of 1000 characters whose last
                // blank within reach is at index 650, 651 characters go out and 349 remain.
                piece = i + 1;
                break;
            }
        }
        out.append(line, piece);
        out += "\r\n";
        line += piece;
    }
    if (out.empty())
        return LPROCESS_COMPLETE;
    return ProcessSend(p, s, out.data(), out.size(), kBodyTimeOutMs);
}

// Sends one file as Base64 lines and moves the progress from start towards start + range.
lprresult_t ProcessSendEmailSMTPSendDataBase64(LProcessInterface& p, LSSLSocketTCP& s, const char* path, double start,
                                               double range)
{
    LDebug::Log("ProcessSendEmailSMTPSendDataBase64: ", path, false);
    // Its destructor logs the end on every way out, early returns included.
    struct Traced {
        ~Traced() { LDebug::Log("~ProcessSendEmailSMTPSendDataBase64", false); }
    } traced;
    LReadFile file;
    if (!file.Open(path, LFILESHARING_NONE) || !flocktimed(file.GetHandle(), LOCK_SH, 1000)) {
        LDebug::Log("LFileRef::GetFileSizeBytes64 File handle is invalid", true);
        p.SetErrorF("No se puede abrir el archivo adjunto \"%s\".", path);
        return LPROCESS_FAILED;
    }
    const uint64_t size = file.GetFileSizeBytes64();
    // An empty file is a valid attachment: its part has headers and no data.
    if (size == 0)
        return LPROCESS_COMPLETE;

    p.SetProgress(start);
    int64_t lastProgress = LClockMonotonicNs();
    // 57 * 1024 = 58368 bytes. The size must stay a multiple of 57, or a full block would end in
    // mid-line and padding could land inside the data.
    std::string block(kBytesPerLine * kLinesPerWrite, '\0');
    unsigned char* bytes = reinterpret_cast<unsigned char*>(block.data());
    LStringLongTemplate<char> encoded;
    uint64_t position = 0;
    for (;;) {
        const size_t got = LEmailReadFull(file, bytes, block.size());
        if (got == 0)
            break;
        // Lines of 57 bytes: each a Base64 line of 76 characters with CR LF, the last shorter.
        LBase64Encode(bytes, got, encoded, BASE64_FLAG_NONE);
        // Only an incomplete last line needs its CR LF added: 100 bytes make one full line and 43
        // bytes over.
        if (got % kBytesPerLine)
            encoded.Append("\r\n");
        const lprresult_t result = ProcessSend(p, s, encoded.c_str(), encoded.GetLength(), kHeaderTimeOutMs);
        if (result != LPROCESS_COMPLETE)
            return result;
        position += got;
        // A stop also returns LPROCESS_COMPLETE, so the result alone does not tell a whole
        // attachment from a stopped one; the caller asks IsToStop() again.
        if (p.IsToStop())
            return LPROCESS_COMPLETE;
        const int64_t now = LClockMonotonicNs();
        if (now - lastProgress >= kProgressEveryNs) {
            lastProgress = now;
            // Converted to double before dividing, since whole numbers would give 0 until the end.
            // With start 0.3 and range 0.6, half a file gives 0.6.
            p.SetProgress(start + (double)position * range / (double)size);
        }
        if (got < block.size())
            break;
    }
    if (position < size) {
        // The file ended early or could not be read: the message would be cut short.
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "read %llu of %llu bytes of %s",
                                   (unsigned long long)position, (unsigned long long)size, path);
        p.SetErrorF("No se puede leer el archivo adjunto \"%s\".", path);
        return LPROCESS_FAILED;
    }
    return LPROCESS_COMPLETE;
}

// Sends the common headers first, then takes one of two forms: without attachments a plain text
// message, otherwise a multipart one with the text as first part and one part per file. The first
// send that does not complete ends it and its result is returned.
lprresult_t ProcessSendEmailSMTPData(LProcessInterface& p, EmailSMTPSendProcess& data, LSSLSocketTCP& s,
                                     const char* from)
{
    p.SetProgress(0.2);
    p.SetStatus("Enviando texto del mensaje", 1);
    char date[64];
    DateText(date, sizeof date);
    char sender[LSTR], to[LSTR], subject[LSTR], encodedSubject[3 * LSTR];
    tstrlcpy(sender, from ? from : "", LSTR);
    tstrlcpy(to, data.szEmailTo ? data.szEmailTo : "", LSTR);
    tstrlcpy(subject, data.szSubject ? data.szSubject : "", LSTR);
    LRFC2047Encode(encodedSubject, subject, sizeof encodedSubject);

    char chunk[2048];
    snprintf(chunk, sizeof chunk,
             "MIME-Version: 1.0\r\nFrom: %s\r\nTo: %s\r\nSubject: %s\r\nDate: %s\r\nX-Mailer: " LPRODUCT_NAME
             " " LPRODUCT_WEBSITE "\r\n",
             sender, to, encodedSubject, date);
    lprresult_t result = SendChunk(p, s, chunk);
    if (result != LPROCESS_COMPLETE) {
        LDebug::Log("Failed to send header for ", to, true);
        return result;
    }
    const char* body = data.szMessage ? data.szMessage : "";
    // Without a file array, nFiles is ignored.
    const size_t count = data.szAttachFiles ? data.nFiles : 0;
    if (count == 0) {
        result = SendChunk(p, s, kTextPart);
        if (result == LPROCESS_COMPLETE)
            result = ProcessSendEmailSMTPDataMessageContent(p, s, body);
        return result;
    }

    char boundary[64];
    LEmailChooseBoundary(boundary, body);
    // The empty line ends the message headers, and the first boundary line opens the text part,
    // whose own header follows.
    snprintf(chunk, sizeof chunk, "Content-Type: multipart/mixed; boundary=%s\r\n\r\n--%s\r\n", boundary, boundary);
    result = SendChunk(p, s, chunk);
    if (result == LPROCESS_COMPLETE)
        result = SendChunk(p, s, kTextPart);
    if (result == LPROCESS_COMPLETE)
        result = ProcessSendEmailSMTPDataMessageContent(p, s, body);
    if (result != LPROCESS_COMPLETE)
        return result;

    p.SetProgress(0.3);
    p.SetStatus("Enviando datos adjuntos del mensaje", 1);
    for (size_t j = 0; j < count; j++) {
        const char* path = data.szAttachFiles[j] ? data.szAttachFiles[j] : "";
        char name[LSTR];
        FileName(path, name);
        // Room for every byte as "=XX" and the word's frame: a name is never cut.
        char encodedName[3 * LSTR + 16];
        LRFC2047EncodeParameter(encodedName, name, sizeof encodedName);
        // The leading CR LF belongs to the boundary and ends the previous part, whatever its last
        // character. The name appears twice, at most 259 * 3 + 12 = 789 characters each time,
        // which fits in chunk with the rest.
        snprintf(chunk, sizeof chunk,
                 "\r\n--%s\r\nContent-Type: %s; name=\"%s\"\r\nContent-Transfer-Encoding: base64\r\n"
                 "Content-Disposition: attachment; filename=\"%s\"\r\n\r\n",
                 boundary, ContentType(name), encodedName, encodedName);
        result = SendChunk(p, s, chunk);
        // The files share the stretch from 0.3 to 0.9 equally, whatever their sizes: with two, the
        // first runs from 0.3 to 0.6 and the second from there to 0.9.
        if (result == LPROCESS_COMPLETE)
            result = ProcessSendEmailSMTPSendDataBase64(p, s, path, 0.3 + (double)j * 0.6 / (double)count,
                                                        0.6 / (double)count);
        if (result != LPROCESS_COMPLETE)
            return result;
        if (p.IsToStop())
            return LPROCESS_COMPLETE;
    }
    // The two dashes after the boundary mark the end of the last part.
    snprintf(chunk, sizeof chunk, "\r\n--%s--\r\n", boundary);
    return SendChunk(p, s, chunk);
}
