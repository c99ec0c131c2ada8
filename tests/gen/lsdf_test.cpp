/*
 * Drives a chunked binary file format from both ends: a writer and a reader over file streams,
 * checked against byte strings assembled by hand. A file is a 12-byte header, a root chunk with id
 * 0 and type 0 that holds the other chunks, and a closing "lsdf". A test opens a stream, opens the
 * writer or reader on it, goes through the chunks in file order and calls Close, whose result is
 * part of what is checked. Damaged or misused input is judged by the returned state together with
 * the captured trace lines.
 */
#include <gtest/gtest.h>

#include <string>

#include "kitbase/gen/lsdf.h"
#include "kitbase/unix/lreadfilebuffered.h"
#include "support/scratchfiles.h"
#include "support/tracecapture.h"

namespace {

using Writer = LSDFWriter<LOutputStreamFile>;
using Reader = LSDFReader<LInputStreamFile>;
using Iterator = LSDFReaderChunkIterator<LInputStreamFile>;

// Builds the 12 header bytes: magic, two bytes of sdfVersion, four of format, two of version.
// Casting to char keeps the low byte of each shift, so the fields are little-endian on any host:
// format 43 becomes 43, 0, 0, 0.
std::string Header(uint32_t format, uint16_t version = 1, uint16_t sdfVersion = 1)
{
    std::string h = "lsdf";
    h += (char)sdfVersion;
    h += (char)(sdfVersion >> 8);
    for (int i = 0; i < 4; i++)
        h += (char)(format >> (8 * i));
    h += (char)version;
    h += (char)(version >> 8);
    return h;
}

// Builds the 12 bytes in front of a chunk's data: id, type, then a 64-bit size, low byte first.
// The size counts only what follows these 12 bytes, and nothing ties it to the real data, which
// lets the damage tests claim any length.
std::string ChunkHeader(uint16_t id, uint16_t type, uint64_t size)
{
    std::string h;
    h += (char)id;
    h += (char)(id >> 8);
    h += (char)type;
    h += (char)(type >> 8);
    for (int i = 0; i < 8; i++)
        h += (char)(size >> (8 * i));
    return h;
}

// Reads the root and returns "id:type" of each chunk, reading strings as "id=text".
std::string Walk(const std::string& path, uint32_t format, bool* closed = nullptr)
{
    LInputStreamFile in;
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
    // function returns a string.
    EXPECT_TRUE(in.Open(path.c_str()));
    Reader reader;
    if (!reader.Open(in, format))
        return "not opened";
    std::string seen;
    for (Iterator it(reader); it.IsValid(); it.Next()) {
        char text[LSDF_STRINGBUFFER];
        // A string chunk that ReadString refuses falls to the other branch, so it still shows up,
        // as "id:6".
        if (it->GetType() == LSDF_CHUNKTYPE_STRING && it->ReadString(text))
            seen += std::to_string(it->GetID()) + "=" + text + " ";
        else {
            seen += std::to_string(it->GetID()) + ":" + std::to_string(it->GetType()) + " ";
            it->Skip();
        }
    }
    bool ok = reader.Close();
    // Written only when the reader opened; after "not opened" the caller's own starting value
    // stands.
    if (closed)
        *closed = ok;
    return seen;
}

} // namespace

