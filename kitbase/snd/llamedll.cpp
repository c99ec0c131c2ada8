/*
 * Finds the LAME library at run time, has it checked, opens it and binds its functions to the
 * fields of LLameDLLInterface. The encoder's constructor does all of this in a fixed order: choose
 * a path, pass it through LComponentIsTrusted, open it, then call LoadFunctions, which needs the
 * handle. Each failure is logged and ends with bUsable false instead of an exception, so code that
 * creates an encoder has to look at bUsable before it calls through Interface.
 */
#include "kitbase/snd/llamedll.h"

#include <sys/stat.h>

#include <string>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lfile.h"
#include "kitbase/halvex/lcomponent.h"
#include "platform/corefoundation/plugin.h"

// The final 0 is the library's interface number, so a release with an incompatible interface does
// not match this name.
const char* gszLLameSystemLibrary = "libmp3lame.so.0";

namespace {

// Takes the pointer type from the field it fills. The cast cannot check the library's real
// signature, so the field's declaration has to match it exactly. On failure the field is left as
// it was.
template <class F>
bool Bind(void* library, const char* name, F& function)
{
    std::string error;
    void* address = cf::PlugInGetFunction(library, name, error);
    if (!address) {
        LDEBUGF("LDLLLoad Error loading function \"%s\", error: \"%s\"", name, error.c_str());
        return false;
    }
    function = reinterpret_cast<F>(address);
    return true;
}

} // namespace

