/*
 * Wraps the foundation's strings, URLs, bundles and dictionaries and converts their text to and
 * from UTF-8, wide characters and 16-bit units. LCFString is the centre: the other wrappers hand
 * it a reference and let it fill the caller's buffer. The wrappers take over references without
 * retaining them, so a borrowed value has to be retained before it is wrapped. The bounded getters
 * empty the buffer first and then copy as much as fits. The functions at the end find the
 * executable and the resources folder.
 */
#include "kitbase/mac/lcfstring.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <sys/stat.h>

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"

// ---- LCFString

LCFString::LCFString(CFStringRef inRef) : ref(inRef)
{
    // Takes over the caller's reference without a retain of its own.
    if (ref)
        LASSERTTEXT(cf::GetRetainCount(ref) > 0, "CFGetRetainCount(inRef) > 0");
}

LCFString::LCFString(const wchar_t* szUTF32)
{
    LASSERTTEXT(szUTF32 != nullptr, "szUTF32 != nullptr");
    if (!szUTF32)
        return;
    size_t length = wcslen(szUTF32);
    std::unique_ptr<char16_t[]> units(new char16_t[length + 1]);
    // The extra unit is room for the terminating 0, which is not counted in the string's length.
    LCopyUnicodeFromUTF32(units.get(), reinterpret_cast<const char32_t*>(szUTF32), length + 1);
    ref = cf::StringCreateWithCharacters(units.get(), length);
}

void LCFString::Release()
{
    if (!ref)
        return;
    LASSERTTEXT(cf::GetRetainCount(ref) > 0, "CFGetRetainCount(ref) > 0");
    cf::Release(ref);
    // Clearing the pointer makes a second Release harmless.
    ref = nullptr;
}

void LCFString::SetString(const char* szUTF8)
{
    // The old string goes first, so a null argument leaves the object without a string.
    Release();
    LASSERTTEXT(szUTF8 != nullptr, "szUTF8 != nullptr");
    if (!szUTF8)
        return;
    size_t length = strlen(szUTF8);
    ref = cf::StringCreateWithBytesUTF8(szUTF8, length);
    // Each further attempt runs only if the one before gave nothing; the last converts the text
    // itself and builds the string from units.
    if (!ref)
        ref = cf::StringCreateWithCStringUTF8(szUTF8);
    if (!ref) {
        // UTF-8 never takes fewer bytes than UTF-16 takes units, so the byte count is enough room.
        // The units are counted afterwards because there may be fewer: "é" is 2 bytes but 1 unit.
        std::unique_ptr<char16_t[]> units(new char16_t[length + 1]);
        LCopyUnicodeFromUTF8(units.get(), szUTF8, length + 1);
        size_t count = 0;
        while (units[count])
            count++;
        ref = cf::StringCreateWithCharacters(units.get(), count);
    }
    LASSERTTEXT(ref != nullptr, "ref != NULL");
}

void LCFString::GetString(LStringLongTemplate<char>& out) const
{
    out.Clear();
    if (!ref)
        return;
    // One UTF-16 unit needs at most 3 bytes in UTF-8, so 6 per unit plus the terminator is ample:
    // 4 units get 25 bytes.
    size_t size = cf::StringGetLength(ref) * 6 + 1;
    if (!out.GrowToSize(size))
        return;
    if (!cf::StringGetCStringUTF8(ref, out.get(), size))
        LDEBUGF("LCFString::GetString CFStringGetCString failed! The buffer size given (%d) was too small to fit the "
                "string. It should have been at least %d bytes long.",
                (int)size, (int)(cf::StringGetMaximumSizeUTF8(cf::StringGetLength(ref)) + 1));
    // The text was written straight into the buffer, so the stored length has to be brought up to
    // date.
    out.UpdateLength();
}

namespace {

void CopyBounded(char* out, const char* text, size_t size)
{
    utf8strlcpy(out, text, size);
}

void CopyBounded(wchar_t* out, const wchar_t* text, size_t size)
{
    // wcsncpy adds no terminator when the text fills the space, hence the explicit 0. The size
    // must not be 0, which GetBounded rules out.
    wcsncpy(out, text, size - 1);
    out[size - 1] = 0;
}

// The whole text, then as much of it as the buffer holds.
template <class T>
void GetBounded(const LCFString& string, T* out, size_t size)
{
    if (!out || size == 0)
        return;
    out[0] = 0;
    if (!string.IsValid())
        return;
    LStringLongTemplate<T> text;
    string.GetString(text);
    CopyBounded(out, text.c_str(), size);
}

} // namespace

void LCFString::GetString(char* out, size_t size) const
{
    GetBounded(*this, out, size);
}

void LCFString::GetString(LStringLongTemplate<wchar_t>& out) const
{
    out.Clear();
    if (!ref)
        return;
    size_t length = cf::StringGetLength(ref);
    if (!out.GrowToSize(length + 2))
        return;
    std::unique_ptr<char16_t[]> units(new char16_t[length + 1]);
    cf::StringGetCharacters(ref, 0, length, units.get());
    units[length] = 0;
    wchar_t* to = out.get();
    size_t i = 0;
    // Copying ends at the first 0 unit, even if the string goes on after it.
    for (; i < length && units[i]; i++)
        to[i] = (wchar_t)units[i];
    to[i] = 0;
    out.UpdateLength();
}