TEST(SDF, EmptyAndOneStringFilesAreByteExact)
{
    std::string path = ScratchPath("empty.sdf");
    {
        // The inner block destroys the writer and the stream before the file is read back by its
        // path.
        LOutputStreamFile out;
        ASSERT_TRUE(out.Open(path.c_str()));
        Writer w;
        ASSERT_TRUE(w.Open(out, 43, 1));
        ASSERT_TRUE(w.Close());
    }
    EXPECT_EQ(ReadWholeFile(path), Header(43) + ChunkHeader(0, 0, 0) + "lsdf");
    // 12 bytes of header, 12 of root chunk header and 4 of closing magic.
    EXPECT_EQ(ReadWholeFile(path).size(), 28u);
    EXPECT_EQ(Walk(path, 43), ""); // a root with no chunks: the iterator is invalid at once

    {
        LOutputStreamFile out;
        ASSERT_TRUE(out.Open(path.c_str()));
        Writer w;
        ASSERT_TRUE(w.Open(out, 43, 1));
        ASSERT_TRUE(w.WriteString(2, "ab"));
        ASSERT_TRUE(w.Close());
    }
    // The root's size of 15 is the inner chunk's 12-byte header plus 3 bytes of text, since the
    // terminator is stored too. The explicit length of 3 keeps that zero byte, which a plain
    // literal would lose. In all 12 + 12 + 15 + 4 = 43 bytes.
    std::string want = Header(43) + ChunkHeader(0, 0, 15) + ChunkHeader(2, 6, 3) + std::string("ab\0", 3) + "lsdf";
    EXPECT_EQ(ReadWholeFile(path), want);
    EXPECT_EQ(want.size(), 43u);
    bool closed = false;
    EXPECT_EQ(Walk(path, 43, &closed), "2=ab ");
    EXPECT_TRUE(closed);
}

TEST(SDF, ValuesAndNestedContainersRoundTrip)
{
    std::string path = ScratchPath("values.sdf");
    {
        LOutputStreamFile out;
        ASSERT_TRUE(out.Open(path.c_str()));
        Writer w;
        ASSERT_TRUE(w.Open(out, 7, 3));
        w.WriteBool(1, true);
        w.WriteInt(2, -5);
        w.StartContainer(3, nullptr, -1);
        // The low 32 bits of this value are all zero, so a write or read cut to 32 bits would give
        // 0 and fail the check below.
        w.WriteInt64(4, -(1LL << 40));
        // 0.25 has an exact binary form, so the float can be compared for equality.
        w.WriteFloat(5, 0.25f);
        w.EndContainer(3);
        ASSERT_TRUE(w.IsValid());
        ASSERT_TRUE(w.Close());
    }
    LInputStreamFile in;
    ASSERT_TRUE(in.Open(path.c_str()));
    Reader reader;
    ASSERT_TRUE(reader.Open(in, 7));
    EXPECT_EQ(reader.GetFormatVersion(), 3);
    // The starting values differ from the written ones, so a chunk that is never reached fails its
    // check.
    bool b = false;
    int32_t i = 0;
    int64_t l = 0;
    float f = 0;
    for (Iterator it(reader); it.IsValid(); it.Next()) {
        switch (it->GetID()) {
        case 1: it->ReadBool(b); break;
        case 2: it->ReadInt(i); break;
        case 3:
            // Both iterators share the one reader and stream. The inner one is bound to the
            // container's chunk and runs to its end before the outer one moves on.
            for (Iterator inner(reader, it.GetChunk()); inner.IsValid(); inner.Next()) {
                if (inner->GetID() == 4)
                    inner->ReadInt64(l);
                else
                    inner->ReadFloat(f);
            }
            break;
        }
    }
    EXPECT_TRUE(reader.Close());
    EXPECT_TRUE(b);
    EXPECT_EQ(i, -5);
    EXPECT_EQ(l, -(1LL << 40));
    EXPECT_EQ(f, 0.25f);
}

TEST(SDF, HeadersThatDoNotFitAreRefused)
{
    // The reader asks for format 44, and each row breaks one thing, so the expected line names the
    // check that refused it. The "short" row has a good magic and nothing after it; "root size"
    // claims 2^40 bytes in a 28-byte file.
    struct Case {
        const char* name;
        std::string bytes;
        const char* line;
    } cases[] = {
        {"format", Header(43) + ChunkHeader(0, 0, 0) + "lsdf", "LSDFReader::Open  Incorrect format ID"},
        {"version", Header(44, 1, 2) + ChunkHeader(0, 0, 0) + "lsdf", "LSDFReader::Open  Unrecognised SDF specification version"},
        {"magic", "LSDF" + Header(44).substr(4) + ChunkHeader(0, 0, 0) + "lsdf", "LSDFReader::Open  Invalid magic number"},
        {"short", "lsdf", "LSDFReader::Open  Error reading header"},
        {"root", Header(44) + ChunkHeader(1, 0, 0) + "lsdf", "LSDFReader::Open  Invalid root chunk"},
        {"root size", Header(44) + ChunkHeader(0, 0, 1ull << 40) + "lsdf", "LSDFReader::Open  Error starting root chunk"},
    };
    for (const Case& c : cases) {
        std::string path = ScratchPath(std::string("bad-") + c.name + ".sdf");
        WriteWholeFile(path, c.bytes);
        // Made anew for each row, and before the walk, so that the lines looked for belong to this
        // row.
        TraceCapture trace;
        EXPECT_EQ(Walk(path, 44), "not opened") << c.name;
        EXPECT_TRUE(trace.Contains(c.line)) << c.name;
    }
}

