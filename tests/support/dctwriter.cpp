/*
 * Builds dictation files in memory and writes a small set of them to disk. DctBytes appends the
 * fields to a body in file order and puts the version and the total length in front at the end,
 * when the size is known. It uses Short for texts with a count byte and Cipher for the parts
 * stored enciphered. DctWave supplies WAV bytes for the audio blocks, and WriteDctSelfTestFiles
 * joins all of this into one cancel notice and four dictations.
 */
#include "support/dctwriter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>

#include "kitbase/gen/lblowfish.h"
#include "support/audiofiles.h"
#include "support/childprocess.h"
#include "support/scratchfiles.h"

namespace {

// The count byte comes first, so an empty text still takes one zero byte.
std::string Short(const std::string& text) { return std::string(1, (char)text.size()) + text.substr(0, 255); }

// The bytes of an enciphered field: whole 8-byte blocks, zero-padded, enciphered.
std::string Cipher(const std::string& key, std::string bytes)
{
    // Rounds up to a multiple of 8: 13 bytes become 16, 16 stay 16, and an empty field stays
    // empty.
    bytes.resize((bytes.size() + 7) / 8 * 8, '\0');
    LBlowFish bf;
    bf.SetKey(key.c_str());
    bf.Encode(bytes.data(), bytes.size());
    return bytes;
}

} // namespace

std::string DctBytes(const DctFile& f)
{
    // Versions 0 and 1 stay plain even when a key is given.
    const bool enciphered = !f.key.empty() && f.version >= 2;
    uint32_t flags = (f.cancelNotice ? 1u : 0u) | (enciphered || f.encryptedFlag ? 2u : 0u) | (f.hasAttachments ? 4u : 0u);
    std::string body = Le32(flags) + Le32(f.creatorId) + Le32(f.fileId);
    // A cancel notice ends after the three 32-bit fields, so its whole length is 2 + 4 + 12 = 18.
    if (!f.cancelNotice) {
        if (enciphered) {
            int sum = 0;
            // Bytes are added unsigned, so characters above 127 do not subtract. The key "abc"
            // gives 97 + 98 + 99 = 294, stored as 38.
            for (char c : f.key)
                sum += (uint8_t)c;
            body += (char)(f.keyCheck >= 0 ? f.keyCheck : sum % 256);
        } else if (f.encryptedFlag && f.version >= 2) {
            // With the flag alone the check byte is still present, so the fields after it keep
            // their places; the contents stay plain.
            body += (char)(f.keyCheck >= 0 ? f.keyCheck : 0);
        }
        body += Le32(f.created);
        // Exactly eleven strings go out: a shorter list is filled with empty ones, a longer one is
        // cut.
        for (size_t i = 0; i < 11; i++)
            body += Short(i < f.strings.size() ? f.strings[i] : "");
        body += (char)f.priority;
        // The stored size is that of the plain text, not of the padded blocks. The self test's 65
        // bytes of notes are stored as 65, followed by 72 enciphered bytes.
        body += Le32((uint32_t)f.notes.size()) + (enciphered ? Cipher(f.key, f.notes) : f.notes);
        if (f.hasAttachments) {
            body += (char)f.attachments.size();
            // Attachment names stay plain; only the contents are enciphered.
            for (const auto& a : f.attachments)
                body += Short(a.first) + Le32((uint32_t)a.second.size()) + (enciphered ? Cipher(f.key, a.second) : a.second);
        }
        if (f.version == 0) {
            body += f.audio.empty() ? std::string() : f.audio[0];
        } else {
            body += (char)f.audio.size();
            for (const std::string& block : f.audio)
                body += Le32((uint32_t)block.size()) + (enciphered ? Cipher(f.key, block) : block);
        }
    }
    const uint32_t length = (uint32_t)(2 + 4 + body.size());
    // The sum is made in 64 bits so that a negative error can be applied to the unsigned length.
    return Le16(f.version) + Le32((uint32_t)((int64_t)length + f.lengthError)) + body;
}

std::string DctWave(int rate, int channels, size_t frames, double hz)
{
    PcmAudio a;
    a.rate = rate;
    a.channels = channels;
    // Channel c sounds at (c + 1) times hz, so 440 gives 440 and 880 Hz and swapped channels can
    // be told apart.
    for (size_t i = 0; i < frames; i++)
        for (int c = 0; c < channels; c++)
            a.samples.push_back((short)std::lround(12000 * std::sin(2 * M_PI * hz * (c + 1) * (double)i / rate)));
    const std::string path = ScratchPath("dct-block-" + std::to_string(rate) + "-" + std::to_string(channels) + ".wav");
    EXPECT_TRUE(WritePcmWav(path, a));
    std::string bytes = ReadWholeFile(path);
    unlink(path.c_str());
    return bytes;
}

void WriteDctSelfTestFiles(const std::string& root, const std::string& key)
{
    const std::string folder = root + "/kitbase/snd/dct";
    ASSERT_EQ(RunProgram({"mkdir", "-p", folder}).ExitCode(), 0);
    DctFile cancel;
    cancel.cancelNotice = true;
    WriteWholeFile(folder + "/dcan.dct", DctBytes(cancel));

    const struct {
        const char* name;
        uint16_t version;
        bool enciphered;
        int attachments;
    } files[] = {
        {"v0-e0-c2-a0", 0, false, 0},
        {"v1-e0-c2-a0", 1, false, 0},
        {"v2-e1-c2-a0", 2, true, 0},
        {"v3-e0-c2-a3", 3, false, 3},
    };
    for (const auto& d : files) {
        DctFile f;
        f.version = d.version;
        if (d.enciphered)
            f.key = key;
        f.strings = {d.name,      "Dictation Tester", "tester@example.com", "Example Transcriptions",
                     "1111 1111", "2222 2222",        "3333 3333",          "Address 1",
                     "Address 2", "Address 3",        "Address 4"};
        f.notes = "First line of notes.\r\nSecond line of notes.\r\nThird line of notes.";
        f.hasAttachments = d.attachments > 0;
        // Attachment k holds k * 100 copies of its own digit, so both size and content show which
        // one was read.
        for (int k = 1; k <= d.attachments; k++)
            f.attachments.push_back({"Attachment " + std::to_string(k) + ".txt", std::string((size_t)k * 100, (char)('0' + k))});
        if (d.version == 0)
            f.audio = {DctWave(8000, 2, 12000)};
        else
            f.audio = {DctWave(8000, 1, 12000), DctWave(8000, 1, 12000, 660)};
        WriteWholeFile(folder + "/" + d.name + ".dct", DctBytes(f));
    }
}
