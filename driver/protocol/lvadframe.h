#pragma once
// The virtual device's stream: what the driver sends the application over one local stream
// socket. This header is the only thing the driver and the application share.
//
// Every frame is an 8-byte little-endian header and its payload. On each connection the driver
// sends LVADFRAMETYPE_INITIALIZE and LVADFRAMETYPE_AUDIOFORMAT first, then audio (a block every
// 20 ms on average: none while the system's data is late, several while it catches up), each
// after the time it was played, volume or mute changes and the data path's counts, never
// interleaving two frames. The application only reads.

#include <cstdint>

enum : uint16_t {
    LVADFRAMETYPE_INITIALIZE = 0,   // 8 bytes: byte 0 = 2, the rest 0
    LVADFRAMETYPE_AUDIOFORMAT = 1,  // 8 bytes: uint32 rate, uint8 channels, 3 zero bytes
    LVADFRAMETYPE_AUDIODATA = 2,    // interleaved signed 16-bit samples (3528 bytes from the driver)
    LVADFRAMETYPE_VOLUMECHANGE = 3, // 4 bytes: the output volume 0..65535
    LVADFRAMETYPE_MUTECHANGE = 4,   // 1 byte: non-zero is muted
    LVADFRAMETYPE_DATAPATH = 5,     // 16 bytes: LVADDATAPATH, when the counts change (at most once a second)
    LVADFRAMETYPE_AUDIOTIME = 6,    // 8 bytes: uint64, the next audio frame's time (below)
};

#pragma pack(push, 1)
struct LVADFRAMEHEADER {
    uint16_t uType;
    uint16_t uSequence;    // audio frames: the low 16 bits of the packet counter; else 0
    uint32_t uFrameLength; // payload bytes after the header
};
struct LVADAUDIOFORMAT {
    uint32_t uSampleRate;
    uint8_t uChannels;
    uint8_t uReserved[3];
};
// What happened between the system's mix and the socket since the driver was loaded (each count
// wraps at 2^32).
struct LVADDATAPATH {
    uint32_t uLateTicks;     // ticks that found the system's data late and waited for it
    uint32_t uSilenceFrames; // frames of silence sent because the system delivered nothing for too long
    uint32_t uDroppedFrames; // frames dropped because the backlog outgrew the driver's buffer
    uint32_t uFailedSends;   // audio frames lost to failed sends (each closes the connection)
};
#pragma pack(pop)
static_assert(sizeof(LVADFRAMEHEADER) == 8 && sizeof(LVADAUDIOFORMAT) == 8 && sizeof(LVADDATAPATH) == 16,
              "wire layouts");

// The payload lengths the reader requires of the fixed-size frames.
#define LVADFRAME_INITIALIZE_LENGTH 8
#define LVADFRAME_AUDIOFORMAT_LENGTH 8
#define LVADFRAME_VOLUMECHANGE_LENGTH 4
#define LVADFRAME_MUTECHANGE_LENGTH 1
#define LVADFRAME_DATAPATH_LENGTH 16
// Sent right before an audio frame: when its first sample was played into the device, in
// nanoseconds of the system's monotonic clock (the same in every process). What is missing
// between two audio frames, also across a new driver's connection, is told by their times rather
// than guessed from when they came.
#define LVADFRAME_AUDIOTIME_LENGTH 8

// What the driver sends: 882 stereo frames of 16 bits (20 ms at 44,100 Hz) per audio frame.
#define LVAD_SAMPLERATE 44100
#define LVAD_CHANNELS 2
#define LVAD_FRAMES_PER_PACKET 882
#define LVAD_AUDIODATA_LENGTH (LVAD_FRAMES_PER_PACKET * LVAD_CHANNELS * 2)

// The device's name as the system lists it; the application finds the device by it.
#define LVAD_DEVICE_NAME "Kelvaro Recorder"

// The application's socket: ".spipe." and this name in the user's caches folder.
#define LVAD_PIPE_NAME "HalvexKelvaroOut"
// The control variable through which the application publishes the socket's path (at most 255
// characters).
#define LVAD_PIPE_PATH_VARIABLE "debug.halvex_kelvaro_pipe_path_out"
#define LVAD_PIPE_PATH_MAX 256
