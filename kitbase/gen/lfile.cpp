// Path building, splitting, relating, display, validation: string work on LSTR buffers.

#include "kitbase/gen/lfile.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "kitbase/gen/ldebug.h"

namespace {

// Both characters split a path, so "C:\a\b" and "/a/b" go through the same code; the join in
// _MakeFilePath adds only '/'.
inline bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// An assertion with the given condition text, reported under the calling method's name.
#define LFILE_ASSERTFUNC(cond, text)                                                              \
    do {                                                                                          \
        if (!(cond))                                                                              \
            LDebug::LogAssertFunction(__PRETTY_FUNCTION__, text, __FILE__, __LINE__);             \
    } while (0)

// Appends text to out (which holds len characters), keeping at most LSTR - 1 characters.
void AppendCut(char* out, size_t& len, const char* text)
{
    if (!text)
        return;
    // Stopping at LSTR - 1 keeps the last byte for the terminator. Text past that point is dropped
    // without a sign to the caller.
    while (*text && len < LSTR - 1)
        out[len++] = *text++;
    out[len] = 0;
}

// Appends text to out (which holds len characters); false, leaving out as it was, when the
// result would pass LSTR - 1 characters.
bool AppendWhole(char* out, size_t& len, const char* text)
{
    // A null part counts as an empty one, which is what lets _MakeFilePath take a null name or
    // extension.
    if (!text)
        return true;
    size_t n = strlen(text);
    // len never passes LSTR - 1, so this unsigned subtraction cannot wrap. With an LSTR of 260 and
    // len 250, nine more characters fit and ten do not.
    if (n > LSTR - 1 - len)
        return false;
    memcpy(out + len, text, n);
    len += n;
    out[len] = 0;
    return true;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    // An inode number is unique only within its device, so both must agree. stat follows symbolic
    // links, so two spellings of one folder compare equal.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

// ---- Building paths

bool LFile::_MakeFilePath(char* out, const char* folder, const char* name, const char* ext)
{
    LDEBUGVALIDPTRREAD(folder);
    // A null folder joins like an empty one and gives a relative path.
    if (!folder)
        folder = "";
    // A leading '/' is reported but not stripped: "/a" joined with "/b" comes out as "/a//b".
    if (name && name[0] == '/')
        LDebug::LogAssert("szFileName[0] != TEXT('/')",
                          "LFile::_MakeFilePath / is not a valid character as the first character of a file name. "
                          "Please prepass the file name to avoid this possibility.",
                          __FILE__, __LINE__);
    // Joined in a buffer of its own: out may be folder, and a join that does not fit must leave
    // no part of a path behind. A cut path names another file or folder than the one meant.
    char joined[LSTR];
    size_t n = strlen(folder);
    // Strictly less, to leave room for the separator added below. With an LSTR of 260, a folder of
    // 258 characters puts the separator at index 258 and the terminator at 259, the last byte.
    bool fits = n < LSTR - 1;
    if (fits) {
        memcpy(joined, folder, n);
        joined[n] = 0;
        // An empty folder gets no separator, or "name" would turn into the absolute "/name". A
        // folder that already ends in either separator does not get a second one.
        if (n > 0 && !IsSeparator(joined[n - 1])) {
            joined[n++] = '/';
            joined[n] = 0;
        }
        fits = AppendWhole(joined, n, name) && AppendWhole(joined, n, ext);
    }
    if (!fits) {
        // This must come before out is emptied, because folder may be the same buffer as out and
        // its text is still needed for the message.
        LDEBUGF("LFile::MakeFilePath path is longer than %d characters: %.80s... + %.80s%s", LSTR - 1, folder,
                name ? name : "", ext ? ext : "");
        // A caller that ignores the result finds an empty string here and not an old path.
        out[0] = 0;
        return false;
    }
    // The extra byte carries the terminator.
    memcpy(out, joined, n + 1);
    return true;
}

bool LFile::MakeFilePath(char* out, const char* folder, const char* name, const char* ext)
{
    // A missing dot is reported and the join goes on as given: "name" and "txt" make "nametxt".
    if (ext && ext[0] && ext[0] != '.')
        LDEBUGF("%s %s", "File extension must start with a dot!", ext);
    return _MakeFilePath(out, folder, name, ext);
}

// Tries the plain name first, then name_0, name_1 and so on until TestFileExists finds nothing
// there. The file is not created here, and out is empty when no free path was found.
const char* LFile::MakeUniqueOrderedFilePath(char* out, const char* folder, const char* name, const char* ext)
{
    LDebug::Log("LFile::MakeUniqueOrderedFilePath", false);
    MakeFilePath(out, folder, name, ext);
    char previous[LSTR];
    unsigned counter = 0;
    while (TestFileExists(out)) {
        // A path cut at its limit can lose the counter; handing out an existing path would let
        // the caller overwrite that file.
        strcpy(previous, out);
        char numbered[LSTR];
        // A name that already fills the buffer loses its "_0" here, and the next path then equals
        // the last one. The comparison below catches that.
        snprintf(numbered, sizeof(numbered), "%s_%u", name ? name : "", counter);
        MakeFilePath(out, folder, numbered, ext);
        counter++;
        // Equal paths mean that the number no longer shows in the result, so further rounds would
        // loop forever. A counter back at zero means that every unsigned value has been tried.
        if (strcmp(previous, out) == 0 || counter == 0) {
            LDEBUGF("LFile::MakeUniqueOrderedFilePath no unique path for %s", previous);
            out[0] = 0;
            break;
        }
    }
    return out;
}

// ---- Splitting paths

void LFile::_GetFolderFromPath(char* out, const char* path)
{
    // Copies the path while noting the last separator, then cuts the copy there. A path past the
    // limit is split on its first LSTR - 1 characters.
    size_t i = 0;
    size_t lastSeparator = 0;
    bool found = false;
    for (; path[i]; i++) {
        if (i >= LSTR - 1) {
            LDebug::Log("LFile::_GetFolderFromPath szPath is too long", true);
            break;
        }
        out[i] = path[i];
        if (IsSeparator(path[i])) {
            lastSeparator = i;
            found = true;
        }
    }
    out[i] = 0;
    // The cut drops the separator itself: "/a/b/c" and "/a/b/" both give "/a/b", and "C:\" gives
    // "C:". A separator at index 0 is left to the root case below.
    if (found && lastSeparator > 0) {
        out[lastSeparator] = 0;
        return;
    }
    // "/top" lies directly in the root, so its folder is "/". A path without a folder part, such
    // as "C:", gives an empty string.
    if (path[0] == '/')
        strcpy(out, "/");
    else
        out[0] = 0;
}

// Keeps everything before the first separator at index 2 or later, so the leading '/' stays:
// "/Red/Green" gives "/Red" and "C:\Red" gives "C:". IsSubFolder uses the result as the upper end
// of its climb.
void LFile::_GetBaseFolderFromPath(char* out, const char* path)
{
    size_t i = 0;
    for (; path[i]; i++) {
        if (i >= 2 && IsSeparator(path[i]))
            break;
        if (i >= LSTR - 1) {
            LDebug::Log("LFile::_GetBaseFolderFromPath szPath is too long", true);
            break;
        }
        out[i] = path[i];
    }
    out[i] = 0;
    // Separators from index 2 on end the loop, so only one at index 1 can be last here: "//"
    // becomes "/", while a single "/" is kept by the test on i.
    if (i > 1 && IsSeparator(out[i - 1]))
        out[i - 1] = 0;
}

void LFile::_GetFileFromPath(char* out, const char* path)
{
    const char* start = path;
    for (const char* p = path; *p; p++)
        if (IsSeparator(*p))
            start = p + 1;
    size_t n = strlen(start);
    if (n > LSTR - 1) {
        LDebug::Log("LFile::_GetFileFromPath szPath is too long", true);
        // The front is kept, so an overlong name loses its end, the extension included.
        n = LSTR - 1;
    }
    // start points into path, which may be the same buffer as out; memmove allows that overlap.
    memmove(out, start, n);
    out[n] = 0;
}

void LFile::_GetFileNameFromPath(char* out, const char* path)
{
    _GetFileFromPath(out, path);
    char* period = strrchr(out, '.');
    // A period in first place belongs to the name, so ".hidden" stays whole. Otherwise only the
    // last extension goes: "c.txt.tar.gz" gives "c.txt.tar".
    if (period && period != out)
        *period = 0;
}

void LFile::_GetFileExtensionFromPath(char* out, const char* path)
{
    const char* period = nullptr;
    for (const char* p = path; *p; p++) {
        // A period before a separator belongs to a folder, so "/a.b/c" has no extension.
        if (IsSeparator(*p))
            period = nullptr;
        else if (*p == '.')
            period = p;
    }
    if (!period) {
        out[0] = 0;
        return;
    }
    // The period is part of the result, and ".hidden" is returned whole. period points into path
    // and snprintf does not allow overlap, so out must be a separate buffer.
    snprintf(out, LSTR, "%s", period);
}

void LFile::GetHumanReadableDriveFromPath(char* out, const char* path)
{
    if (GetVolumeMountPoint(out, path))
        return;
    size_t n = 0;
    // The bound leaves three bytes for the colon, the backslash and the terminator. For "C:\Red"
    // the run ends at the colon with n at 1.
    while (n < LSTR - 3 && ((path[n] >= 'a' && path[n] <= 'z') || (path[n] >= 'A' && path[n] <= 'Z') ||
                            (path[n] >= '0' && path[n] <= '9')))
        n++;
    if (n > 0) {
        memmove(out, path, n);
        strcpy(out + n, ":\\");
    } else if (path[0] == '/') {
        strcpy(out, "/");
    } else {
        out[0] = 0;
    }
}

// ---- Relating paths

namespace {

// Both relative forms: "../" for every folder of from below the common part, then the rest of to.
void MakeRelative(char* out, const char* from, const char* to)
{
    char fromFolder[LSTR];
    size_t fromLength = strlen(from);
    // The closing separator makes the last folder compare as a whole name. From "/base" to
    // "/based/file" the common part is then only "/", and the result is "../based/file".
    if (fromLength == 0 || from[fromLength - 1] != '/')
        snprintf(fromFolder, sizeof(fromFolder), "%s/", from);
    else
        snprintf(fromFolder, sizeof(fromFolder), "%s", from);

    size_t common = 0;
    // common moves only at a '/', so a name that matches in part is not counted. A backslash is an
    // ordinary character here.
    for (size_t i = 0; fromFolder[i] && to[i] && fromFolder[i] == to[i]; i++)
        if (fromFolder[i] == '/')
            common = i + 1;

    size_t n = 0;
    out[0] = 0;
    for (const char* p = fromFolder + common; *p; p++)
        if (*p == '/')
            AppendCut(out, n, "../");
    const char* rest = to + common;
    // A doubled separator in to, as in "/a//b" seen from "/a", would otherwise make the result
    // start with '/' and read as absolute.
    if (*rest == '/')
        rest++;
    AppendCut(out, n, rest);
}

} // namespace

// The target's last part counts as a folder only when it ends in '/': from "/a/b" to "/a/b/" gives
// an empty string, but to "/a/b" gives "../b".
bool LFile::MakeRelativeFolder(char* out, const char* fromFolder, const char* toFolder)
{
    LFILE_ASSERTFUNC(fromFolder[0] == FILEPATHSEPARATOR, "_szAbsoluteFromFolder[0] == TEXT(FILEPATHSEPARATOR)");
    LFILE_ASSERTFUNC(toFolder[0] == FILEPATHSEPARATOR, "szAbsoluteToFolder[0] == TEXT(FILEPATHSEPARATOR)");
    MakeRelative(out, fromFolder, toFolder);
    return true;
}

// The file name is carried over as part of the rest: from "/a/b" to "/a/c.txt" gives "../c.txt".
bool LFile::MakeRelativeFilePath(char* out, const char* fromFolder, const char* toFilePath)
{
    LFILE_ASSERTFUNC(fromFolder[0] == FILEPATHSEPARATOR, "_szAbsoluteFromFolder[0] == TEXT(FILEPATHSEPARATOR)");
    LFILE_ASSERTFUNC(toFilePath[0] == FILEPATHSEPARATOR, "szAbsoluteToFilePath[0] == TEXT(FILEPATHSEPARATOR)");
    MakeRelative(out, fromFolder, toFilePath);
    return true;
}

// Walks both paths in step and succeeds only when path is the base or lies below it; no "../" is
// ever produced. On false, out is left untouched.
bool LFile::GetRelativePathFromAbsolutePath(char* out, const char* baseFolder, const char* path)
{
    for (size_t i = 0;; i++) {
        char b = baseFolder[i];
        char p = path[i];
        // The base is used up, so path must end here, go on with a separator, or follow a base
        // that closed with one. Anything else is a longer name, such as "/based" against "/base".
        if (b == 0) {
            const char* rest;
            if (p == 0)
                rest = path + i;
            else if (IsSeparator(p))
                rest = path + i + 1;
            else if (i > 0 && IsSeparator(baseFolder[i - 1]))
                rest = path + i;
            else
                return false;
            snprintf(out, LSTR, "%s", rest);
            return true;
        }
        if (p == 0) {
            // The base may only go on with its closing separator.
            if (IsSeparator(b) && baseFolder[i + 1] == 0) {
                out[0] = 0;
                return true;
            }
            return false;
        }
        // Either separator matches the other, so "C:\base" fits "C:/base/file". Other characters
        // must be equal, case included.
        if (IsSeparator(b) ? !IsSeparator(p) : b != p)
            return false;
    }
}

// Climbs from candidate through its parents and compares each one with folder by device and inode.
// Levels that do not exist are passed over, so candidate may be a path yet to be made, and a
// folder counts as its own sub folder.
bool LFile::IsSubFolder(const char* folder, const char* candidate)
{
    struct stat folderStat;
    bool folderExists = stat(folder, &folderStat) == 0;
    char base[LSTR];
    _GetBaseFolderFromPath(base, candidate);
    struct stat baseStat;
    bool baseExists = stat(base, &baseStat) == 0;

    char working[LSTR];
    snprintf(working, sizeof(working), "%s", candidate);
    while (working[0]) {
        struct stat workingStat;
        bool workingExists = stat(working, &workingStat) == 0;
        // Must come before the test for the base: when folder is itself the top folder of
        // candidate, the other order would end the climb without a match.
        if (folderExists && workingExists && SameFile(workingStat, folderStat))
            return true;
        if (baseExists && workingExists && SameFile(workingStat, baseStat))
            break;
        char parent[LSTR];
        _GetFolderFromPath(parent, working);
        // "/" is its own folder.
        if (strcmp(parent, working) == 0)
            break;
        strcpy(working, parent);
    }
    return false;
}

// ---- Display

const char* LFile::CompactFilePath(char* out, const char* path, size_t size)
{
    // With no room even for a terminator, nothing may be written.
    if (size == 0)
        return out;
    size_t length = strlen(path);
    if (length < size) {
        memmove(out, path, length + 1);
        return out;
    }
    // Too small for any of the path: size 4 gives "...", size 3 gives ".." and size 1 an empty
    // string.
    if (size <= 4) {
        memcpy(out, "...", size - 1);
        out[size - 1] = 0;
        return out;
    }
    // Three dots and the terminator take four bytes, and the rest is shared. Size 50 gives 23 + 3
    // + 23 characters; size 51 gives the odd one to the head, 24 + 3 + 23.
    size_t tail = (size - 4) / 2;
    size_t head = tail + (size % 2);
    // The tail starts at least four characters after the head's end, so out may be path.
    memmove(out, path, head);
    memcpy(out + head, "...", 3);
    memmove(out + head + 3, path + length - tail, tail);
    out[head + 3 + tail] = 0;
    return out;
}

void LFile::GetSizeFormattedBytes(char* out, uint64_t bytes)
{
    static const char* const units[] = {"%llu Bytes", "%llu KB", "%llu MB", "%llu GB", "%llu TB"};
    int divisions = 0;
    // Each division rounds down, so 1048575 shows as "1023 KB". Stopping at four keeps the index
    // within the table, and larger amounts stay in TB.
    while (bytes >= 1024 && divisions < 4) {
        bytes /= 1024;
        divisions++;
    }
    snprintf(out, LSTR, units[divisions], (unsigned long long)bytes);
}

// ---- Validation

LFileNameError LFileOrFolderNameValidate(const char* name)
{
    // The checks run in a fixed order and the first failure is the one returned. Null must be
    // caught before strlen.
    if (!name || !name[0])
        return LFILENAMEERROR_EMPTY;
    if (strlen(name) >= LSTR)
        return LFILENAMEERROR_TOOLONG;
    // This refuses "." and ".." as well.
    if (name[0] == '.')
        return LFILENAMEERROR_LEADINGPERIOD;
    // Read as unsigned, since bytes of UTF-8 text from 0x80 up would be negative in a signed char
    // and pass for control characters.
    for (const unsigned char* p = (const unsigned char*)name; *p; p++) {
        if (*p < 32)
            return LFILENAMEERROR_CONTROLCHAR;
        if (*p == ':' || *p == '\\' || *p == '/')
            return LFILENAMEERROR_INVALIDCHAR;
    }
    return LFILENAMEERROR_OK;
}

namespace {

bool NameErrorInRange(LFileNameError error)
{
    bool inRange = (error >= LFileNameError(0)) && (error < LFILENAMEERROR_MAX);
    if (!inRange)
        LDebug::LogAssert("(error >= LFileNameError(0)) && (error < LFILENAMEERROR_MAX)", "", __FILE__, __LINE__);
    return inRange;
}

} // namespace

bool LFile::IsFileValid(const char* name, char* errorText)
{
    LFileNameError error = LFileOrFolderNameValidate(name);
    // Called for its report only; an unknown value still gets a message from the default case
    // below.
    NameErrorInRange(error);
    if (errorText) {
        const char* message = "";
        switch (error) {
        case LFILENAMEERROR_OK:
            break;
        case LFILENAMEERROR_EMPTY:
            message = "El nombre del archivo no puede estar vacío";
            break;
        case LFILENAMEERROR_TOOLONG:
            message = "El nombre del archivo debe tener menos de 260 caracteres";
            break;
        case LFILENAMEERROR_TRAILINGSPACEORPERIOD:
            message = "El nombre del archivo no debe terminar con un espacio o un punto";
            break;
        case LFILENAMEERROR_LEADINGPERIOD:
            message = "El nombre del archivo no debe comenzar con un punto";
            break;
        case LFILENAMEERROR_CONTROLCHAR:
            message = "El nombre del archivo no debe contener caracteres de control";
            break;
        case LFILENAMEERROR_INVALIDCHAR:
            message = "El nombre del archivo no debe contener los caracteres : / \\";
            break;
        default:
            message = "Archivo inválido";
            break;
        }
        // A valid name writes an empty string, so the caller's buffer is set in either case.
        snprintf(errorText, LSTR, "%s", message);
    }
    return error == LFILENAMEERROR_OK;
}

bool LFile::IsFolderValid(const char* folder, char* errorText)
{
    // Room for the longest message around a component of LSTR - 1 characters; cut when copied.
    char message[LSTR + 64];
    message[0] = 0;
    if (errorText)
        errorText[0] = 0;
    // Writes the message and yields the false to return, so each check below is a single
    // statement. A null errorText asks for the verdict alone.
    auto fail = [&](const char* text) {
        if (errorText)
            snprintf(errorText, LSTR, "%s", text);
        return false;
    };

    size_t length = strlen(folder);
    if (length == 0)
        return fail("El nombre de la carpeta no puede estar vacío");
    if (length >= LSTR)
        return fail("El nombre de la carpeta debe tener menos de 260 caracteres");
    if (folder[0] != '/')
        return fail("Carpeta debe comenzar con /");

    // Starting after the leading '/' leaves "/" with no component to check, so the root is valid.
    const char* p = folder + 1;
    while (*p) {
        char component[LSTR];
        size_t n = 0;
        // Splitting at both separators means that a component can hold neither, so INVALIDCHAR
        // below can only stand for a colon.
        while (*p && !IsSeparator(*p)) {
            if (n < LSTR - 1)
                component[n++] = *p;
            p++;
        }
        component[n] = 0;
        LFileNameError error = LFileOrFolderNameValidate(component);
        switch (error) {
        case LFILENAMEERROR_OK:
            break;
        case LFILENAMEERROR_EMPTY:
            // Two separators in a row come here: "/FolderA//FolderC" has an empty component in its
            // middle.
            return fail("El nombre de la carpeta no puede estar vacío");
        case LFILENAMEERROR_TRAILINGSPACEORPERIOD:
            return fail("El nombre de la carpeta no debe terminar con un espacio o un punto");
        case LFILENAMEERROR_LEADINGPERIOD:
            return fail("El nombre de la carpeta no debe comenzar con un punto");
        case LFILENAMEERROR_CONTROLCHAR:
            return fail("El nombre de la carpeta no debe contener caracteres de control");
        case LFILENAMEERROR_INVALIDCHAR:
            return fail("El nombre de la carpeta no debe contener el carácter :");
        case LFILENAMEERROR_RESERVED:
            snprintf(message, sizeof(message), "'%s' está reservado para el uso del sistema operativo", component);
            return fail(message);
        default:
            NameErrorInRange(error);
            LDEBUGF("%s %d", "Error has no description:", (int)error);
            return fail("Carpeta inválida");
        }
        if (!*p)
            break;
        p++; // the separator; one at the very end closes the path
    }
    return true;
}

// Drops the characters that LFileOrFolderNameValidate refuses and cuts at LSTR - 1, so a result
// that is not empty passes that check. False means that nothing was left.
bool LFile::PreprocessName(const char* name, char* out)
{
    size_t n = 0;
    for (const unsigned char* p = (const unsigned char*)name; *p && n < LSTR - 1; p++) {
        if (*p < 32 || *p == ':' || *p == '\\' || *p == '/')
            continue;
        // Tests the length of the output, not the place in name, so every leading period goes,
        // even one that follows a dropped character: "..a" and ":.a" both give "a".
        if (*p == '.' && n == 0)
            continue;
        out[n++] = (char)*p;
    }
    out[n] = 0;
    return n > 0;
}
