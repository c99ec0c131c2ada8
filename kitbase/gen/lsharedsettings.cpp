#include "kitbase/gen/lsharedsettings.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "kitbase/gen/lcharsets.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lprocessinterface.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/unix/lreplacementfile.h"

namespace {

// Loads the file into document; false when it exists but could not be read whole (unreadable,
// too large for the memory, or not well formed), with the reason in error (LSTR).
bool LoadSharedSettings(LXMLDocument& document, const char* path, char* error)
{
    LProcessInterfaceVoid process;
    lprresult_t result = document.LoadFromFile(process, path, error);
    if (!LFile::TestFileExists(path))
        return true;
    if (result == LPROCESS_COMPLETE && !error[0])
        return true;
    // Another program's file, or a damaged disk: what is wrong is the file's.
    LTRACEF("LoadSharedSettings the shared settings file %s cannot be read whole: %s", path,
            error[0] ? error : "unreadable");
    return false;
}

// An element name the file can hold and give back: an XML name, short enough for the loader.
bool IsSettingName(const char* name)
{
    if (!name || !name[0] || strlen(name) >= LSTR)
        return false;
    for (const unsigned char* p = (const unsigned char*)name; *p; p++) {
        bool letter = (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || *p == '_' || *p == ':' || *p >= 0x80;
        bool later = (*p >= '0' && *p <= '9') || *p == '-' || *p == '.';
        if (!letter && (p == (const unsigned char*)name || !later))
            return false;
    }
    return true;
}

bool AreSettingNames(const char* function, const char* szSection, const char* szItem)
{
    if (IsSettingName(szSection) && IsSettingName(szItem))
        return true;
    LDEBUGF("%s \"%s\"/\"%s\" is not a section and item name the shared settings file can hold", function,
            szSection ? szSection : "", szItem ? szItem : "");
    return false;
}

// Whether loaded holds every item of document's sections with the same value (or, like it, none).
bool HoldsTheItemsOf(const LXMLDocument& loaded, const LXMLDocument& document)
{
    for (const LXMLElement* section = document.listChildren.pHead; section;
         section = LList<LXMLElement>::NextOf(section)) {
        if (!section->szName || section->szName[0] == '?' || section->szName[0] == '!')
            continue;
        if (document.GetElement(section->szName) != section)
            continue; // a later section of the same name, which no read reaches
        const LXMLElement* sectionThere = loaded.GetElement(section->szName);
        if (!sectionThere)
            return false;
        for (const LXMLElement* item = section->listChildren.pHead; item; item = LList<LXMLElement>::NextOf(item)) {
            if (!item->szName || item->szName[0] == '?' || item->szName[0] == '!')
                continue;
            if (section->GetElement(item->szName) != item)
                continue; // a later item of the same name, which no read reaches
            const LXMLElement* itemThere = sectionThere->GetElement(item->szName);
            if (!itemThere)
                return false;
            const char* value = item->htAttributes.GetParm("value", nullptr);
            const char* valueThere = itemThere->htAttributes.GetParm("value", nullptr);
            if (!value != !valueThere || (value && strcmp(value, valueThere) != 0))
                return false;
        }
    }
    return true;
}

} // namespace

void GetSharedFileWithinSharedFolder(char* out)
{
    out[0] = 0;
    char szFolderPath[LSTR];
    LFile::GetUserDataFolderAppSubFolder("Shared", szFolderPath);
    int error = 0;
    if (!LFile::TestFolderExists(szFolderPath) && !LFile::CreateFolderTree(szFolderPath, 0777, error)) {
        // A disk that refuses the folder: reads give the defaults, writes fail at their open.
        LTRACEF("GetSharedFileWithinSharedFolder the folder %s cannot be made: %s", szFolderPath, strerror(error));
    }
    LFile::_MakeFilePath(out, szFolderPath, "SharedSettings.xml", "");
}

void _LSharedSettingGetString(const char* szSection, const char* szItem, const char* szDefault, char* out)
{
    const char* value = szDefault ? szDefault : "";
    if (!AreSettingNames("_LSharedSettingGetString", szSection, szItem)) {
        utf8strlcpy(out, value, LSTR);
        return;
    }
    char path[LSTR];
    GetSharedFileWithinSharedFolder(path);
    LXMLDocument document;
    char error[LSTR];
    LoadSharedSettings(document, path, error);
    const LXMLElement* section = document.GetElement(szSection);
    const LXMLElement* item = section ? section->GetElement(szItem) : nullptr;
    if (item) {
        const char* stored = item->htAttributes.GetParm("value", value);
        if (LIsValidUTF8(stored)) {
            value = stored;
        } else {
            char quoted[LSTR];
            LUTF8CopyEscaped(quoted, stored, sizeof quoted);
            LTRACEF("_LSharedSettingGetString %s/%s in the shared settings file is not UTF-8 text (\"%s\"); the "
                    "default is used",
                    szSection, szItem, quoted);
        }
    }
    utf8strlcpy(out, value, LSTR);
}

void LSharedSettingSetString(const char* szSection, const char* szItem, const char* szValue)
{
    // A name the file cannot hold would make a file that never loads again.
    if (!AreSettingNames("LSharedSettingSetString", szSection, szItem))
        return;
    char path[LSTR];
    GetSharedFileWithinSharedFolder(path);
    LXMLDocument document;
    char error[LSTR];
    if (!LoadSharedSettings(document, path, error)) {
        LTRACEF("LSharedSettingSetString %s/%s not written: the shared settings file could not be loaded and is "
                "left as it is (%s)",
                szSection, szItem, error[0] ? error : path);
        return;
    }
    LXMLElement* section = document.GetElement(szSection);
    if (!section) {
        section = new LXMLElement(szSection);
        document.listChildren.AddBottom(section);
    }
    LXMLElement* item = section->GetElement(szItem);
    if (!item) {
        item = new LXMLElement(szItem);
        section->listChildren.AddBottom(item);
    }
    item->htAttributes.SetString("value", szValue ? szValue : "");
    LSharedSettingsSave(document);
}

void LSharedSettingsSave(const LXMLDocument& document)
{
    char path[LSTR];
    GetSharedFileWithinSharedFolder(path);
    LStringLongTemplate<char> text;
    document.SaveToBufferFormatted(text);
    // The text replaces the file only when it loads again, to every item it is meant to hold.
    LXMLDocument again;
    char error[LSTR];
    again.LoadFromBuffer(text.c_str(), error);
    if (error[0] || !HoldsTheItemsOf(again, document)) {
        LDEBUGF("LSharedSettingsSave the new text would not load again to the same settings (%s); the shared "
                "settings file is left as it was: %s",
                error[0] ? error : "a value differs", path);
        return;
    }
    // Another writer holding the file keeps this one out, as it always has.
    int held = open(path, O_RDONLY | O_CLOEXEC);
    if (held != -1 && flock(held, LOCK_EX | LOCK_NB) != 0) {
        LTRACEUNIXERRORMSG("LSharedSettingsSave the shared settings file is held by another writer: ");
        close(held);
        return;
    }
    LReplacementFile successor(path);
    if (text.GetLength() && !successor.Write(text.c_str(), text.GetLength()))
        successor.SetFailed();
    // A full or read-only disk: the file keeps what it held.
    if (!successor.Commit())
        LTRACE("LSharedSettingsSave the shared settings file could not be written and is left as it was: ", path);
    if (held != -1)
        close(held);
}