void LCFString::GetString(wchar_t* out, size_t size) const
{
    GetBounded(*this, out, size);
}

// ---- LUnicodeString

void LUnicodeString::SetUnits(const char16_t* units, size_t count)
{
    delete[] sz;
    sz = nullptr;
    // No units leave a null pointer and not an empty array, which the getters turn into empty
    // text.
    if (!units || count == 0)
        return;
    sz = new char16_t[count + 1];
    memcpy(sz, units, count * sizeof(char16_t));
    sz[count] = 0;
}

namespace {

// A temporary string of the units up to their 0 unit.
CFStringRef StringOfUnits(const char16_t* units)
{
    size_t count = 0;
    while (units[count])
        count++;
    return cf::StringCreateWithCharacters(units, count);
}

template <class T>
void GetUnitsBounded(const char16_t* units, T* out, size_t size)
{
    if (!out || size == 0)
        return;
    out[0] = 0;
    // The temporary owns the new string and lives until GetString has filled the buffer.
    if (units)
        LCFString(StringOfUnits(units)).GetString(out, size);
}

} // namespace

void LUnicodeString::GetString(char* out, size_t size) const
{
    GetUnitsBounded(sz, out, size);
}

void LUnicodeString::GetString(wchar_t* out, size_t size) const
{
    GetUnitsBounded(sz, out, size);
}

// ---- LMacNSStringFromString

namespace {

// The text of a string as UTF-8.
std::string TextOf(CFStringRef string)
{
    // The wrapper takes over the reference, so callers must not release the string after this
    // call.
    LCFString wrapped(string);
    LStringLongTemplate<char> text;
    wrapped.GetString(text);
    return text.c_str();
}

// Cuts an incomplete UTF-8 sequence off the end of the text: its lead byte and the continuation
// bytes after it, nothing before them.
void TrimIncompleteUTF8Tail(char* text)
{
    size_t length = strlen(text);
    size_t lead = length;
    size_t continuations = 0;
    // Steps back over continuation bytes, which have the form 10xxxxxx, to reach the byte that
    // should lead them.
    while (lead > 0 && continuations < 4 && ((unsigned char)text[lead - 1] & 0xC0) == 0x80) {
        lead--;
        continuations++;
    }
    if (lead == 0)
        return;
    unsigned char first = (unsigned char)text[lead - 1];
    size_t need = 0;
    if ((first & 0xE0) == 0xC0)
        need = 2;
    else if ((first & 0xF0) == 0xE0)
        need = 3;
    else if ((first & 0xF8) == 0xF0)
        need = 4;
    // A lead byte whose sequence the text ends inside of.
    if (need && continuations + 1 < need)
        text[lead - 1] = 0;
}

} // namespace

std::string LMacNSStringFromString(const char* szUTF8)
{
    if (!szUTF8) {
        LDEBUGF("Invalid string passed (nullptr)");
        return std::string();
    }
    // Well-formed text would come back from a string unchanged: it is taken as it stands.
    size_t length = strlen(szUTF8);
    // no
    if (cf::IsWellFormedUTF8(szUTF8, length))
        return std::string(szUTF8, length);
    LDEBUGF("Input string is not properly encoded in UTF8 format");
    char trimmed[LSTR];
    // The cut at LSTR - 1 bytes may fall inside a character, which is one reason why the tail is
    // trimmed next.
    strncpy(trimmed, szUTF8, LSTR - 1);
    trimmed[LSTR - 1] = 0;
    TrimIncompleteUTF8Tail(trimmed);
    if (trimmed[0])
        if (CFStringRef string = cf::StringCreateWithCStringUTF8(trimmed))
            return TextOf(string);
    LTRACEF("Failed to get valid UTF-8 string from input string.");
    // Mac Roman comes last because it reads each byte as a character: the UTF-8 bytes C3 A9 for
    // "é" would turn into "√©". The full input is tried before the shortened copy.
    for (const char* text : {szUTF8, (const char*)trimmed}) {
        if (!text[0])
            continue;
        if (CFStringRef string = cf::StringCreateWithBytesMacRoman(text, strlen(text))) {
            LTRACEF("Input string converted from mac os roman encoding");
            return TextOf(string);
        }
    }
    LDEBUGF("Can't convert from tchar string to NSString. Unknown encoding. Return empty string.");
    return std::string();
}

// ---- LCFURL

void LCFURL::Adopt(cf::URLRef url)
{
    // The URL held so far is released, and the new one is taken over without a retain.
    cf::Release(ref);
    ref = url;
}

