#pragma once
// Owning wrappers of the foundation's strings, URLs, bundles and dictionaries, and their
// conversions to and from the library's UTF-8 text and UTF-32 (wchar_t) text. Plain values
// without locks: each instance belongs to one thread at a time.

#include <cstddef>
#include <string>

#include "kitbase/gen/lstringlong.h"
#include "platform/corefoundation/bundle.h"

typedef cf::StringRef CFStringRef;

class LCFString {
public:
    LCFString() = default;
    // Adopts the reference without retaining it (a borrowed one is retained by the caller first).
    explicit LCFString(CFStringRef inRef);
    // UTF-32 text, each character narrowed to one 16-bit unit.
    explicit LCFString(const wchar_t* szUTF32);
    ~LCFString() { Release(); }
    LCFString(const LCFString&) = delete;
    LCFString& operator=(const LCFString&) = delete;

    bool IsValid() const { return ref != nullptr; }
    CFStringRef Get() const { return ref; }
    // Gives the reference up (once); the wrapper is empty afterwards.
    void Release();
    void SetString(const char* szUTF8);

    // UTF-8, at most size - 1 bytes of whole characters and the terminator.
    void GetString(char* out, size_t size) const;
    void GetString(LStringLongTemplate<char>& out) const;
    // UTF-32, one character per 16-bit unit (pairs are not joined), at most size - 1 characters.
    void GetString(wchar_t* out, size_t size) const;
    void GetString(LStringLongTemplate<wchar_t>& out) const;

private:
    CFStringRef ref = nullptr;
};

// A heap array of 16-bit units ended by a 0 unit; null when empty.
class LUnicodeString {
public:
    LUnicodeString() = default;
    ~LUnicodeString() { delete[] sz; }
    LUnicodeString(const LUnicodeString&) = delete;
    LUnicodeString& operator=(const LUnicodeString&) = delete;

    // Copies count units and terminates them.
    void SetUnits(const char16_t* units, size_t count);
    const char16_t* Units() const { return sz; }
    void GetString(char* out, size_t size) const;
    void GetString(wchar_t* out, size_t size) const;

private:
    char16_t* sz = nullptr;
};

// The window system's string for a UTF-8 text: always well-formed UTF-8, never null. Text that is
// not well-formed loses only its incomplete last sequence; text still not usable is read as
// Mac OS Roman; nothing usable gives the empty string.
std::string LMacNSStringFromString(const char* szUTF8);

class LCFURL {
public:
    LCFURL() = default;
    ~LCFURL() { cf::Release(ref); }
    LCFURL(const LCFURL&) = delete;
    LCFURL& operator=(const LCFURL&) = delete;

    bool IsValid() const { return ref != nullptr; }
    cf::URLRef Get() const { return ref; }
    void CreateFromFilePath(const char* szPath);
    void CreateFromFolderPath(const char* szFolder);
    // Adopts a URL (one count).
    void Adopt(cf::URLRef url);
    // The POSIX path, as LCFString::GetString.
    void GetString(char* out, size_t size) const;

private:
    void Create(const char* path, bool folder);
    cf::URLRef ref = nullptr;
};

class LCFBundle {
public:
    LCFBundle() = default;
    ~LCFBundle() { cf::Release(ref); }
    LCFBundle(const LCFBundle&) = delete;
    LCFBundle& operator=(const LCFBundle&) = delete;

    bool IsValid() const { return ref != nullptr; }
    void CreateFromFullPath(const char* szFolder);
    // Major and minor number of the bundle's CFBundleVersion ("2.07", "Version 6.19").
    bool GetVersionNumber(int& major, int& minor) const;

private:
    cf::BundleRef ref = nullptr;
};

class LCFDictionary {
public:
    LCFDictionary() = default;
    // Adopts the dictionary (one count).
    explicit LCFDictionary(cf::DictionaryRef dictionary) : ref(dictionary) {}
    ~LCFDictionary() { cf::Release(ref); }
    LCFDictionary(const LCFDictionary&) = delete;
    LCFDictionary& operator=(const LCFDictionary&) = delete;

    // A missing key leaves out unchanged.
    void GetValueAsString(CFStringRef key, char* out, size_t size) const;

private:
    cf::DictionaryRef ref = nullptr;
};

// The running program's executable, and its resources folder ("resources" beside it; empty, with
// a trace line, when there is none).
void LGetBundleExeFile(char* out, size_t size);
void LGetInstalledApplicationResourcesFolder(char* out, size_t size);