TEST(SDF, ADamagedSizeFieldEndsTheReadWithoutAllocating)
{
    // A chunk claiming a terabyte inside a small file, read as an unknown chunk to carry.
    std::string path = ScratchPath("damaged.sdf");
    // These are really 16 bytes, 12 of header and 4 of data, and the root's size says so. Only the
    // inner size field lies.
    std::string inner = ChunkHeader(9, 2, 1ull << 40) + "abcd";
    WriteWholeFile(path, Header(5) + ChunkHeader(0, 0, inner.size()) + inner + "lsdf");

    LInputStreamFile in;
    ASSERT_TRUE(in.Open(path.c_str()));
    Reader reader;
    ASSERT_TRUE(reader.Open(in, 5));
    TraceCapture trace;
    Iterator it(reader);
    // The size is checked as soon as the iterator lands on the chunk, before any read is asked
    // for, and the refusal makes the whole reader invalid.
    EXPECT_FALSE(it.IsValid());
    EXPECT_FALSE(reader.IsValid());
    // Said, as the file's fault: not an error line, which raises the program-error alert.
    EXPECT_TRUE(trace.Contains("Chunk 9 claims 1099511627776 bytes past the end of the file")) << trace.Text();
    EXPECT_TRUE(trace.ErrorLines().empty()) << trace.Text();

    // A chunk larger than its container (but inside the file) is refused too.
    std::string nested = ChunkHeader(1, 0, 12) + ChunkHeader(2, 2, 8) + "abcdefgh";
    // The container's 12 bytes hold just the header of chunk 2; its 8 data bytes lie beyond the
    // container, yet within the root's 32. The outer chunk therefore passes, and only stepping
    // into it fails.
    WriteWholeFile(path, Header(5) + ChunkHeader(0, 0, nested.size()) + nested + "lsdf");
    LInputStreamFile in2;
    ASSERT_TRUE(in2.Open(path.c_str()));
    Reader reader2;
    ASSERT_TRUE(reader2.Open(in2, 5));
    Iterator outer(reader2);
    ASSERT_TRUE(outer.IsValid());
    Iterator child(reader2, outer.GetChunk());
    EXPECT_FALSE(child.IsValid());
    EXPECT_FALSE(reader2.IsValid());
}

TEST(SDF, LongStringsAreCutTerminatedAndTheWalkGoesOn)
{
    std::string path = ScratchPath("long.sdf");
    std::string text(1999, 'x');
    {
        LOutputStreamFile out;
        ASSERT_TRUE(out.Open(path.c_str()));
        Writer w;
        w.Open(out, 1, 1);
        w.WriteString(1, text.c_str());
        w.WriteInt(2, 7);
        ASSERT_TRUE(w.Close());
    }
    LInputStreamFile in;
    ASSERT_TRUE(in.Open(path.c_str()));
    Reader reader;
    ASSERT_TRUE(reader.Open(in, 1));
    TraceCapture trace;
    Iterator it(reader);
    // ReadString has to keep to LSDF_STRINGBUFFER by itself. The 8 spare bytes filled with 'y'
    // show a write past that limit.
    char buffer[LSDF_STRINGBUFFER + 8];
    memset(buffer, 'y', sizeof buffer);
    ASSERT_TRUE(it->ReadString(buffer));
    EXPECT_EQ(strlen(buffer), (size_t)LSDF_STRINGBUFFER - 1);
    EXPECT_EQ(buffer[LSDF_STRINGBUFFER], 'y');
    EXPECT_TRUE(trace.Contains("More than LSTR characters exist in the chunk"));
    // The unread rest of the cut string must be passed over here, or the next header would be
    // taken from the middle of the x's.
    ASSERT_TRUE(it.Next());
    int32_t v = 0;
    EXPECT_TRUE(it->ReadInt(v));
    EXPECT_EQ(v, 7);
    EXPECT_FALSE(it.Next());
    EXPECT_TRUE(reader.Close());
}

