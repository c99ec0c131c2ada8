#pragma once
// The byte level of the MP3 decoder: one MP3 stream's file and where its audio lies (after any
// ID3v2 tags at the start, before an ID3v1 tag at the end).
//
// Every read and seek of the decoder goes through this object and moves one shared position;
// the header search always starts where the previous operation left it. Reads are served from a
// read-ahead buffer (the header search slides over junk one byte at a time, and the analysis
// hops from header to header), so that opening a file costs a handful of system reads. Bytes are
// read at the position's offset (pread), never past what the file held when they were read: a
// file that grows is seen growing.

#include <cstddef>
#include <cstdint>

#include "kitbase/unix/lfileref.h"

typedef uint64_t mp3fileposition_t;
typedef uint64_t mp3fileoffset_t;

// An ID3v2 tag begins with "ID3", its major version and six bytes: revision, flags and the size
// of the tag's body in four 7-bit bytes. Their tests are all that is read of a tag; the footer
// flag is not honoured.
bool LMP3ID3v2Valid(const uint8_t* sixBytes);
uint32_t LMP3ID3v2Size(const uint8_t* sixBytes);

class LMP3ReadFile {
public:
    // Opens the file read-only at byte 0 and runs Init. A file that cannot be opened leaves the
    // descriptor at -1: Init does nothing and every read fails.
    explicit LMP3ReadFile(const char* path);
    // Takes the descriptor over (the file is left without one). The current position P is the
    // start of the stream (a WAV file's data), which holds at most streamBytes bytes (the data
    // chunk's size); Init looks for ID3v2 tags there, and the object is left at P.
    explicit LMP3ReadFile(LReadFile& file, uint64_t streamBytes = UINT64_MAX);
    ~LMP3ReadFile();
    LMP3ReadFile(const LMP3ReadFile&) = delete;
    LMP3ReadFile& operator=(const LMP3ReadFile&) = delete;

    // Finds the tags: sets uFileSize, AudioStart (the length of the leading ID3v2 tags) and
    // AudioEnd, then goes to byte 0. No byte at or past AudioEnd is read afterwards.
    void Init();

    bool IsValid() const { return hFile != -1; }
    // Up to size bytes from the position on; fewer at the end of the file or on an error.
    size_t Read(void* into, size_t size);
    bool ReadByte(uint8_t& byte)
    {
        if (uPosition >= uBufferStart && uPosition - uBufferStart < uBufferLength) {
            byte = Buffer[uPosition++ - uBufferStart];
            return true;
        }
        return Read(&byte, 1) == 1;
    }
    // Moves the position; nothing is read. False only for a position no file can have.
    bool Seek(mp3fileposition_t position);
    bool SeekOffset(int64_t offset);
    mp3fileposition_t Tell() const { return uPosition; }

    // AudioEnd - AudioStart; 0 (with an assertion) when the start lies behind the end.
    mp3fileoffset_t GetAudioLengthBytes() const;

    // System reads made so far.
    uint64_t GetSystemReads() const { return uSystemReads; }

    int hFile = -1;
    mp3fileposition_t uFileSize = 0;
    // First audio byte: the leading tags' length after Init, then the source's first audio frame.
    mp3fileposition_t AudioStart = 0;
    // The end of the stream's bytes (the file's, or a WAV data chunk's), less the tags that end
    // it: ID3v1, APEv2 and Lyrics3, in any order.
    mp3fileposition_t AudioEnd = 0;
    // Where a LAME tag is expected; set by the source.
    mp3fileposition_t uLameHeaderStart = 0;

private:
    // The tag that ends the bytes before end, when one does: its length; 0 when none.
    uint64_t TrailingTagLength(mp3fileposition_t end, mp3fileposition_t start);
    // Reads the buffer anew from the position on; false when nothing came.
    bool Fill();
    size_t ReadAt(void* into, size_t size, mp3fileposition_t offset);

    // 16 KB: a few dozen frame headers of a typical stream, or a quarter of the junk the header
    // search passes over, per system read.
    static constexpr size_t kBufferBytes = 16384;
    mp3fileposition_t uPosition = 0;
    mp3fileposition_t uBufferStart = 0;
    size_t uBufferLength = 0;
    uint64_t uSystemReads = 0;
    // Where the stream's bytes end for Init (the file's or the data chunk's end), and where
    // reads end once Init has found the tags.
    mp3fileposition_t uStreamEnd = UINT64_MAX;
    mp3fileposition_t uReadLimit = UINT64_MAX;
    uint8_t Buffer[kBufferBytes];
};
