#include "kitbase/snd/lfindplaydlg.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

LSoundPlayDevice LFindPlayDeviceFromSetting(const char* section, const char* item)
{
    return LSettingGetSoundPlayDevice(section, item);
}

bool LFindPlayRenameText(const char* typed, char* name, size_t size)
{
    if (!name || size == 0)
        return false;
    name[0] = 0;
    if (!typed)
        return false;
    // At most 99 bytes, cut before a character that would not fit whole.
    size_t n = strnlen(typed, 99);
    if (n >= size)
        n = size - 1;
    if (n < strlen(typed))
        while (n > 0 && ((unsigned char)typed[n] & 0xC0) == 0x80)
            n--;
    size_t start = 0;
    while (start < n && (typed[start] == ' ' || typed[start] == '\t'))
        start++;
    while (n > start && (typed[n - 1] == ' ' || typed[n - 1] == '\t'))
        n--;
    memcpy(name, typed + start, n - start);
    name[n - start] = 0;
    if (!name[0] || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return false;
    return strchr(name, '/') == nullptr;
}

std::string LFindPlayCountText(int count)
{
    char text[LSTR];
    if (count == 1)
        snprintf(text, sizeof text, "Se encontró %d grabación", count);
    else
        snprintf(text, sizeof text, "Se encontraron %d grabaciones", count);
    return text;
}

bool LFindPlaySameFile(const char* a, const char* b)
{
    struct stat sa, sb;
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void LFindPlayFileOfPath(char* out, const char* path)
{
    const char* slash = strrchr(path, '/');
    snprintf(out, LSTR, "%s", slash ? slash + 1 : path);
}

bool LFindPlayRenameRecording(const char* from, const char* to, bool replace, int& error)
{
    error = 0;
    if (!replace) {
        if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EINVAL && errno != ENOSYS) {
            error = errno;
            return false;
        }
        // A file system that cannot refuse in the rename itself: the look just before it.
        struct stat there;
        if (lstat(to, &there) == 0) {
            error = EEXIST;
            return false;
        }
    }
    if (std::rename(from, to) == 0)
        return true;
    error = errno;
    return false;
}