void LCFURL::Create(const char* path, bool folder)
{
    cf::Release(ref);
    ref = cf::URLCreateWithFileSystemPath(path, folder);
    if (!ref) {
        LDEBUGF("CFURLCreateWithFileSystemPath with string %s failed", path);
        return;
    }
    struct stat st;
    // The file system is consulted only for the trace messages; a URL is made for a path that does
    // not exist too.
    bool exists = stat(path, &st) == 0;
    if (!folder && exists && S_ISDIR(st.st_mode))
        LTRACEF("The Path %s is a folder. Call LCFURL::CreateFromFolder instead", path);
    // errno still stems from the stat above. A folder that is simply missing is no reason for a
    // message, as it may be created later.
    if (folder && (!exists || !S_ISDIR(st.st_mode)) && (exists || errno != ENOENT))
        LTRACEF("The Path %s is a file. Call LCFURL::CreateFromFilePath instead", path);
}

void LCFURL::CreateFromFilePath(const char* szPath)
{
    LASSERTTEXT((szPath != nullptr) && (szPath[0] != 0), "(szPath != nullptr) && (szPath[0] != 0)");
    Create(szPath ? szPath : "", false);
}

void LCFURL::CreateFromFolderPath(const char* szFolder)
{
    LASSERTTEXT((szFolder != nullptr) && (szFolder[0] != 0), "(szFolder != nullptr) && (szFolder[0] != 0)");
    Create(szFolder ? szFolder : "", true);
}

void LCFURL::GetString(char* out, size_t size) const
{
    if (!out || size == 0)
        return;
    LCFString(cf::URLCopyFileSystemPath(ref)).GetString(out, size);
}

// ---- LCFBundle

void LCFBundle::CreateFromFullPath(const char* szFolder)
{
    cf::Release(ref);
    ref = nullptr;
    LCFURL url;
    url.CreateFromFolderPath(szFolder);
    ref = cf::BundleCreate(url.Get());
}

bool LCFBundle::GetVersionNumber(int& major, int& minor) const
{
    LASSERTTEXT(IsValid(), "IsValid()");
    CFStringRef value = cf::BundleGetValueForInfoDictionaryKey(ref, "CFBundleVersion");
    if (!value)
        return false;
    // The bundle keeps its own reference to the value, and the wrapper below needs one it can give
    // up.
    cf::Retain(value);
    char text[LSTR];
    {
        LCFString version(value);
        LTRACEF("LCFBundle::GetVersionNumber version string is valid");
        version.GetString(text, sizeof(text));
    }
    LTRACEF("LCFBundle::GetVersionNumber version string is: %s", text);
    if (!text[0])
        return false;
    const char* p = text;
    // A text such as "Version 4.12" is read from behind its first blank. If there is no blank,
    // nothing remains and both numbers become 0.
    if (*p == 'V') {
        const char* blank = strchr(p, ' ');
        p = blank ? blank + 1 : p + strlen(p);
    }
    char majorText[LSTR];
    size_t n = 0;
    while (*p && *p != '.') {
        if (n < LSTR - 1)
            majorText[n++] = *p;
        p++;
    }
    majorText[n] = 0;
    char minorText[LSTR];
    snprintf(minorText, sizeof(minorText), "%s", *p == '.' ? p + 1 : "");
    // strtol stops at the first character that is no digit, so "4.12.3" gives 4 and 12, and "7"
    // gives 7 and 0. Both outputs are left untouched when the function returns false.
    major = (int)strtol(majorText, nullptr, 10);
    minor = (int)strtol(minorText, nullptr, 10);
    LTRACEF("LCFBundle::GetVersionNumber version is %d.%d", major, minor);
    return true;
}

// ---- LCFDictionary

void LCFDictionary::GetValueAsString(CFStringRef key, char* out, size_t size) const
{
    CFStringRef value = cf::DictionaryGetValue(ref, key);
    // A missing key leaves the buffer as it was, so the caller has to set it beforehand.
    if (!value)
        return;
    cf::Retain(value);
    LCFString(value).GetString(out, size);
}

// ---- Bundle paths

void LGetBundleExeFile(char* out, size_t size)
{
    if (!out || size == 0)
        return;
    out[0] = 0;
    std::string executable;
    int error = 0;
    bool found = cf::BundleCopyExecutablePath(executable, &error);
    LASSERTTEXT(found, "refRelative.IsValid()");
    if (!found)
        return;
    LCFURL url;
    // Adopt takes the new URL over, and the path is then read back from it in file system form.
    url.Adopt(cf::URLCreateWithFileSystemPath(executable.c_str(), false));
    url.GetString(out, size);
}

void LGetInstalledApplicationResourcesFolder(char* out, size_t size)
{
    LASSERTTEXT(out != nullptr, "szFolder != nullptr");
    if (!out || size == 0)
        return;
    out[0] = 0;
    char program[LSTR];
    LFile::GetProgramFolderApp(program);
    char resources[LSTR];
    // The order of the tests matters: an empty program folder would yield "/resources" at the
    // root, and the folder test needs a path that was written in full.
    if (!program[0] || snprintf(resources, sizeof(resources), "%s/resources", program) >= (int)sizeof(resources) ||
        !LFile::TestFolderExists(resources)) {
        LTRACEF("LGetInstalledApplicationResourcesFolder Resources folder not found, returning");
        return;
    }
    utf8strlcpy(out, resources, size);
}
