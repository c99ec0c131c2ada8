#pragma once
// The MP3 encoder component: the LAME library, opened at run time and bound function by
// function. It is never linked and its header is not used: the few calls are declared here
// from the library's documented interface.

#include <cstddef>
#include <cstdint>
#include <string>

// The library's encoder state; only ever handled through its pointer.
struct lame_global_flags;
typedef lame_global_flags* lame_t;

// The component's key: its file name in the components folder.
#define LLAME_COMPONENT_KEY "mp3codecx64"

// The file looked for in the system's library folders when the components folder holds no
// encoder (the distribution's own LAME).
extern const char* gszLLameSystemLibrary;

// path = the distribution's encoder library when there is one that may be loaded (the package
// manager installed it); false otherwise. Whoever asks whether MP3 can be written asks this
// beside the component, as the encoder does.
bool LLameFindTrustedSystemLibrary(std::string& path);

class LLameDLLInterface {
public:
    // Binds every function below by name, in order; stops at the first that is missing (those
    // bound before it stay set). False without a library handle. The tag-frame function is bound
    // when the library has it; an encoder without it still works, its files only lack the tag.
    bool LoadFunctions();

    lame_t (*lame_init)() = nullptr;
    int (*lame_close)(lame_t) = nullptr;
    const char* (*get_lame_short_version)() = nullptr;
    int (*lame_set_num_channels)(lame_t, int) = nullptr;
    int (*lame_get_num_channels)(const lame_t) = nullptr;
    int (*lame_set_mode)(lame_t, int) = nullptr;
    int (*lame_get_mode)(const lame_t) = nullptr;
    int (*lame_set_force_ms)(lame_t, int) = nullptr;
    int (*lame_get_force_ms)(const lame_t) = nullptr;
    int (*lame_set_error_protection)(lame_t, int) = nullptr;
    int (*lame_get_error_protection)(const lame_t) = nullptr;
    int (*lame_set_compression_ratio)(lame_t, float) = nullptr;
    float (*lame_get_compression_ratio)(const lame_t) = nullptr;
    int (*lame_set_brate)(lame_t, int) = nullptr;
    int (*lame_get_brate)(const lame_t) = nullptr;
    int (*lame_set_quality)(lame_t, int) = nullptr;
    int (*lame_get_quality)(const lame_t) = nullptr;
    int (*lame_set_VBR)(lame_t, int) = nullptr;
    int (*lame_get_VBR)(const lame_t) = nullptr;
    int (*lame_set_VBR_min_bitrate_kbps)(lame_t, int) = nullptr;
    int (*lame_get_VBR_min_bitrate_kbps)(const lame_t) = nullptr;
    int (*lame_set_VBR_max_bitrate_kbps)(lame_t, int) = nullptr;
    int (*lame_get_VBR_max_bitrate_kbps)(const lame_t) = nullptr;
    int (*lame_set_VBR_q)(lame_t, int) = nullptr;
    int (*lame_get_VBR_q)(const lame_t) = nullptr;
    int (*lame_set_VBR_mean_bitrate_kbps)(lame_t, int) = nullptr;
    int (*lame_get_VBR_mean_bitrate_kbps)(const lame_t) = nullptr;
    int (*lame_set_in_samplerate)(lame_t, int) = nullptr;
    int (*lame_get_in_samplerate)(const lame_t) = nullptr;
    int (*lame_set_out_samplerate)(lame_t, int) = nullptr;
    int (*lame_get_out_samplerate)(const lame_t) = nullptr;
    int (*lame_init_params)(lame_t) = nullptr;
    int (*lame_encode_flush)(lame_t, unsigned char* mp3buf, int size) = nullptr;
    int (*lame_encode_buffer_interleaved_ieee_float)(lame_t, const float* pcm, int frames, unsigned char* mp3buf,
                                                     int size) = nullptr;
    // The Xing/Info frame with the LAME extension (frame count, encoder delay and padding) that
    // belongs where the encoder reserved an empty frame at the start of the stream; valid after
    // lame_encode_flush. Returns its size, or the size needed when the buffer is too small, or 0
    // when the encoder wrote no such frame.
    size_t (*lame_get_lametag_frame)(const lame_t, unsigned char* buffer, size_t size) = nullptr;
    // What a tag frame of our own says when the encoder makes none (its frames are too small to
    // hold one): the frames encoded, and the encoder's delay and padding in samples.
    int (*lame_get_frameNum)(const lame_t) = nullptr;
    int (*lame_get_encoder_delay)(const lame_t) = nullptr;
    int (*lame_get_encoder_padding)(const lame_t) = nullptr;

    void* hLibrary = nullptr;
};

// The library's numbering of what the sink sets.
enum : int {
    LLAME_MODE_STEREO = 0,
    LLAME_MODE_JOINT_STEREO = 1,
    LLAME_MODE_MONO = 3,
    LLAME_VBR_OFF = 0,
    LLAME_VBR_DEFAULT = 4,
};

class LLameDLLMP3Encoder {
public:
    // Finds the component, checks that it may be loaded, opens it and binds it. The library
    // stays loaded for the life of the process.
    LLameDLLMP3Encoder();

    bool IsUsable() const { return bUsable; }

    bool bUsable = false;
    LLameDLLInterface Interface;
};
