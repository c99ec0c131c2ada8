#include "kitbase/gen/lsharedsettings.h"

#include <cerrno>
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
    return result == LPROCESS_COMPLETE && !error[0];
}

} // namespace

void GetSharedFileWithinSharedFolder(char* out)
{
    out[0] = 0;
    char szFolderPath[LSTR];
    LFile::GetUserDataFolderAppSubFolder("Shared", szFolderPath);
    if (!LFile::TestFolderExists(szFolderPath))
        LFile::CreateFolderTree(szFolderPath);
    LASSERTFUNC(LFile::TestFolderExists(szFolderPath));
    LFile::_MakeFilePath(out, szFolderPath, "SharedSettings.xml", "");
}

void _LSharedSettingGetString(const char* szSection, const char* szItem, const char* szDefault, char* out)
{
    char path[LSTR];
    GetSharedFileWithinSharedFolder(path);
    LXMLDocument document;
    char error[LSTR];
    LoadSharedSettings(document, path, error);
    const char* value = szDefault ? szDefault : "";
    const LXMLElement* section = document.GetElement(szSection);
    const LXMLElement* item = section ? section->GetElement(szItem) : nullptr;
    if (item)
        value = item->htAttributes.GetParm("value", value);
    utf8strlcpy(out, value, LSTR);
}

void LSharedSettingSetString(const char* szSection, const char* szItem, const char* szValue)
{
    char path[LSTR];
    GetSharedFileWithinSharedFolder(path);
    LXMLDocument document;
    char error[LSTR];
    if (!LoadSharedSettings(document, path, error)) {
        LDEBUGF("LSharedSettingSetString %s/%s not written: the shared settings file could not be loaded and is "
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
    // Another writer holding the file keeps this one out, as it always has.
    int held = open(path, O_RDONLY | O_CLOEXEC);
    if (held != -1 && flock(held, LOCK_EX | LOCK_NB) != 0) {
        LTRACEUNIXERRORMSG("LSharedSettingsSave the shared settings file is held by another writer: ");
        close(held);
        return;
    }
    LReplacementFile successor(path);
    if (!document.SaveToFileFormatted(successor.GetFile()))
        successor.SetFailed();
    if (!successor.Commit())
        LDEBUG("LSharedSettingsSave the shared settings file could not be written and is left as it was: ", path);
    if (held != -1)
        close(held);
}
