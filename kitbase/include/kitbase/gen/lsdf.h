#pragma once
// SDF, the library's chunk file: a 12-byte header naming the content's format, a tree of typed
// chunks addressed by 16-bit ids within their container, and a 4-byte footer. All numbers are
// little-endian, with no padding:
//
//   "lsdf" | u16 SDF version (1) | u32 format id | u16 format version | root chunk | "lsdf"
//   chunk = u16 id | u16 type | u64 data size | data
//
// A reader skips what it does not know; a writer can carry the chunks an older read did not
// understand (LSDFUnknownChunk) back into the new file at the places they were read from.
//
// The writer writes each chunk header with size 0 and patches the size when the chunk ends, so
// chunks of any size are written in one pass. The reader never trusts a size field further than
// the container (and the file) that holds it.
//
// Stream types: the writer's needs IsOpen, Write (whole or not at all), Tell64 and Seek64; the
// reader's needs IsOpen, Read, Tell64 (logical position), SeekOffset64, EmptyBuffer and
// GetFileSizeBytes64 (LOutputStreamFile and LInputStreamFile).

#include <cstdint>
#include <cstring>

#include "kitbase/gen/larray.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/llist.h"

enum : uint16_t {
    LSDF_CHUNKTYPE_CONTAINER = 0,
    LSDF_CHUNKTYPE_BOOL = 1,
    LSDF_CHUNKTYPE_SINT32 = 2,
    LSDF_CHUNKTYPE_SINT64 = 3,
    LSDF_CHUNKTYPE_FLOAT32 = 4,
    LSDF_CHUNKTYPE_STRING = 6,
};

#define LSDF_SPECVERSION 1
#define LSDF_HEADERSIZE 12
#define LSDF_CHUNKHEADERSIZE 12
// The buffer a STRING chunk is read into.
#define LSDF_STRINGBUFFER 1560

namespace lsdf {

inline void Put16(uint8_t* b, uint16_t v)
{
    b[0] = (uint8_t)v;
    b[1] = (uint8_t)(v >> 8);
}
inline void Put32(uint8_t* b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[i] = (uint8_t)(v >> (8 * i));
}
inline void Put64(uint8_t* b, uint64_t v)
{
    for (int i = 0; i < 8; i++)
        b[i] = (uint8_t)(v >> (8 * i));
}
inline uint16_t Get16(const uint8_t* b) { return (uint16_t)(b[0] | (b[1] << 8)); }
inline uint32_t Get32(const uint8_t* b) { return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24; }
inline uint64_t Get64(const uint8_t* b) { return (uint64_t)Get32(b) | (uint64_t)Get32(b + 4) << 32; }

// "Failed for chunk ID %u" under the given function's name.
inline void FailedForChunk(const char* function, unsigned id)
{
    LDebug::LogPrettyFunctionF(function, true, "Failed for chunk ID %u", id);
}

} // namespace lsdf

// A chunk carried from a read into a later write: its header, its data and where it stood.
class LSDFUnknownChunk : public LListable {
public:
    uint16_t uChunkID = 0;
    uint16_t uChunkType = 0;
    uint64_t uDataSize = 0;
    int iReadIndex = -1;
    LSizedArray<uint8_t> data;

    LSDFUnknownChunk() = default;
    LSDFUnknownChunk(const LSDFUnknownChunk& other) : LListable() { *this = other; }
    LSDFUnknownChunk& operator=(const LSDFUnknownChunk& other)
    {
        if (this == &other)
            return *this;
        uChunkID = other.uChunkID;
        uChunkType = other.uChunkType;
        uDataSize = other.uDataSize;
        iReadIndex = other.iReadIndex;
        LASSERT(other.data.Size <= LMEMORY_STANDARDNEW_MAXBYTES, "LSDFUnknownChunk data above 1,000,000 bytes");
        data.SetArrayCapacityLarge(other.data.Size);
        if (data.IsValid()) {
            data.Size = other.data.Size;
            if (other.data.Size)
                memcpy(data.p, other.data.p, other.data.Size);
        }
        return *this;
    }
};

// One open or current chunk.
template <class T>
class LSDFChunkInfo : public LListable {
public:
    uint16_t uChunkID = 0;
    uint16_t uChunkType = 0;
    uint64_t uDataPos = 0;
    uint64_t uDataSize = 0;
    int iReadIndex = -1;
    // The next carried chunk of this container still to be written (null when none).
    const LSDFUnknownChunk* pNextCarried = nullptr;
    bool bCarriedTested = false;
};

