// The engine's recording file on disk: a failed create or write ends the recording with one
// message saying why, and a file whose folder went away while it was written is put back.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ctengine.h"
#include "kitbase/gen/lclock.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/gen/llog.h"
#include "platform/coreservices/openfile.h"
#include "platform/coreservices/volumes.h"

namespace {

// How often the open file's place is looked at while recording.
constexpr int64_t kPlaceCheckNs = 2 * int64_t(1000000000);

} // namespace

// Turns a system error number into the Spanish sentence shown to the user. The kind of failure is
// decided first and picks the text; opening only switches between "could not create" and "could
// not write". Kinds without a sentence of their own fall through to the general texts at the end.
// The text is cut to size if it doesn't fit.
void CTEngineFailureText(char* out, size_t size, int error, bool opening, const char* folder,
                         const uint64_t* availableBytes)
{
    switch (cs::ClassifyWriteFailure(error)) {
    case cs::kWriteFailureFull:
        // A null pointer means the free space could not be found out, so the figure is left out
        // instead of a false 0 being shown.
        if (availableBytes) {
            char space[LSTR];
            LFile::GetSizeFormattedBytes(space, *availableBytes);
            snprintf(out, size,
                     "¡Disco lleno! No se pudo grabar en la carpeta %s (quedan %s libres). Libere espacio y vuelva "
                     "a iniciar la grabación.",
                     folder, space);
        } else {
            snprintf(out, size,
                     "¡Disco lleno! No se pudo grabar en la carpeta %s. Libere espacio y vuelva a iniciar la "
                     "grabación.",
                     folder);
        }
        return;
    case cs::kWriteFailureDenied:
        snprintf(out, size, "%s",
                 opening ? "¡No se pudo crear el archivo de salida! Verifique los permisos del directorio."
                         : "¡No se pudo escribir el archivo de salida! Verifique los permisos del directorio.");
        return;
    case cs::kWriteFailureReadOnly:
        snprintf(out, size,
                 "%s La carpeta %s está en un disco de solo lectura. Elija otra carpeta de grabaciones en "
                 "Preferencias.",
                 opening ? "¡No se pudo crear el archivo de salida!" : "¡No se pudo escribir el archivo de salida!",
                 folder);
        return;
    case cs::kWriteFailureGone:
        snprintf(out, size, "%s El disco de la carpeta %s no responde o ya no está conectado.",
                 opening ? "¡No se pudo crear el archivo de salida!" : "¡No se pudo escribir el archivo de salida!",
                 folder);
        return;
    case cs::kWriteFailureOther: break;
    }
    // With no error number there is nothing useful to quote. Otherwise the number goes in, so 5
    // ends the sentence with "(error del sistema 5)".
    if (error == 0)
        snprintf(out, size, "%s",
                 opening ? "¡No se pudo crear el archivo de salida! Verifique los permisos del directorio."
                         : "¡No se pudo escribir el archivo de salida!");
    else if (opening)
        snprintf(out, size, "¡No se pudo crear el archivo de salida en la carpeta %s! (error del sistema %d)", folder,
                 error);
    else
        snprintf(out, size, "¡No se pudo escribir el archivo de salida en la carpeta %s! (error del sistema %d)",
                 folder, error);
}

// Reached from OpenNewOutputSink when the file can't be made, and from RecordPass or EndRecording
// when a write fails. It calls EndRecording in its turn, and bRecordingFailed keeps the two from
// calling each other without end.
void CTEngine::EndRecordingAfterFailure(const char* path, bool opening)
{
    // Must be read before EndRecording, which replaces the sink and its error number with it.
    const int error = recordingSink.GetErrorNumber();
    // Set first: nothing opens again (and the close below reports nothing more) until Record.
    bRecordingFailed.store(true);
    char folder[LSTR];
    LFile::_GetFolderFromPath(folder, path ? path : "");
    uint64_t available = 0;
    // Without a folder in the path the volume is not asked, and the text is made without a figure.
    const bool known = folder[0] && cs::VolumeAvailableBytes(folder, available);
    char text[2 * LSTR];
    CTEngineFailureText(text, sizeof text, error, opening, folder, known ? &available : nullptr);
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "%s %s failed (error %d): %s",
                               opening ? "opening" : "writing", path ? path : "", error, text);
    // What reached the disk is finished as a readable file.
    EndRecording();
    bool ended = false;
    {
        // Taken only now, so that finishing the file doesn't hold up other threads that need the
        // lock.
        LLockObjectScope hold(lock);
        const int32_t s = state.load();
        // CTSTATE_STOPPING is left alone: ThreadFunction moves it to stopped itself once its own
        // EndRecording returns.
        if (s == CTSTATE_RECORDING || s == CTSTATE_RECORDING_ALSO || s == CTSTATE_PAUSED) {
            state.store(CTSTATE_STOPPED);
            ended = true;
        }
    }
    // The last argument is 1 only if the failure itself stopped the recording, 0 if it was already
    // stopping or stopped.
    LCocoaWindow::PostInterWinMessageText(window, CTMSG_OUTPUTFILEFAILED, text, ended ? 1 : 0);
}

// Called with false at each recording pass, where the interval limits it, and with true by
// EndRecording, which can't wait because the descriptor is about to close.
void CTEngine::CheckRecordingPlace(bool now)
{
    const int fd = recordingSink.GetFileDescriptor();
    // No open file behind the sink, so there is no place to check.
    if (fd < 0)
        return;
    const int64_t at = LClockMonotonicNs();
    // Zero means not looked at yet, so a new recording is checked at once. After a look at 10 s, a
    // call at 11.5 s returns here and one at 12 s goes on.
    if (!now && placeCheckedNs != 0 && at - placeCheckedNs < kPlaceCheckNs)
        return;
    // Noted before the outcome is known, so a restore that fails is also retried only after the
    // interval.
    placeCheckedNs = at;
    if (cs::OpenFilePlaceOf(fd, szRecordingName) != cs::kOpenFileAway)
        return;
    int error = 0;
    const cs::OpenFileRestore restored = cs::RestoreOpenFile(fd, szRecordingName, &error);
    if (restored == cs::kOpenFileNotRestored) {
        // The disk's answer (gone, full, refused), told once in the log below.
        LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "the recording %s is away and could not be put back: %s",
                                   szRecordingName, strerror(error));
        // Tried again at every check; said once.
        if (!bPlaceFailureLogged) {
            bPlaceFailureLogged = true;
            char text[2 * LSTR];
            snprintf(text, sizeof text,
                     "¡La carpeta de grabaciones desapareció durante la grabación y no se pudo volver a crear! (error "
                     "del sistema %d) %s",
                     error, szRecordingName);
            LOGERROR(text);
        }
        // The sink is left open: recording goes on into the same descriptor, and a later check may
        // still restore the file.
        return;
    }
    // Back in place, so a later disappearance in this same recording is told to the user again.
    bPlaceFailureLogged = false;
    LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "the recording %s was away: %s", szRecordingName,
                               restored == cs::kOpenFileRelinked ? "linked again" : "copied from the open file");
    LOG("La carpeta de grabaciones desapareció durante la grabación. Se volvió a crear y la grabación sigue en: ",
        szRecordingName);
}
