#pragma once
// A small writer of DCT dictation files for the reader's tests: the fixed start, the key check,
// the creation time, the eleven short strings, the priority, the notes, the attachments and the
// audio blocks, enciphered with the program's Blowfish when a key is given. Fields a test wants
// wrong are set wrong here.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct DctFile {
    uint16_t version = 3;
    bool cancelNotice = false;
    // Enciphered under this key when not empty (version 2 on); flag bit 1 may also be set alone.
    std::string key;
    bool encryptedFlag = false;
    // The key check byte; by default the key's bytes summed modulo 256.
    int keyCheck = -1;
    uint32_t creatorId = 111;
    uint32_t fileId = 222;
    uint32_t created = 1700000000;
    // The dictation name, the creator's name, e-mail address, company, fixed and mobile phone
    // and fax numbers, and four address lines.
    std::vector<std::string> strings = std::vector<std::string>(11);
    uint8_t priority = 50;
    std::string notes;
    // Whether flag bit 2 is set (with the count and the attachments).
    bool hasAttachments = false;
    std::vector<std::pair<std::string, std::string>> attachments;
    // Each a WAV file. Version 0 holds one, without count or size.
    std::vector<std::string> audio;
    // Added to the true length in the stored file length.
    int lengthError = 0;
};

// The file's bytes.
std::string DctBytes(const DctFile& file);
// A WAV file (16-bit PCM) of a tone at the rate and channels, frames long.
std::string DctWave(int rate, int channels, size_t frames, double hz = 440);

// The self test's folder "<root>/kitbase/snd/dct" with its five files, the enciphered one under
// the key.
void WriteDctSelfTestFiles(const std::string& root, const std::string& key);