// Stops at the first required function that is missing. Fields bound before it keep their
// addresses, so after a false return the table is only partly filled and must not be used.
bool LLameDLLInterface::LoadFunctions()
{
    if (!hLibrary) {
        LDebug::Log("LLameDLLInterface::LoadFunctions, invalid library handle, successfully call LoadLibrary first",
                    false);
        return false;
    }
// The field's own name is turned into the symbol to look up, so a field must be spelled exactly as
// the library exports it. The macro also hides a return from LoadFunctions.
#define LLAME_BIND(f)                                                                                                  \
    if (!Bind(hLibrary, #f, f))                                                                                        \
        return false;
    LLAME_BIND(lame_init)
    LLAME_BIND(lame_close)
    LLAME_BIND(get_lame_short_version)
    LLAME_BIND(lame_set_num_channels)
    LLAME_BIND(lame_get_num_channels)
    LLAME_BIND(lame_set_mode)
    LLAME_BIND(lame_get_mode)
    LLAME_BIND(lame_set_force_ms)
    LLAME_BIND(lame_get_force_ms)
    LLAME_BIND(lame_set_error_protection)
    LLAME_BIND(lame_get_error_protection)
    LLAME_BIND(lame_set_compression_ratio)
    LLAME_BIND(lame_get_compression_ratio)
    LLAME_BIND(lame_set_brate)
    LLAME_BIND(lame_get_brate)
    LLAME_BIND(lame_set_quality)
    LLAME_BIND(lame_get_quality)
    LLAME_BIND(lame_set_VBR)
    LLAME_BIND(lame_get_VBR)
    LLAME_BIND(lame_set_VBR_min_bitrate_kbps)
    LLAME_BIND(lame_get_VBR_min_bitrate_kbps)
    LLAME_BIND(lame_set_VBR_max_bitrate_kbps)
    LLAME_BIND(lame_get_VBR_max_bitrate_kbps)
    LLAME_BIND(lame_set_VBR_q)
    LLAME_BIND(lame_get_VBR_q)
    LLAME_BIND(lame_set_VBR_mean_bitrate_kbps)
    LLAME_BIND(lame_get_VBR_mean_bitrate_kbps)
    LLAME_BIND(lame_set_in_samplerate)
    LLAME_BIND(lame_get_in_samplerate)
    LLAME_BIND(lame_set_out_samplerate)
    LLAME_BIND(lame_get_out_samplerate)
    LLAME_BIND(lame_init_params)
    LLAME_BIND(lame_encode_flush)
    LLAME_BIND(lame_encode_buffer_interleaved_ieee_float)
#undef LLAME_BIND
    // Not among the functions the encoder needs: without it the stream's tag frame stays empty.
    std::string error;
    // This lookup and the three after it are optional: a missing function leaves its field
    // untouched and does not change the result.
    if (void* address = cf::PlugInGetFunction(hLibrary, "lame_get_lametag_frame", error))
        lame_get_lametag_frame = reinterpret_cast<decltype(lame_get_lametag_frame)>(address);
    else
        LDebug::Log("LLameDLLInterface::LoadFunctions the encoder writes no tag frame", false);
    if (void* address = cf::PlugInGetFunction(hLibrary, "lame_get_frameNum", error))
        lame_get_frameNum = reinterpret_cast<decltype(lame_get_frameNum)>(address);
    if (void* address = cf::PlugInGetFunction(hLibrary, "lame_get_encoder_delay", error))
        lame_get_encoder_delay = reinterpret_cast<decltype(lame_get_encoder_delay)>(address);
    if (void* address = cf::PlugInGetFunction(hLibrary, "lame_get_encoder_padding", error))
        lame_get_encoder_padding = reinterpret_cast<decltype(lame_get_encoder_padding)>(address);
    return true;
}

// Fills path only when it returns true; a library that was found but refused is cleared from it
// again. The length limit is there because the constructor copies the path into a buffer of LSTR
// characters.
bool LLameFindTrustedSystemLibrary(std::string& path)
{
    char why[LSTR];
    if (cf::PlugInFindSystemLibrary(gszLLameSystemLibrary, path) && path.size() < LSTR &&
        LComponentIsTrusted(LLAME_COMPONENT_KEY, path.c_str(), why, sizeof(why)))
        return true;
    path.clear();
    return false;
}

LLameDLLMP3Encoder::LLameDLLMP3Encoder()
{
    Interface = LLameDLLInterface();
    char path[LSTR];
    // A file that is there but cannot be trusted is judged below, where the reason is traced.
    struct stat st;
    // The system's library is the first choice only when no component is installed and no file
    // lies at the component's path. lstat looks at the entry itself, so a link with a missing
    // target still counts as present and goes on to the check below.
    if (!LComponentIsComponentInstalled(LLAME_COMPONENT_KEY, path) && (!path[0] || lstat(path, &st) != 0)) {
        // No component of our own: the distribution's library, when it has one.
        std::string system;
        if (!path[0] || !cf::PlugInFindSystemLibrary(gszLLameSystemLibrary, system) || system.size() >= LSTR) {
            LDEBUGF("LLameDLLMP3Encoder::LLameDLLMP3Encoder, Library file not found at: %s", path);
            bUsable = false;
            return;
        }
        // Cannot cut the path short, as longer ones were turned away just above.
        snprintf(path, sizeof(path), "%s", system.c_str());
    }
    char reason[LSTR];
    // Applies to whichever path was chosen, the system's included, and must come before the open:
    // loading a library already runs its start-up code.
    if (!LComponentIsTrusted(LLAME_COMPONENT_KEY, path, reason, sizeof(reason))) {
        // A file in the components folder that cannot be trusted (a copy nothing recorded, one
        // changed since) does not cost MP3 while the distribution's library can do the work.
        std::string system;
        // When the refused path is the system's library itself, there is no second candidate left
        // to try.
        if (LLameFindTrustedSystemLibrary(system) && system != path) {
            LTRACEF("LLameDLLMP3Encoder::LLameDLLMP3Encoder, Library not usable: %s %s; the system's library %s is "
                    "used instead",
                    path, reason, system.c_str());
            snprintf(path, sizeof(path), "%s", system.c_str());
        } else {
            LDEBUGF("LLameDLLMP3Encoder::LLameDLLMP3Encoder, Library not usable: %s %s", path, reason);
            LDebug::Log("LLameDLLMP3Encoder::LLameDLLMP3Encoder, Loading dynamic library failed", true);
            bUsable = false;
            return;
        }
    }
    std::string error;
    // The handle goes into Interface because LoadFunctions reads it from there and refuses to run
    // without it.
    Interface.hLibrary = cf::PlugInOpen(path, error);
    if (!Interface.hLibrary) {
        LDEBUGF("Error loading library \"%s\", error: \"%s\"", path, error.c_str());
        LDebug::Log("LLameDLLInterface::LoadLibrary - Failed to load library", false);
        LDebug::Log("LLameDLLMP3Encoder::LLameDLLMP3Encoder, Loading dynamic library failed", true);
        bUsable = false;
        return;
    }
    // A library that opens but lacks a required function is as unusable as one that does not open.
    bUsable = Interface.LoadFunctions();
    if (!bUsable)
        LDebug::Log("LLameDLLMP3Encoder::LLameDLLMP3Encoder, Loading dynamic library failed", true);
}
