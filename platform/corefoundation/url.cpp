/*
 * Keeps file URLs as a plain path with a directory flag, and converts them to and from file URL
 * text. Trailing slashes are stripped when a URL is created and the flag carries that knowledge,
 * so the text form can put one back.
 */
#include "platform/corefoundation/url.h"

#include <unistd.h>

#include <climits>

#include <QUrl>
#include <string>

namespace cf {

URLRef URLCreateWithFileSystemPath(const char* path, bool isDirectory)
{
    if (!path || !*path)
        return nullptr;
    std::string p = path;
    // Stops at one character so that the root stays "/"; "/a//" becomes "/a".
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return new URL(p, isDirectory);
}

URLRef URLCopyAbsoluteURL(URLRef url)
{
    // A relative path is joined to the current directory as it is at this call; "." and ".." parts
    // are kept.
    if (!url)
        return nullptr;
    if (url->path[0] == '/')
        return new URL(url->path, url->isDirectory);
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof(cwd)))
        return nullptr;
    std::string joined = cwd;
    if (joined.back() != '/')
        joined += '/';
    return new URL(joined + url->path, url->isDirectory);
}

StringRef URLCopyFileSystemPath(URLRef url)
{
    return url ? StringCreateWithCStringUTF8(url->path.c_str()) : nullptr;
}

bool URLHasDirectoryPath(URLRef url)
{
    return url && url->isDirectory;
}

URLRef URLCreateWithString(const char* text)
{
    if (!text || !*text)
        return nullptr;
    QUrl url(QString::fromUtf8(text), QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile())
        return nullptr;
    // A file of another machine is no path here.
    if (!url.host().isEmpty() && url.host().compare("localhost", Qt::CaseInsensitive) != 0)
        return nullptr;
    QString path = url.path(QUrl::FullyDecoded);
    if (path.isEmpty())
        return nullptr;
    // Read before the path is handed on, since the slash is stripped there.
    bool directory = path.endsWith('/');
    return URLCreateWithFileSystemPath(path.toUtf8().constData(), directory);
}

std::string URLGetString(URLRef url)
{
    if (!url)
        return std::string();
    QString path = QString::fromStdString(url->path);
    if (url->isDirectory && !path.endsWith('/'))
        path += '/';
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded).toStdString();
}

} // namespace cf
