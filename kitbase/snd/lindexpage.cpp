/*
 * Builds an HTML page that lists recordings as links, and writes it to a newly created file only
 * its owner can open. AddRow collects finished table rows in memory, in the order of the calls.
 * Text puts the head for the page's kind before them and the common tail after, and Write sends
 * that text to disk in one go. Rows therefore have to be added before Write is called.
 */
#include "kitbase/snd/lindexpage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lproductinfo.h"
#include "kitbase/gen/ltextencoders.h"

namespace {

// Leaves the table open after a heading row of three cells: margin, name and duration. The rows
// AddRow makes for Burn must have the same three.
const char* const kBurnHead =
    "<html style=\"color:#202020; font-weight:normal; font-size: 12; font-family:Arial;\"><head><meta "
    "http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"><title>" LPRODUCT_TITLE
    "</title></head><body><table width=100%><tr bgcolor=#e0e0e0><td width=100% style=\"border-bottom: #e34147 1px "
    "solid;\"><b>&nbsp;" LPRODUCT_TITLE
    "</b></td></tr></table><p><center><table border=0 cellspacing=0><tr bgcolor=#426792><td "
    "width=5>&nbsp;</td><td width=250><font color=#ffffff><b>Recording</b></font></td><td width=80><font "
    "color=#ffffff>Duration</font></td></tr>";

// The heading row here has four cells, the last two blank, and AddRow gives its other rows four to
// match.
const char* const kBackupHead =
    "<html style=\"color:#202020; font-weight:normal; font-size: 12; font-family:Arial;\"><head><title>" LPRODUCT_TITLE
    "</title><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"></head><body><table "
    "width=100%><tr bgcolor=#e0e0e0><td width=100% style=\"border-bottom: #e34147 1px solid;\"><b>&nbsp;" LPRODUCT_TITLE
    "</b></td></tr></table><p><center><table border=0 cellspacing=0><tr bgcolor=#426792><td "
    "width=5>&nbsp;</td><td width=250><font color=#ffffff><b>Grabación</b></font></td><td width=80><font "
    "color=#ffffff>  </font></td><td width=200><font color=#ffffff>  </font></td></tr>";

// Follows the last row and closes the table and the page that either head has opened.
const char* const kTail =
    "</table></center><tr><td valign=bottom bgcolor=#ffffff><table border=0 width=100% cellpadding=0 "
    "cellspacing=0><tr><td bgcolor=#123759 height=40><table border=0 width=100% cellpadding=0 cellspacing=0><tr><td "
    "width=10>&nbsp;</td><td valign=center><font color=#ffffff><b>" LPRODUCT_TITLE " v " LPRODUCT_VERSION
    "</b></font></td><td align=right><font color=#ffffff>Copyright " LMAKER_NAME
    "</font><br><a href=\"https://" LPRODUCT_WEBSITE "\"><font color=#ffffff>" LPRODUCT_WEBSITE
    "</font></a><td width=10>&nbsp;</td></tr></table></td></tr></table></td></tr></table></body></html>";

// A null path gives an empty name instead of reaching the path helper.
std::string FileOf(const char* path)
{
    char file[LSTR] = "";
    if (path)
        LFile::_GetFileFromPath(file, path);
    return file;
}

} // namespace

LIndexPage::LIndexPage(LIndexPageKind pageKind) : kind(pageKind) {}

// Replaces the characters that HTML would read as markup, in one pass, so an ampersand it has just
// written is not escaped again. UTF-8 letters pass through unchanged, as their bytes match none of
// the cases. Null gives an empty string.
std::string LIndexPage::Escape(const char* text)
{
    std::string out;
    for (const char* c = text ? text : ""; *c; c++) {
        switch (*c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += *c;
        }
    }
    return out;
}

// The link holds the bare file name without a folder, so it works only while the page lies beside
// the recordings.
std::string LIndexPage::Link(const char* fileName)
{
    char link[LSTR] = "";
    LURIEncode(link, fileName ? fileName : "");
    return link;
}

// Cuts at the last dot: "take.1.wav" becomes "take.1". A name whose only dot comes first, such as
// ".wav", stays whole, since the link would otherwise have no text.
std::string LIndexPage::Title(const char* fileName)
{
    std::string name = fileName ? fileName : "";
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0)
        name.erase(dot);
    return name;
}

void LIndexPage::AddRow(const char* path, const char* duration)
{
    const std::string file = FileOf(path);
    // Uses the count before it is raised: rows 0, 2, 4 are white and the ones between are tinted.
    const char* colour = count % 2 == 0 ? "ffffff" : "eef2fe";
    count++;
    rows += "<tr bgcolor=#";
    rows += colour;
    rows += "><td></td><td><a href=\"" + Link(file.c_str()) + "\">" + Escape(Title(file.c_str()).c_str()) +
            "</a></td><td>";
    // Only Burn prints the duration. For the other kind the argument is not read, and two empty
    // cells fill the row.
    if (kind == LIndexPageKind::Burn)
        rows += Escape(duration) + "</td></tr>";
    else
        rows += "</td><td></td></tr>";
}

std::string LIndexPage::Text() const
{
    return std::string(kind == LIndexPageKind::Burn ? kBurnHead : kBackupHead) + rows + kTail;
}

bool LIndexPage::Write(const char* path) const
{
    return LIndexPageWritePrivateFile(path, Text());
}

// Returns an open descriptor that the caller must close, or -1 with errno set. The empty path sets
// errno by hand so that callers can report both failures alike.
int LIndexPageCreatePrivateFile(const char* path)
{
    if (!path || !path[0]) {
        errno = ENOENT;
        return -1;
    }
    // O_EXCL makes the call fail when something already has that name, so an old page must be
    // removed first. Mode 0600 keeps other users out from the moment the file exists, and
    // O_CLOEXEC keeps the descriptor from programs started later.
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool LIndexPageWritePrivateFile(const char* path, const std::string& text)
{
    const int fd = LIndexPageCreatePrivateFile(path);
    if (fd < 0) {
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "cannot create \"%s\": %s", path ? path : "",
                                   strerror(errno));
        return false;
    }
    // One write may take only part of the text. If 4096 of 10000 bytes go out, the next round
    // starts at offset 4096 with 5904 left.
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        // A signal came before anything was written, so the same piece is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Logged first, because close and unlink may change errno. Removing the partial file
            // also lets a later attempt pass O_EXCL.
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "cannot write \"%s\": %s", path, strerror(errno));
            close(fd);
            unlink(path);
            return false;
        }
        done += (size_t)n;
    }
    // Some file systems report a failed write only at close, so its result counts too.
    return close(fd) == 0;
}