// ---- Writer

template <class T>
class LSDFWriter {
public:
    LSDFWriter() = default;
    ~LSDFWriter()
    {
        if (bValid)
            LDebug::Log("Writer should not be valid on destruction - did you forget to call Close() ?", true);
    }
    LSDFWriter(const LSDFWriter&) = delete;
    LSDFWriter& operator=(const LSDFWriter&) = delete;

    bool IsValid() const { return bValid; }
    uint16_t GetFormatVersion() const { return uFormatVersion; }
    T* GetStream() const { return pStream; }

    bool Open(T& stream, uint32_t formatID, uint16_t formatVersion) { return Open(stream, formatID, formatVersion, nullptr); }

    bool Open(T& stream, uint32_t formatID, uint16_t formatVersion, const LList<LSDFUnknownChunk>* carried)
    {
        LDebug::Log("LSDFWriter::Open", false);
        pStream = &stream;
        bValid = true;
        uFormatVersion = formatVersion;
        stackChunkInfo.Clear();
        if (!stream.IsOpen())
            return Fail("LSDFWriter::Open  Invalid stream");
        uint8_t header[LSDF_HEADERSIZE];
        memcpy(header, "lsdf", 4);
        lsdf::Put16(header + 4, LSDF_SPECVERSION);
        lsdf::Put32(header + 6, formatID);
        lsdf::Put16(header + 10, formatVersion);
        if (!stream.Write(header, sizeof header))
            return Fail("LSDFWriter::Open  Error writing header");
        if (!StartContainer(0, carried, -1))
            return Fail("LSDFWriter::Open  Error starting root chunk");
        return true;
    }

    bool StartContainer(uint16_t id, const LList<LSDFUnknownChunk>* carried, int readIndex)
    {
        if (!StartChunk(id, LSDF_CHUNKTYPE_CONTAINER, readIndex))
            return false;
        LSDFChunkInfo<T>* info = stackChunkInfo.pHead;
        info->pNextCarried = carried ? carried->pHead : nullptr;
        // The leading carried chunks read at 0, 1, 2, ... come first.
        for (int expected = 0; bValid && info->pNextCarried && info->pNextCarried->iReadIndex == expected; expected++)
            WriteNextCarried(info);
        return bValid;
    }

    bool StartChunk(uint16_t id, uint16_t type, int readIndex)
    {
        if (!bValid)
            return false;
        LSDFChunkInfo<T>* parent = stackChunkInfo.pHead;
        if (type != LSDF_CHUNKTYPE_CONTAINER)
            LASSERT(parent && parent->uChunkType == LSDF_CHUNKTYPE_CONTAINER, "LSDFWriter::StartChunk needs an open container");
        if (readIndex != -1) {
            if (parent) {
                while (bValid && parent->pNextCarried && parent->pNextCarried->iReadIndex < readIndex)
                    WriteNextCarried(parent);
                if (!bValid)
                    return false;
            } else {
                LDebug::Log("LSDFWriter::StartChunk no parent container, but our read index is not invalid!", false);
            }
        }
        uint8_t header[LSDF_CHUNKHEADERSIZE];
        lsdf::Put16(header, id);
        lsdf::Put16(header + 2, type);
        lsdf::Put64(header + 4, 0);
        if (!pStream->Write(header, sizeof header)) {
            lsdf::FailedForChunk(__PRETTY_FUNCTION__, id);
            bValid = false;
            return false;
        }
        LSDFChunkInfo<T>* info = new LSDFChunkInfo<T>;
        info->uChunkID = id;
        info->uChunkType = type;
        info->uDataPos = pStream->Tell64();
        stackChunkInfo.AddTop(info);
        return true;
    }

