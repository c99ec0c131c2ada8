#include "kitbase/mac/ldmgmounter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/lfilefolders.h"
#include "kitbase/unix/lpipeinout.h"

namespace {

// Where the image tool is looked for: an absolute path, so that $PATH never chooses it.
const char* const kUnsquashfsCandidates[] = {"/usr/bin/unsquashfs", "/usr/sbin/unsquashfs", "/bin/unsquashfs",
                                             "/sbin/unsquashfs"};

const char* FindUnsquashfs()
{
    for (const char* candidate : kUnsquashfsCandidates)
        if (access(candidate, X_OK) == 0)
            return candidate;
    return nullptr;
}

} // namespace

LDMGMounter::LDMGMounter(const char* image) : szImagePath(image)
{
    char temp[LSTR];
    LFile::GetTempFolder(temp);
    char folder[LSTR];
    if (!temp[0] || !image || !LFile::_MakeFilePath(folder, temp, "0XXXXXX", "") || !mkdtemp(folder)) {
        LTRACEF("LFile::GetTempFilePath mkdtemp FAILED szTempFolder=\"%s\"", temp);
        return;
    }
    chmod(folder, 0700);
    snprintf(szTempFolder, sizeof(szTempFolder), "%s", folder);

    // The volume's folder gets a random name, as a mount of its own would.
    char volume[LSTR];
    const char* tool = FindUnsquashfs();
    bool attached = false;
    if (tool && LFile::_MakeFilePath(volume, szTempFolder, "volXXXXXX", "") && mkdtemp(volume)) {
        // -f: into the folder just made; -q, -n: nothing on the terminal.
        const char* argv[] = {tool, "-q", "-n", "-f", "-d", volume, image, nullptr};
        attached = RunCommandLineProcess(argv);
    }
    if (!attached) {
        LDEBUGF("LDMGMounter::LDMGMounter Error mounting dmg file, returning");
        return;
    }
    LFile::FolderIterator fi;
    if (!fi.Open(szTempFolder, "*")) {
        LDEBUGF("LDMGMounter::LDMGMounter No folders found within the mounted folder, returning");
        return;
    }
    LFile::_MakeFilePath(szMountedFolder, szTempFolder, fi.GetFile(), "");
}

LDMGMounter::~LDMGMounter()
{
    // The unpacked volume lives inside the temporary folder: removing that detaches it.
    szMountedFolder[0] = 0;
    if (szTempFolder[0])
        LFile::DeleteFolderTreeAlways(szTempFolder);
}
