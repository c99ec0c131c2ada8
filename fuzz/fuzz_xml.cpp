// The XML loader and the shared settings file on any bytes, as another program or a damaged disk
// may leave "SharedSettings.xml" (read at every start). Nothing may fault, hang or write an error
// line of the trace; an error text is UTF-8 (a byte that is not is quoted escaped); a document
// read without error is written so that it reads again to the same; a settings file that does not
// load is never rewritten, and a value read from it is UTF-8 text.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzzinput.h"
#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/lsharedsettings.h"
#include "kitbase/gen/lxml.h"

namespace {

std::string SettingsPath()
{
    char path[LSTR];
    GetSharedFileWithinSharedFolder(path);
    return path;
}

std::string ReadAll(const std::string& path)
{
    std::string text;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char block[4096];
        size_t n;
        while ((n = fread(block, 1, sizeof block, f)) > 0)
            text.append(block, n);
        fclose(f);
    }
    return text;
}

void WriteAll(const std::string& path, const uint8_t* data, size_t size)
{
    if (FILE* f = fopen(path.c_str(), "wb")) {
        fwrite(data, 1, size, f);
        fclose(f);
    }
}

std::string Compact(const LXMLDocument& document)
{
    LStringLongTemplate<char> out;
    document.SaveToBuffer(out);
    return std::string(out.c_str(), out.GetLength());
}

void Document(const uint8_t* data, size_t size)
{
    const std::string text((const char*)data, size);
    LXMLDocument document;
    char error[LSTR];
    document.LoadFromBuffer(text.c_str(), error);
    if (!LIsValidUTF8(error))
        abort();
    const std::string compact = Compact(document);
    LStringLongTemplate<char> formatted;
    document.SaveToBufferFormatted(formatted);
    if (error[0])
        return;
    LXMLDocument again;
    char againError[LSTR];
    again.LoadFromBuffer(formatted.c_str(), againError);
    if (againError[0] || Compact(again) != compact)
        abort();
}

void Settings(const uint8_t* data, size_t size)
{
    static const std::string path = SettingsPath();
    WriteAll(path, data, size);
    char value[LSTR];
    _LSharedSettingGetString("Distributor", "Name", "Halvex Software", value);
    if (!LIsValidUTF8(value))
        abort();
    LXMLDocument document;
    char error[LSTR];
    LProcessInterfaceVoid process;
    const bool loads = document.LoadFromFile(process, path.c_str(), error) == LPROCESS_COMPLETE && !error[0];
    LSharedSettingSetString("Software", "Ref", "fuzz");
    // A file that did not load whole keeps every byte.
    if (!loads && ReadAll(path) != std::string((const char*)data, size))
        abort();
    _LSharedSettingGetString("Software", "Ref", "", value);
    if (!LIsValidUTF8(value))
        abort();
    unlink(path.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzTraceErrorsOnly();
    // The shared settings file lives in a data folder of the run's own.
    char folder[] = "/tmp/fuzzxmlXXXXXX";
    if (mkdtemp(folder))
        setenv("XDG_DATA_HOME", folder, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LDebugQuietInformation quiet;
    FuzzChoices choices(data, size, 1);
    if (choices.Next() >> 31)
        Settings(data, size);
    else
        Document(data, size);
    return 0;
}