    bool EndChunk(uint16_t id)
    {
        if (!bValid)
            return false;
        LSDFChunkInfo<T>* info = stackChunkInfo.pHead;
        if (!info) {
            // Nothing is open: a caller's mistake that must not touch the file.
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "EndChunk(%u) with no open chunk", (unsigned)id);
            return false;
        }
        stackChunkInfo.pHead = LList<LSDFChunkInfo<T>>::NextOf(info);
        info->pNext = (void*)LLIST_IS_ATTACHED;
        if (info->uChunkID != id)
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, true, "Mismatched start(%d) and end(%d) calls", (int)info->uChunkID,
                                       (int)id);
        uint64_t end = pStream->Tell64();
        uint8_t size[8];
        lsdf::Put64(size, end - info->uDataPos);
        bool ok = pStream->Seek64(info->uDataPos - 8) && pStream->Write(size, 8) && pStream->Seek64(end);
        if (!ok) {
            lsdf::FailedForChunk(__PRETTY_FUNCTION__, info->uChunkID);
            bValid = false;
        }
        delete info;
        return ok;
    }

    bool EndContainer(uint16_t id)
    {
        if (!bValid)
            return false;
        WriteRemainingCarried();
        return EndChunk(id);
    }

    bool WriteBool(uint16_t id, bool value, int readIndex = -1)
    {
        uint8_t b = value ? 1 : 0;
        return WriteValue(__PRETTY_FUNCTION__, id, LSDF_CHUNKTYPE_BOOL, &b, 1, readIndex);
    }
    bool WriteInt(uint16_t id, int32_t value, int readIndex = -1)
    {
        uint8_t b[4];
        lsdf::Put32(b, (uint32_t)value);
        return WriteValue(__PRETTY_FUNCTION__, id, LSDF_CHUNKTYPE_SINT32, b, 4, readIndex);
    }
    bool WriteInt64(uint16_t id, int64_t value, int readIndex = -1)
    {
        uint8_t b[8];
        lsdf::Put64(b, (uint64_t)value);
        return WriteValue(__PRETTY_FUNCTION__, id, LSDF_CHUNKTYPE_SINT64, b, 8, readIndex);
    }
    bool WriteFloat(uint16_t id, float value, int readIndex = -1)
    {
        uint32_t bits;
        memcpy(&bits, &value, 4);
        uint8_t b[4];
        lsdf::Put32(b, bits);
        return WriteValue(__PRETTY_FUNCTION__, id, LSDF_CHUNKTYPE_FLOAT32, b, 4, readIndex);
    }
    bool WriteString(uint16_t id, const char* text, int readIndex = -1)
    {
        return WriteValue(__PRETTY_FUNCTION__, id, LSDF_CHUNKTYPE_STRING, text, strlen(text) + 1, readIndex);
    }

    bool WriteUnknownChunk(const LSDFUnknownChunk& chunk)
    {
        if (!bValid)
            return false;
        if (chunk.data.Size == 0)
            return true; // an empty carried chunk is dropped
        if (!StartChunk(chunk.uChunkID, chunk.uChunkType, chunk.iReadIndex))
            return false;
        LASSERT(chunk.data.Size <= 0xFFFFFFFFull, "LSDFWriter::WriteData size above 4,294,967,295");
        if (!pStream->Write(chunk.data.p, chunk.data.Size)) {
            LDebug::Log("LSDFWriter::WriteData  Failed", true);
            bValid = false;
            return false;
        }
        return EndChunk(chunk.uChunkID);
    }

    bool Close()
    {
        LDebug::Log("LSDFWriter::Close", false);
        if (!bValid)
            return true;
        WriteRemainingCarried();
        if (!EndChunk(0))
            return Fail("LSDFWriter::Close  Error ending root chunk");
        LASSERT(stackChunkInfo.pHead == nullptr, "stackChunkInfo.IsEmpty()");
        stackChunkInfo.Clear();
        if (!pStream->Write("lsdf", 4))
            return Fail("LSDFWriter::Close  Error writing footer");
        bValid = false;
        return true;
    }

private:
    bool Fail(const char* message)
    {
        LDebug::Log(message, true);
        bValid = false;
        return false;
    }

    bool WriteValue(const char* function, uint16_t id, uint16_t type, const void* bytes, size_t size, int readIndex)
    {
        if (!bValid)
            return false;
        bool ok = StartChunk(id, type, readIndex);
        if (ok && !pStream->Write(bytes, size)) {
            bValid = false;
            ok = false;
        }
        if (ok)
            ok = EndChunk(id);
        if (!ok) {
            lsdf::FailedForChunk(function, id);
            bValid = false;
        }
        return ok;
    }

    void WriteNextCarried(LSDFChunkInfo<T>* container)
    {
        const LSDFUnknownChunk* chunk = container->pNextCarried;
        container->pNextCarried = LList<LSDFUnknownChunk>::NextOf(chunk);
        WriteCarried(*chunk);
    }

    void WriteCarried(const LSDFUnknownChunk& chunk)
    {
        if (chunk.data.Size == 0)
            return;
        if (!StartChunk(chunk.uChunkID, chunk.uChunkType, -1))
            return;
        if (!pStream->Write(chunk.data.p, chunk.data.Size)) {
            LDebug::Log("LSDFWriter::WriteData  Failed", true);
            bValid = false;
            return;
        }
        EndChunk(chunk.uChunkID);
    }

    void WriteRemainingCarried()
    {
        LSDFChunkInfo<T>* info = stackChunkInfo.pHead;
        while (bValid && info && info->pNextCarried)
            WriteNextCarried(info);
    }

    T* pStream = nullptr;
    bool bValid = false;
    uint16_t uFormatVersion = 0;
    LList<LSDFChunkInfo<T>> stackChunkInfo; // innermost first
};