TEST(SDF, UnknownChunksSurviveAReadModifyWrite)
{
    // Read: 1 known, 2 unknown (index 1), 3 known, 4 unknown (index 3), 5 unknown empty (index 4),
    // 6 unknown (index 5).
    std::string path = ScratchPath("carry.sdf");
    {
        LOutputStreamFile out;
        ASSERT_TRUE(out.Open(path.c_str()));
        Writer w;
        w.Open(out, 2, 1);
        w.WriteInt(1, 10);
        w.WriteString(2, "keep");
        w.WriteInt(3, 30);
        w.WriteInt(4, 40);
        w.StartContainer(5, nullptr, -1);
        w.EndContainer(5);
        w.WriteBool(6, true);
        ASSERT_TRUE(w.Close());
    }
    LList<LSDFUnknownChunk> carried;
    {
        LInputStreamFile in;
        ASSERT_TRUE(in.Open(path.c_str()));
        Reader reader;
        ASSERT_TRUE(reader.Open(in, 2));
        for (Iterator it(reader); it.IsValid(); it.Next()) {
            if (it->GetID() == 1 || it->GetID() == 3) {
                // The read index counts every chunk of the container from 0, known or not, so
                // chunk 3 has index 2 although chunk 2 was carried away.
                EXPECT_TRUE(it->GetID() == 1 ? it.GetReadIndex() == 0 : it.GetReadIndex() == 2);
                it->Skip();
                continue;
            }
            LSDFUnknownChunk* chunk = new LSDFUnknownChunk;
            ASSERT_TRUE(it->ReadUnknownChunk(*chunk, it.GetReadIndex()));
            carried.AddBottom(chunk);
        }
        EXPECT_TRUE(reader.Close());
    }
    // Rewrite the known chunks at their read indices, then a new one; the unknown ones go back
    // where they stood and the empty one disappears.
    {
        LOutputStreamFile out;
        ASSERT_TRUE(out.Open(path.c_str()));
        Writer w;
        // The list must outlive the writer's work. Writing chunk 3 at index 2 first lets out the
        // carried chunk of index 1. Chunk 7 has no index given, so the carried chunks of index 3
        // and 5 come out behind it.
        w.Open(out, 2, 1, &carried);
        w.WriteInt(1, 11, 0);
        w.WriteInt(3, 33, 2);
        w.WriteInt(7, 77);
        ASSERT_TRUE(w.Close());
    }
    EXPECT_EQ(Walk(path, 2), "1:2 2=keep 3:2 7:2 4:2 6:1 ");

    // A carried chunk of read index 0 comes straight after its container's header.
    LList<LSDFUnknownChunk> first;
    LSDFUnknownChunk* zero = new LSDFUnknownChunk;
    zero->uChunkID = 9;
    zero->uChunkType = LSDF_CHUNKTYPE_BOOL;
    zero->iReadIndex = 0;
    // Capacity comes first, then the check that the memory was got; only then may Size and the
    // data byte be set.
    zero->data.SetArrayCapacityLarge(1);
    ASSERT_TRUE(zero->data.IsValid());
    zero->data.Size = 1;
    zero->data.p[0] = 1;
    first.AddBottom(zero);
    {
        LOutputStreamFile out;
        ASSERT_TRUE(out.Open(path.c_str()));
        Writer w;
        w.Open(out, 2, 1, &first);
        // Index 1 leaves room for the carried chunk of index 0 to go first.
        w.WriteInt(1, 1, 1);
        ASSERT_TRUE(w.Close());
    }
    EXPECT_EQ(Walk(path, 2), "9:1 1:2 ");
}

