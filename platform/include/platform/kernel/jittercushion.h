#pragma once
// Between the sound server's clock and the device's 20 ms tick: the frames the server mixed wait
// here until a tick takes them, one block (the tick's size) at a time.
//
// The server delivers in pieces of its own timing; under load a piece comes late, then several
// at once. The cushion lets the tick start a couple of blocks behind the server's data, so a late
// piece is only waited for: a tick finding no whole block sends nothing, and the next ones catch
// up by sending more than one block. Nothing is replaced by silence unless the server has
// delivered nothing for longer than a wait the application tolerates (then one silent block per
// tick keeps the stream alive); nothing is dropped unless the backlog outgrows the ring (the
// tick could not keep up for several seconds). Waits, silence and drops are counted.
//
// One thread feeds (the server's), one takes (the tick's); neither blocks or allocates. A full
// ring drops its oldest frames, also while the tick is not taking, so what the tick finds when it
// starts is the newest.

#include <atomic>
#include <cstdint>
#include <vector>

namespace kern {

class JitterCushion {
public:
    // Blocks the tick stays behind the server's data once it has started, for a server that
    // delivers a block or less at a time. One delivering larger pieces (SetPieceBlocks) gets the
    // blocks of a piece beyond the first on top, so the data of one piece lasts until the next.
    static constexpr uint32_t kCushionBlocks = 2;
    // The largest piece the cushion grows for.
    static constexpr uint32_t kMaxPieceBlocks = 4;
    // Ticks in a row without data before silence is sent (200 ms: well within the application's
    // 440 ms before it takes a quiet stream for a stopped one).
    static constexpr uint32_t kMaxLateTicks = 10;
    // Blocks one tick may send while catching up.
    static constexpr uint32_t kMaxBlocksPerTick = 5;
    // What waited before the start is kept, up to this many blocks (half a second): the first
    // sound of a program can reach the server before its stream is counted as playing, by as much
    // as the system side's idle wait and the count's answer, which a busy server or one that has
    // just come back (a program moved back into the device, the sink taken over by a new driver)
    // gives late. The silence before it is left out (see Start).
    static constexpr uint32_t kPrerollBlocks = 25;
    // The ring, in frames (about 5.9 s at 44,100 Hz): a server that stood still for a while (a
    // stalled machine, a stopped server) hands over seconds of the mix at once when it goes on,
    // and the tick sends that catch-up whole rather than dropping it.
    static constexpr uint64_t kRingFrames = 262144;
    // Ticks after a start during which silence before the first sound is left out (a starting
    // stream plays silence while it fills its buffer).
    static constexpr uint32_t kQuietStartTicks = 25;

    struct Counts {
        uint64_t lateTicks = 0;     // ticks that found no whole block and waited
        uint64_t silenceFrames = 0; // frames of silence sent after waiting too long
        uint64_t droppedFrames = 0; // frames dropped because the backlog outgrew the ring
    };

    // Sizes the ring for the channel count and the tick's block (not on the audio threads).
    void Configure(uint32_t channels, uint32_t blockFrames);
    bool Configured() const { return !ring.empty(); }
    // The server delivers about this many blocks at a time (1 to kMaxPieceBlocks; any thread).
    void SetPieceBlocks(uint32_t blocks);
    // Blocks the tick stays behind once started.
    uint32_t Depth() const { return depth.load(std::memory_order_relaxed); }

    // The server's thread: interleaved frames.
    void Feed(const float* frames, uint32_t count);
    // The server's thread, before a Feed: the system's monotonic clock (ns) at which its first
    // frame was played into the device, and the frames' rate. Later frames are placed by it.
    void Stamp(uint64_t playedNs, uint32_t rate);
    // The tick's thread, before a Take: when the block it gives was played into the device (the
    // block owed for silence that came before the next frame, or the next frame itself, placed
    // by the last stamp; 0 while nothing was stamped).
    uint64_t NextBlockPlayedNs() const;

    // The tick's thread. Start keeps the newest preroll and waits for the cushion again; Stop
    // ends the taking (what comes meanwhile waits, the oldest giving way when the ring is full).
    // The server's silence is no part of what is played: before the first sound (for up to
    // kQuietStartTicks) it is left out, and during a drain (Drain: the clients have stopped)
    // silent blocks go only when a sound follows them.
    void Start();
    void Stop();
    void Drain(bool on);
    // Blocks to send at this tick (0 to kMaxBlocksPerTick).
    uint32_t Due();
    // The next block into out: the server's frames, silence for what it owes (a block Due gave
    // for want of data).
    void Take(float* out);
    // Whole frames waiting.
    uint64_t Waiting() const;

    Counts GetCounts() const;

private:
    // Copies up to count frames from the oldest on into out; returns how many.
    uint64_t Read(float* out, uint64_t count);
    // Whether the count frames from frame on are all zero.
    bool Quiet(uint64_t frame, uint64_t count) const;
    // Leaves out the silent blocks at the front; true when a block with sound is next.
    bool SkipQuiet();

    std::vector<float> ring;
    uint32_t channels = 0;
    uint32_t block = 0;
    std::atomic<uint64_t> written{0};
    std::atomic<uint64_t> read{0};
    // Set while the tick takes: only then is a drop a loss.
    std::atomic<bool> taking{false};
    std::atomic<uint32_t> depth{kCushionBlocks};
    // The last stamp: the frame it placed, its time and the rate, written under a sequence
    // number (odd while written) so the tick reads the three together.
    std::atomic<uint32_t> stampSequence{0};
    std::atomic<uint64_t> stampFrame{0};
    std::atomic<uint64_t> stampNs{0};
    std::atomic<uint32_t> stampRate{0};

    // The tick's own state.
    bool primed = false;
    uint32_t primingTicks = 0;
    uint32_t lateTicks = 0;
    uint32_t quietTicks = 0;
    bool draining = false;
    // Silent blocks of a drain held back, and those Take still owes before the next sound.
    uint32_t heldQuiet = 0;
    uint32_t owedQuiet = 0;

    std::atomic<uint64_t> countLate{0};
    std::atomic<uint64_t> countSilence{0};
    std::atomic<uint64_t> countDropped{0};
};

} // namespace kern