// ---- Reader
//
// What a file holds (a version, sizes, a footer, strings too long) is data from outside: what is
// wrong with it is traced as a plain line and the call fails. Error lines are left to the
// program's own mistakes (a stream that is not open, a container that is not one).

template <class T>
class LSDFReader {
public:
    bool IsValid() const { return bValid; }
    uint16_t GetFormatVersion() const { return uFormatVersion; }
    T* GetStream() const { return pStream; }
    const LSDFChunkInfo<T>& GetRootChunk() const { return root; }

    bool Open(T& stream, uint32_t formatID)
    {
        LDebug::Log("LSDFReader::Open", false);
        pStream = &stream;
        bValid = true;
        if (!stream.IsOpen())
            return Fail("LSDFReader::Open  Invalid stream", true);
        uint8_t header[LSDF_HEADERSIZE];
        if (stream.Read(header, sizeof header) != sizeof header)
            return Fail("LSDFReader::Open  Error reading header", false);
        if (memcmp(header, "lsdf", 4) != 0)
            return Fail("LSDFReader::Open  Invalid magic number", false);
        if (lsdf::Get16(header + 4) != LSDF_SPECVERSION)
            return Fail("LSDFReader::Open  Unrecognised SDF specification version", false);
        if (lsdf::Get32(header + 6) != formatID)
            return Fail("LSDFReader::Open  Incorrect format ID", false);
        uFormatVersion = lsdf::Get16(header + 10);
        // The root ends before the footer, wherever its size field says it ends.
        uint64_t fileSize = stream.GetFileSizeBytes64();
        uContainerLimit = fileSize >= LSDF_HEADERSIZE + LSDF_CHUNKHEADERSIZE + 4 ? fileSize - 4 : 0;
        if (!StartNextChunk(root))
            return Fail("LSDFReader::Open  Error starting root chunk", false);
        if (root.uChunkID != 0 || root.uChunkType != LSDF_CHUNKTYPE_CONTAINER)
            return Fail("LSDFReader::Open  Invalid root chunk", false);
        return true;
    }

    // Reads the chunk header at the stream's position. A size that reaches past the file ends
    // the read: nothing is ever allocated or skipped on the word of a damaged size field.
    bool StartNextChunk(LSDFChunkInfo<T>& info)
    {
        if (!bValid)
            return false;
        uint8_t header[LSDF_CHUNKHEADERSIZE];
        if (pStream->Read(header, sizeof header) != sizeof header)
            return Fail("LSDFReader::StartNextChunk  Stream read failed", false);
        info.uChunkID = lsdf::Get16(header);
        info.uChunkType = lsdf::Get16(header + 2);
        info.uDataSize = lsdf::Get64(header + 4);
        info.uDataPos = pStream->Tell64();
        if (info.uDataPos > uContainerLimit || info.uDataSize > uContainerLimit - info.uDataPos) {
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Chunk %u claims %llu bytes past the end of the file",
                                       (unsigned)info.uChunkID, (unsigned long long)info.uDataSize);
            bValid = false;
            return false;
        }
        return true;
    }

    // Marks the reader failed (a chunk that does not fit its container).
    void Invalidate() { bValid = false; }

    bool Close()
    {
        LDebug::Log("LSDFReader::Close", false);
        bool ok = false;
        uint8_t footer[4];
        if (!pStream || pStream->Read(footer, 4) != 4)
            LDebug::Log("LSDFReader::Close  Error reading magic number", false);
        else if (memcmp(footer, "lsdf", 4) != 0)
            LDebug::Log("LSDFReader::Close  Invalid magic number", false);
        else
            ok = true;
        bValid = false;
        return ok;
    }