TEST(SDF, WriterMistakesAreReportedAndHarmless)
{
    std::string path = ScratchPath("mistakes.sdf");
    TraceCapture trace;
    {
        LOutputStreamFile out;
        ASSERT_TRUE(out.Open(path.c_str()));
        Writer w;
        w.Open(out, 3, 1);
        w.StartChunk(1, LSDF_CHUNKTYPE_SINT32, -1);
        int32_t v = 0;
        // The value goes straight to the stream, past the writer, between the start and the end of
        // the chunk.
        out.Write(&v, 4);
        // The wrong id is traced, but the open chunk is still ended, which keeps the file
        // readable: the walk below finds chunk 1 whole.
        EXPECT_TRUE(w.EndChunk(2));
        EXPECT_TRUE(trace.Contains("Mismatched start(1) and end(2) calls"));
        ASSERT_TRUE(w.Close());
        EXPECT_FALSE(w.EndChunk(0)); // nothing open: reported, the file is left alone
    }
    EXPECT_EQ(Walk(path, 3), "1:2 ");

    {
        LOutputStreamFile other;
        ASSERT_TRUE(other.Open(path.c_str()));
        Writer w;
        // Left without Close on purpose. Locals are destroyed in reverse order, so the writer
        // complains while its stream still exists.
        w.Open(other, 3, 1);
    }
    EXPECT_TRUE(trace.Contains("Writer should not be valid on destruction - did you forget to call Close() ?"));

    LOutputStreamFile closed;
    Writer w;
    EXPECT_FALSE(w.Open(closed, 3, 1));
    EXPECT_TRUE(trace.Contains("LSDFWriter::Open  Invalid stream"));
    EXPECT_FALSE(w.WriteInt(1, 1));
    // Closing a writer that never opened counts as success.
    EXPECT_TRUE(w.Close());
}

// A file's chunk of another type than its reader asks for, or longer than its value, is the
// file's doing: traced as plain lines, never as the program's error; the walk goes on.
TEST(SDF, ChunksOfTheWrongTypeOrSizeAreTracedNotAsserted)
{
    std::string path = ScratchPath("wrongtype.sdf");
    // Chunk 16 a string where an integer is read; chunk 17 an integer of eight bytes; then 18.
    std::string body = ChunkHeader(16, LSDF_CHUNKTYPE_STRING, 3) + "ab" + std::string(1, '\0') +
                       ChunkHeader(17, LSDF_CHUNKTYPE_SINT32, 8) + std::string("\x02\0\0\0\0\0\0\0", 8) +
                       ChunkHeader(18, LSDF_CHUNKTYPE_SINT32, 4) + std::string("\x05\0\0\0", 4);
    WriteWholeFile(path, Header(43) + ChunkHeader(0, 0, body.size()) + body + "lsdf");
    LInputStreamFile in;
    ASSERT_TRUE(in.Open(path.c_str()));
    Reader reader;
    ASSERT_TRUE(reader.Open(in, 43));
    TraceCapture trace;
    std::vector<int32_t> values;
    // No Skip after a failed read: Next has to get past whatever is left of the chunk.
    for (Iterator it(reader); it.IsValid(); it.Next()) {
        int32_t v = -1;
        if (it->ReadInt(v))
            values.push_back(v);
        else
            values.push_back(-100 - it->GetID());
    }
    // Chunk 16 fails and gives -100 - 16 = -116. Chunk 17 gives 2 from its first four bytes, the
    // other four being passed over, and chunk 18 then reads 5 from its proper place.
    EXPECT_EQ(values, (std::vector<int32_t>{-116, 2, 5}));
    EXPECT_TRUE(trace.Contains("LSDFReaderChunk wrong chunk type"));
    EXPECT_TRUE(trace.Contains("the chunk was not read or skipped whole"));
    EXPECT_TRUE(trace.ErrorLines().empty()) << trace.Text();
}
