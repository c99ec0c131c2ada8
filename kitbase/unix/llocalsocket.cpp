/*
 * Builds the address of a socket file and makes the two access checks around it: one on the folder
 * the file lies in, the other on the user at the far end of a connected descriptor. The functions
 * share no state. Each answers false to refuse, and the two checks also log the reason under the
 * caller's context.
 */
#include "llocalsocket.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"

bool LLocalSocketMakeAddress(struct sockaddr_un& address, socklen_t& length, const char* path)
{
    // The terminating zero must fit too: with Linux's 108-byte sun_path, 107 characters is the
    // longest path. An empty path would not name a file at all.
    size_t n = strlen(path);
    if (n == 0 || n >= sizeof(address.sun_path))
        return false;
    memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path, n + 1);
    length = (socklen_t)(offsetof(struct sockaddr_un, sun_path) + n + 1);
    return true;
}

bool LLocalSocketMakeFolderPrivate(const char* path, const char* context)
{
    char folder[LSTR];
    LFile::_GetFolderFromPath(folder, path);
    struct stat st;
    // lstat does not follow links, so a symbolic link to a folder is refused as well.
    if (lstat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) {
        LDEBUGF("%s socket folder missing: %s", context, folder);
        return false;
    }
    if (st.st_uid != geteuid()) {
        LDEBUGF("%s socket folder belongs to another user: %s", context, folder);
        return false;
    }
    // Only the permission bits count: 0755 and 0500 both become 0700.
    if ((st.st_mode & 0777) != 0700) {
        LTRACEF("%s making the socket folder private (was %o): %s", context, (unsigned)(st.st_mode & 0777), folder);
        if (chmod(folder, 0700) != 0) {
            LDEBUGF("%s chmod FAILED: %s", context, strerror(errno));
            return false;
        }
    }
    return true;
}

bool LLocalSocketPeerIsThisUser(int fd, bool allowRoot, const char* context)
{
    struct ucred peer;
    socklen_t size = sizeof(peer);
    // The kernel supplies these credentials, not the peer's messages. If they cannot be read, the
    // peer is refused.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
        LDEBUGF("%s SO_PEERCRED FAILED: %s", context, strerror(errno));
        LDEBUGF("%s peer refused: its user is unknown", context);
        return false;
    }
    if (peer.uid == geteuid() || (allowRoot && peer.uid == 0))
        return true;
    LDEBUGF("%s peer refused: uid %u (pid %d) is not this user (uid %u)", context, (unsigned)peer.uid, (int)peer.pid,
            (unsigned)geteuid());
    return false;
}