private:
    bool Fail(const char* message, bool error)
    {
        LDebug::Log(message, error);
        bValid = false;
        return false;
    }

    T* pStream = nullptr;
    bool bValid = false;
    uint16_t uFormatVersion = 0;
    uint64_t uContainerLimit = 0;
    LSDFChunkInfo<T> root;
};

// The current chunk of an iteration.
template <class T>
class LSDFReaderChunk {
public:
    LSDFChunkInfo<T> info;
    T* pStream = nullptr;

    uint16_t GetID() const { return info.uChunkID; }
    uint16_t GetType() const { return info.uChunkType; }
    uint64_t GetDataSize() const { return info.uDataSize; }

    bool Skip()
    {
        LASSERT(pStream->Tell64() == info.uDataPos, "LSDFReaderChunk::Skip part of the chunk was read");
        int64_t ahead = (int64_t)(info.uDataPos + info.uDataSize) - (int64_t)pStream->Tell64();
        pStream->SeekOffset64(ahead);
        pStream->EmptyBuffer();
        return true;
    }

    bool ReadBool(bool& value)
    {
        uint8_t b;
        if (!ReadTyped(__PRETTY_FUNCTION__, LSDF_CHUNKTYPE_BOOL, "LSDFChunkInfo<T>::uChunkType == LSDF_CHUNKTYPE_BOOL", &b, 1))
            return false;
        value = b != 0;
        return true;
    }
    bool ReadInt(int32_t& value)
    {
        uint8_t b[4];
        if (!ReadTyped(__PRETTY_FUNCTION__, LSDF_CHUNKTYPE_SINT32, "LSDFChunkInfo<T>::uChunkType == LSDF_CHUNKTYPE_SINT32", b, 4))
            return false;
        value = (int32_t)lsdf::Get32(b);
        return true;
    }
    bool ReadInt64(int64_t& value)
    {
        uint8_t b[8];
        if (!ReadTyped(__PRETTY_FUNCTION__, LSDF_CHUNKTYPE_SINT64, "LSDFChunkInfo<T>::uChunkType == LSDF_CHUNKTYPE_SINT64", b, 8))
            return false;
        value = (int64_t)lsdf::Get64(b);
        return true;
    }
    bool ReadFloat(float& value)
    {
        uint8_t b[4];
        if (!ReadTyped(__PRETTY_FUNCTION__, LSDF_CHUNKTYPE_FLOAT32, "LSDFChunkInfo<T>::uChunkType == LSDF_CHUNKTYPE_FLOAT32", b, 4))
            return false;
        uint32_t bits = lsdf::Get32(b);
        memcpy(&value, &bits, 4);
        return true;
    }

    // out holds LSDF_STRINGBUFFER bytes and is always terminated; a longer text is cut.
    bool ReadString(char* out)
    {
        out[0] = 0;
        // A file's chunk of another type or without bytes: the file's fault, not ours.
        if (info.uChunkType != LSDF_CHUNKTYPE_STRING)
            LDebug::Log("LSDFReaderChunk::ReadString the chunk is not a string: ", (unsigned)info.uChunkID, false);
        if (info.uDataSize < 1)
            LDebug::Log("LSDFReaderChunk::ReadString empty chunk: ", (unsigned)info.uChunkID, false);
        uint64_t first = info.uDataSize < LSDF_STRINGBUFFER ? info.uDataSize : LSDF_STRINGBUFFER;
        bool ok = pStream->Read(out, (size_t)first) == first;
        if (ok && info.uDataSize > LSDF_STRINGBUFFER) {
            LDebug::Log("LSDFReaderChunk::ReadString(tchar*) -- More than LSTR characters exist in the chunk. Should "
                        "LStringLong be used instead?",
                        false);
            char drop[LSDF_STRINGBUFFER];
            for (uint64_t left = info.uDataSize - first; ok && left > 0;) {
                size_t n = left < sizeof drop ? (size_t)left : sizeof drop;
                ok = pStream->Read(drop, n) == n;
                left -= n;
            }
        }
        size_t end = ok ? (size_t)(first ? first - 1 : 0) : 0;
        out[end] = 0;
        if (!ok)
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Read failed for chunk %u", (unsigned)info.uChunkID);
        return ok;
    }

