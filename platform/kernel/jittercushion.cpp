#include "platform/kernel/jittercushion.h"

#include <algorithm>

namespace kern {

void JitterCushion::Configure(uint32_t channelCount, uint32_t blockFrames)
{
    channels = channelCount;
    block = blockFrames;
    ring.assign(size_t(kRingFrames) * channels, 0.0f);
    written.store(0);
    read.store(0);
}

void JitterCushion::SetPieceBlocks(uint32_t blocks)
{
    blocks = std::clamp<uint32_t>(blocks, 1, kMaxPieceBlocks);
    depth.store(kCushionBlocks + blocks - 1, std::memory_order_relaxed);
}

// The slots are reached through atomic references: when the server drops the oldest frames while
// the tick copies them, the tick's copy may meet the server's writes; it then sees that the
// oldest frame moved and copies again.
void JitterCushion::Feed(const float* frames, uint32_t count)
{
    if (ring.empty() || count == 0)
        return;
    // A server that stood still (stopped, starved) renders the whole stretch when it goes on and
    // hands it over at once, most of it the silence it played meanwhile, which the tick has
    // already sent in its place. While the ring has no room, silence coming in is left out
    // rather than the oldest frames, which may be the sound played before it.
    if (written.load(std::memory_order_relaxed) + count - read.load(std::memory_order_acquire) > kRingFrames &&
        std::all_of(frames, frames + size_t(count) * channels, [](float v) { return v == 0.0f; }))
        return;
    uint64_t lost = 0;
    if (count > kRingFrames) {
        lost = count - kRingFrames;
        frames += size_t(lost) * channels;
        count = uint32_t(kRingFrames);
    }
    const uint64_t w = written.load(std::memory_order_relaxed);
    uint64_t r = read.load(std::memory_order_acquire);
    while (w + count - r > kRingFrames) {
        // Room first, then the writes: a copy of the frames given up always sees the move.
        const uint64_t oldest = w + count - kRingFrames;
        if (read.compare_exchange_weak(r, oldest, std::memory_order_acq_rel, std::memory_order_acquire)) {
            lost += oldest - r;
            break;
        }
    }
    const size_t samples = size_t(count) * channels;
    size_t at = size_t(w % kRingFrames) * channels;
    const size_t end = ring.size();
    for (size_t i = 0; i < samples; i++) {
        std::atomic_ref<float>(ring[at]).store(frames[i], std::memory_order_relaxed);
        if (++at == end)
            at = 0;
    }
    written.store(w + count, std::memory_order_release);
    if (lost && taking.load(std::memory_order_relaxed))
        countDropped.fetch_add(lost, std::memory_order_relaxed);
}

void JitterCushion::Stamp(uint64_t playedNs, uint32_t rate)
{
    // A sequence around the stamp's three parts. Each part is stored with release (no fences,
    // which the thread sanitizer cannot follow): a reader that sees one new part also sees the
    // odd sequence stored before it, and reads again.
    const uint32_t seq = stampSequence.load(std::memory_order_relaxed);
    stampSequence.store(seq + 1, std::memory_order_relaxed);
    stampFrame.store(written.load(std::memory_order_relaxed), std::memory_order_release);
    stampNs.store(playedNs, std::memory_order_release);
    stampRate.store(rate, std::memory_order_release);
    stampSequence.store(seq + 2, std::memory_order_release);
}

uint64_t JitterCushion::NextBlockPlayedNs() const
{
    uint64_t frame, ns;
    uint32_t rate, seq;
    do {
        seq = stampSequence.load(std::memory_order_acquire);
        frame = stampFrame.load(std::memory_order_acquire);
        ns = stampNs.load(std::memory_order_acquire);
        rate = stampRate.load(std::memory_order_acquire);
    } while ((seq & 1) || seq != stampSequence.load(std::memory_order_relaxed));
    if (ns == 0 || rate == 0)
        return 0;
    // Blocks owed for silence stood before the next frame.
    const int64_t next = int64_t(read.load(std::memory_order_acquire)) - int64_t(owedQuiet) * int64_t(block);
    const int64_t at = int64_t(ns) + (next - int64_t(frame)) * 1000000000 / int64_t(rate);
    return at > 0 ? uint64_t(at) : 1;
}

uint64_t JitterCushion::Read(float* out, uint64_t count)
{
    for (;;) {
        uint64_t r = read.load(std::memory_order_acquire);
        const uint64_t w = written.load(std::memory_order_acquire);
        const uint64_t n = std::min(count, w - r);
        const size_t samples = size_t(n) * channels;
        size_t at = size_t(r % kRingFrames) * channels;
        const size_t end = ring.size();
        for (size_t i = 0; i < samples; i++) {
            out[i] = std::atomic_ref<float>(ring[at]).load(std::memory_order_relaxed);
            if (++at == end)
                at = 0;
        }
        if (read.compare_exchange_strong(r, r + n, std::memory_order_acq_rel, std::memory_order_acquire))
            return n;
    }
}

uint64_t JitterCushion::Waiting() const
{
    const uint64_t r = read.load(std::memory_order_acquire);
    const uint64_t w = written.load(std::memory_order_acquire);
    return w > r ? w - r : 0;
}

void JitterCushion::Start()
{
    uint64_t r = read.load(std::memory_order_acquire);
    for (;;) {
        const uint64_t w = written.load(std::memory_order_acquire);
        const uint64_t keep = uint64_t(kPrerollBlocks) * block;
        if (w - r <= keep ||
            read.compare_exchange_weak(r, w - keep, std::memory_order_acq_rel, std::memory_order_acquire)) {
            r = read.load(std::memory_order_acquire);
            break;
        }
    }
    primed = false;
    primingTicks = 0;
    lateTicks = 0;
    quietTicks = 0;
    heldQuiet = 0;
    owedQuiet = 0;
    draining = false;
    taking.store(true, std::memory_order_relaxed);
}

void JitterCushion::Drain(bool on)
{
    draining = on;
    if (on)
        heldQuiet = 0;
}

bool JitterCushion::Quiet(uint64_t frame, uint64_t count) const
{
    for (uint64_t f = frame; f < frame + count; f++) {
        const size_t at = size_t(f % kRingFrames) * channels;
        for (uint32_t c = 0; c < channels; c++)
            if (std::atomic_ref<float>(const_cast<float&>(ring[at + c])).load(std::memory_order_relaxed) != 0.0f)
                return false;
    }
    return true;
}

bool JitterCushion::SkipQuiet()
{
    // Whole blocks: a sound that starts at a zero crossing keeps its first frame.
    uint64_t r = read.load(std::memory_order_acquire);
    const uint64_t w = written.load(std::memory_order_acquire);
    uint64_t first = r;
    while (w - first >= block && Quiet(first, block))
        first += block;
    if (first != r && !read.compare_exchange_strong(r, first, std::memory_order_acq_rel, std::memory_order_acquire))
        return false;
    return w - first >= block;
}

void JitterCushion::Stop()
{
    taking.store(false, std::memory_order_relaxed);
}

uint32_t JitterCushion::Due()
{
    if (ring.empty() || block == 0)
        return 0;
    if (quietTicks < kQuietStartTicks) {
        // Before the first sound: the silence a starting stream plays while it fills up.
        if (!SkipQuiet()) {
            quietTicks++;
            return 0;
        }
        quietTicks = kQuietStartTicks;
    }
    const uint64_t blocks = Waiting() / block;
    const uint32_t cushionBlocks = Depth();
    if (!primed) {
        // Filling the cushion; a server that never gets that far ahead is not waited for long.
        if (blocks < cushionBlocks && ++primingTicks <= kMaxLateTicks)
            return 0;
        primed = true;
    }
    if (blocks == 0) {
        countLate.fetch_add(1, std::memory_order_relaxed);
        // Late data is waited for; a server silent for longer gets silence sent in its place.
        return ++lateTicks > kMaxLateTicks ? 1 : 0;
    }
    lateTicks = 0;
    // Everything beyond the cushion goes, a few blocks a tick.
    const uint64_t due = std::min<uint64_t>(blocks >= cushionBlocks ? blocks - (cushionBlocks - 1) : 1,
                                            kMaxBlocksPerTick);
    if (!draining)
        return uint32_t(due);
    // After the clients stopped, silent blocks wait for a sound after them; without one they are
    // the server's silence and never go. Blocks owed before a sound go first, a few a tick.
    if (owedQuiet > 0)
        return uint32_t(std::min<uint64_t>(owedQuiet + due, kMaxBlocksPerTick));
    uint64_t r = read.load(std::memory_order_acquire);
    uint32_t sound = 0;
    for (uint64_t b = 0; b < due; b++)
        if (!Quiet(r + b * block, block))
            sound = uint32_t(b + 1);
    if (sound == 0) {
        // Known to be silence: only their number is kept.
        if (read.compare_exchange_strong(r, r + due * block, std::memory_order_acq_rel, std::memory_order_acquire))
            heldQuiet += uint32_t(due);
        return 0;
    }
    owedQuiet = heldQuiet;
    heldQuiet = 0;
    return uint32_t(std::min<uint64_t>(owedQuiet + sound, kMaxBlocksPerTick));
}

void JitterCushion::Take(float* out)
{
    if (owedQuiet > 0) {
        owedQuiet--;
        std::fill(out, out + size_t(block) * channels, 0.0f);
        return;
    }
    const uint64_t got = Read(out, block);
    if (got < block) {
        std::fill(out + size_t(got) * channels, out + size_t(block) * channels, 0.0f);
        countSilence.fetch_add(block - got, std::memory_order_relaxed);
    }
}

JitterCushion::Counts JitterCushion::GetCounts() const
{
    Counts c;
    c.lateTicks = countLate.load(std::memory_order_relaxed);
    c.silenceFrames = countSilence.load(std::memory_order_relaxed);
    c.droppedFrames = countDropped.load(std::memory_order_relaxed);
    return c;
}

} // namespace kern
