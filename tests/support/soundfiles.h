#pragma once
// Audio-file helpers of the reader tests: whole reads of a source, the bytes of hand-made files.

#include <cstdint>
#include <string>
#include <vector>

#include "kitbase/snd/lsoundsource.h"

// frames x channels samples read from the source's position on, in calls of at most block frames.
std::vector<sample_t> ReadSourceFrames(LSoundSource& source, sampleposition_t frames, samplecount_t block = 5000);

// Little- and big-endian fields for building file images.
std::string Le16(uint16_t v);
std::string Le32(uint32_t v);
std::string Be16(uint16_t v);
std::string Be32(uint32_t v);
// A chunk: four-character id, 32-bit size (little- or big-endian), body; size defaults to the
// body's.
std::string ChunkLe(const char* id, const std::string& body, int64_t size = -1);
std::string ChunkBe(const char* id, const std::string& body, int64_t size = -1);