    // Takes the whole chunk (any type) to be carried into a later write.
    bool ReadUnknownChunk(LSDFUnknownChunk& out, int readIndex)
    {
        out.uChunkID = info.uChunkID;
        out.uChunkType = info.uChunkType;
        out.uDataSize = info.uDataSize;
        out.iReadIndex = readIndex;
        out.data.SetArrayCapacityLarge((size_t)info.uDataSize);
        if (!out.data.IsValid()) {
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "No memory for chunk %u", (unsigned)info.uChunkID);
            return false;
        }
        out.data.Size = (size_t)info.uDataSize;
        if (info.uDataSize && pStream->Read(out.data.p, out.data.Size) != out.data.Size) {
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Read failed for chunk %u", (unsigned)info.uChunkID);
            out.data.Size = 0;
            return false;
        }
        return true;
    }

private:
    bool ReadTyped(const char* function, uint16_t type, const char* condition, uint8_t* bytes, size_t size)
    {
        if (info.uChunkType != type) {
            // What a file holds: traced, and the value is not read.
            LDebug::LogPrettyFunctionF(function, false, "LSDFReaderChunk wrong chunk type (%s) for chunk %u", condition,
                                       (unsigned)info.uChunkID);
            return false;
        }
        if (pStream->Read(bytes, size) != size) {
            LDebug::LogPrettyFunctionF(function, false, "Read failed for chunk %u", (unsigned)info.uChunkID);
            return false;
        }
        return true;
    }
};

// Walks the chunks of one container: the root, or a container chunk of an outer iteration.
template <class T>
class LSDFReaderChunkIterator {
public:
    explicit LSDFReaderChunkIterator(LSDFReader<T>& reader) : pReader(&reader)
    {
        Begin(reader.GetRootChunk());
    }
    LSDFReaderChunkIterator(LSDFReader<T>& reader, const LSDFReaderChunk<T>& container) : pReader(&reader)
    {
        Begin(container.info);
    }

    bool IsValid() const { return bValid; }
    explicit operator bool() const { return bValid; }
    LSDFReaderChunk<T>& GetChunk() { return chunk; }
    LSDFReaderChunk<T>* operator->() { return &chunk; }
    int GetReadIndex() const { return iReadIndex; }

    bool Next()
    {
        if (!bValid)
            return false;
        T* stream = pReader->GetStream();
        uint64_t chunkEnd = chunk.info.uDataPos + chunk.info.uDataSize;
        uint64_t here = stream->Tell64();
        // A chunk longer than its type's value (a file's doing) is passed over to its end.
        if (here != chunkEnd)
            LDebug::Log("LSDFReaderChunkIterator::Next the chunk was not read or skipped whole", false);
        if (here != chunkEnd && pReader->IsValid())
            stream->SeekOffset64((int64_t)(chunkEnd - here)); // go on from the next chunk all the same
        if (!pReader->IsValid()) {
            LDebug::Log("LSDFReaderChunkIterator::Next  EndChunk() failed", false);
            bValid = false;
            return false;
        }
        bValid = StartNextChunk();
        return bValid;
    }

private:
    void Begin(const LSDFChunkInfo<T>& container)
    {
        chunk.pStream = pReader->GetStream();
        uEnd = container.uDataPos + container.uDataSize;
        LASSERT(pReader->IsValid(), "reader.IsValid()");
        LASSERT(container.uChunkType == LSDF_CHUNKTYPE_CONTAINER, "container.uChunkType == LSDF_CHUNKTYPE_CONTAINER");
        bValid = pReader->IsValid() && container.uChunkType == LSDF_CHUNKTYPE_CONTAINER && StartNextChunk();
    }

    bool StartNextChunk()
    {
        if (pReader->GetStream()->Tell64() >= uEnd)
            return false;
        if (!pReader->StartNextChunk(chunk.info))
            return false;
        // A chunk must lie inside its container.
        if (chunk.info.uDataPos > uEnd || chunk.info.uDataSize > uEnd - chunk.info.uDataPos) {
            LDebug::LogPrettyFunctionF(__PRETTY_FUNCTION__, false, "Chunk %u does not fit its container",
                                       (unsigned)chunk.info.uChunkID);
            pReader->Invalidate();
            return false;
        }
        iReadIndex++;
        return true;
    }

    LSDFReader<T>* pReader;
    LSDFReaderChunk<T> chunk;
    int iReadIndex = -1;
    uint64_t uEnd = 0;
    bool bValid = false;
};
