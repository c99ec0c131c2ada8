// Our digests and HMAC beside OpenSSL's, the published test vectors, and the edge cases of
// feeding, finishing and files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "kitbase/gen/lcpufeatures.h"
#include "kitbase/gen/lmd5.h"
#include "kitbase/gen/lsha1.h"
#include "kitbase/gen/lsha2.h"
#include "support/randombytes.h"
#include "support/scopedoverride.h"
#include "support/scratchfiles.h"
#include "support/selftest.h"
#include "support/tracecapture.h"

using ::testing::IsEmpty;

namespace {

// Each byte gives two lower-case digits, high digit first, so the text can be compared directly
// with the expected strings below. The cast to unsigned char matters: where char is signed, 0xEE
// would widen to ffffffee, and the three-byte buffer would keep only "ff".
std::string Hex(const void* bytes, size_t n)
{
    std::string hex;
    char two[3];
    for (size_t i = 0; i < n; i++) {
        snprintf(two, sizeof(two), "%02x", ((const unsigned char*)bytes)[i]);
        hex += two;
    }
    return hex;
}

// Computes the reference digest for the comparisons. On failure it returns a text that is no hex
// digest, so an algorithm OpenSSL can't provide shows up as a mismatch instead of passing
// unnoticed.
std::string OpenSslDigest(const char* name, std::string_view data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // A fetched EVP_MD belongs to the caller and is freed once below. An unknown name gives null,
    // which skips EVP_Digest, and EVP_MD_free accepts null.
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    bool ok = md && EVP_Digest(data.data(), data.size(), out, &n, md, nullptr);
    EVP_MD_free(md);
    return ok ? Hex(out, n) : "OpenSSL failed";
}

// The HMAC counterpart of OpenSslDigest. EVP_sha1 returns a shared object, so there is nothing to
// free, and n receives the 20 bytes that Hex prints.
std::string OpenSslHmacSha1(const std::string& text, const std::string& key)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (!HMAC(EVP_sha1(), key.data(), (int)key.size(), (const unsigned char*)text.data(), text.size(), out, &n))
        return "OpenSSL failed";
    return Hex(out, n);
}

// The digest words of an SHA-2 context, printed as the standard's text.
template <class T>
std::string WordsHex(T& sha)
{
    // The array has exactly the digest's size, so GetDigest gets the smallest buffer it accepts.
    // The call also finishes the context: later Update calls are refused until Reset.
    typename T::Word words[T::GetDigestWordCount()];
    if (!sha.GetDigest(words, sizeof(words)))
        return "GetDigest failed";
    std::string hex;
    char word[17];
    for (auto w : words) {
        // The width is two digits per byte of the word, 8 for a 32-bit word and 16 for a 64-bit
        // one, so leading zeros stay: a 32-bit 0x1 prints as 00000001. Printing values instead of
        // memory bytes makes the text the same on any byte order.
        snprintf(word, sizeof(word), "%0*llx", (int)sizeof(w) * 2, (unsigned long long)w);
        hex += word;
    }
    return hex;
}

std::string OursSha1(const std::string& data)
{
    char hex[41];
    LSHA1CreateDigest(data.data(), data.size(), hex);
    return hex;
}

// Reaches SHA-1 through the context and its raw 20 bytes, while OursSha1 takes the one-call form
// that writes 40 digits and a terminator. Both must give the same text.
std::string OursSha1Bytes(const std::string& data)
{
    LSha1 sha;
    sha.Update(data.data(), data.size());
    unsigned char digest[20];
    return sha.GetDigest(digest) ? Hex(digest, 20) : "GetDigest failed";
}

template <class T>
std::string OursCreateDigest(const std::string& data)
{
    T sha;
    // Room for the longest text, SHA-512's 128 digits and the terminator; SHA-256 needs only 65.
    char hex[129];
    LSHACreateDigest(sha, data.data(), data.size(), hex);
    return hex;
}

// Goes through Update and WordsHex rather than LSHACreateDigest. The cast to a 32-bit length loses
// nothing here, as the longest input in these tests is 1000000 bytes.
std::string OursSha384(const std::string& data)
{
    LSha384 sha;
    sha.Update(data.data(), (uint32_t)data.size());
    return WordsHex(sha);
}

std::string OursMd5(const std::string& data)
{
    char hex[33];
    LMD5::GetMD5(data.data(), (uint32_t)data.size(), hex);
    return hex;
}

// One row pairs a function under test with the OpenSSL algorithm that must agree with it. The
// shared signature lets the tests loop over all rows; name only labels a failure.
struct Digest {
    const char* name;
    const char* openSslName;
    std::string (*ours)(const std::string&);
};

// SHA1 stands here twice because its hex form and its raw form are separate entry points. A new
// row is picked up by both tests that loop over this table.
const Digest kDigests[] = {
    {"LSHA1CreateDigest", "SHA1", OursSha1},
    {"LSha1::GetDigest", "SHA1", OursSha1Bytes},
    {"LSha256", "SHA256", OursCreateDigest<LSha256>},
    {"LSha384", "SHA384", OursSha384},
    {"LSha512", "SHA512", OursCreateDigest<LSha512>},
    {"LMD5", "MD5", OursMd5},
};

// Around the block edges of the 64-byte and 128-byte blocks, and many blocks.
const size_t kLengths[] = {0, 55, 56, 63, 64, 65, 111, 112, 119, 120, 127, 128, 1000000};

} // namespace

TEST(Digests, SelfTestsPass)
{
    // A self-test counts as passed when the result returned for its name is empty; otherwise the
    // result itself appears in the failure.
    for (const char* name : {"LUnitTestSHA1", "LUnitTestHMACSHA", "LUnitTestSHA2", "LUnitTestMD5"})
        EXPECT_THAT(RunRegisteredSelfTest(name), IsEmpty()) << name;
}

TEST(Digests, MatchOpenSslOnRandomBuffers)
{
    std::mt19937 rng(36);
    // The lengths sit where padding changes the block count. With 64-byte blocks, 55 bytes + 1
    // padding byte + 8 length bytes fill one block exactly, and 56 need a second. With 128-byte
    // blocks and a 16-byte length the same step lies between 111 and 112.
    for (size_t length : kLengths) {
        std::string data = RandomBytes<std::string>(rng, length);
        for (const Digest& d : kDigests)
            EXPECT_EQ(d.ours(data), OpenSslDigest(d.openSslName, data)) << d.name << " of " << length << " bytes";
    }
}

TEST(Digests, PublishedVectors)
{
    struct Vector {
        std::string text;
        const char* sha1;
        const char* sha256;
        const char* sha384;
        const char* sha512;
    };
    // Beside the three-byte text, the 56-byte text needs a second 64-byte block for its padding,
    // and the 112-byte text needs a second 128-byte block. The million letters run through many
    // blocks.
    const Vector vectors[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d44"
         "23643ce80e2a9ac94fa54ca49f"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
         "3391fdddfc8dc7393707a65b1b4709397cf8b1d162af05abfe8f450de5f36bc6b0455a8520bc4e6f5fe95b1fe3c8452b",
         "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c33596fd15c13b1b07f9aa1d3bea57789ca031ad85"
         "c7a71dd70354ec631238ca3445"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrs"
         "tnopqrstu",
         "a49b2446a02c645bf419f995b67091253a04a259",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1",
         "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039",
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329"
         "eeb6dd26545e96e55b874be909"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
         "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985",
         "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c"
         "5c2c49aa2e4eadb217ad8cc09b"},
    };
    for (const Vector& v : vectors) {
        // Only the first ten characters go into a failure message, since one of the texts is a
        // million characters long.
        std::string shown = v.text.substr(0, 10);
        EXPECT_EQ(OursSha1(v.text), v.sha1) << shown;
        EXPECT_EQ(OursSha1Bytes(v.text), v.sha1) << shown;
        EXPECT_EQ(OursCreateDigest<LSha256>(v.text), v.sha256) << shown;
        EXPECT_EQ(OursSha384(v.text), v.sha384) << shown;
        EXPECT_EQ(OursCreateDigest<LSha512>(v.text), v.sha512) << shown;
    }

    const std::pair<std::string, const char*> md5[] = {
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, expected] : md5)
        EXPECT_EQ(OursMd5(text), expected) << text;
}

TEST(Digests, FeedingInPiecesGivesTheWholeDigest)
{
    std::mt19937 rng(7);
    std::string data = RandomBytes<std::string>(rng, 100000);
    // One cycle feeds 1580 bytes. The pieces end before, on and after block edges, so partly
    // filled, just filled and bypassed buffers all occur. The empty piece must be accepted and
    // change nothing; the loop still moves on because i advances even when at doesn't.
    const size_t pieces[] = {1, 63, 64, 65, 127, 128, 129, 1000, 0, 3};
    LSha1 sha1;
    LSha256 sha256;
    LSha384 sha384;
    LSha512 sha512;
    size_t at = 0;
    for (int i = 0; at < data.size(); i++) {
        // The last piece is cut to what is left: after 63 full cycles and six more pieces 99988
        // bytes are fed, so the next piece of 129 shrinks to 12.
        size_t n = std::min(pieces[i % std::size(pieces)], data.size() - at);
        ASSERT_TRUE(sha1.Update(data.data() + at, n));
        ASSERT_TRUE(sha256.Update(data.data() + at, (uint32_t)n));
        ASSERT_TRUE(sha384.Update(data.data() + at, (uint32_t)n));
        ASSERT_TRUE(sha512.Update(data.data() + at, (uint32_t)n));
        at += n;
    }
    unsigned char digest[20];
    ASSERT_TRUE(sha1.GetDigest(digest));
    EXPECT_EQ(Hex(digest, 20), OpenSslDigest("SHA1", data));
    EXPECT_EQ(WordsHex(sha256), OpenSslDigest("SHA256", data));
    EXPECT_EQ(WordsHex(sha384), OpenSslDigest("SHA384", data));
    EXPECT_EQ(WordsHex(sha512), OpenSslDigest("SHA512", data));
}

// The rounds through the processor's instructions (where it has them) and the portable rounds,
// forced here, both give OpenSSL's digests on the lengths around the block edges of one to
// nine blocks (past 1 KiB: several pairs of SHA-512 blocks, the next pair's schedule made during
// a pair's rounds), given whole and fed in two pieces (which hand the rounds odd and even runs of
// blocks).
TEST(Digests, BothRoundsMatchOpenSslAroundTheBlockEdges)
{
    std::vector<size_t> lengths;
    for (size_t block : {64u, 128u})
        for (size_t k = 0; k <= 9; k++)
            for (int d = -9; d <= 2; d++)
                if ((int)(k * block) + d >= 0)
                    lengths.push_back(k * block + d);
    std::mt19937 rng(1804);
    // 1154 bytes, the longest length in the list, so each substr below really has the length it
    // asks for.
    std::string data = RandomBytes<std::string>(rng, 9 * 128 + 2);
    const LCpuFeatures& cpu = LCpuGetFeatures();
    // The test report notes what the processor offers, because a pass says something about the
    // processor's rounds only on a machine that has them.
    RecordProperty("ShaExtensions", cpu.bShaExtensions ? "yes" : "no");
    RecordProperty("Avx2Bmi2", cpu.bAvx2Bmi2 ? "yes" : "no");
    for (bool extensions : {true, false}) {
        // Lives for one pass of the outer loop, so the whole-input and split-input checks run with
        // the same setting. The expected digests come from OpenSSL in both passes.
        ScopedOverride path(gbLDigestCpuExtensions, extensions);
        const char* rounds = extensions ? "processor's rounds" : "portable rounds";
        for (size_t length : lengths) {
            std::string piece = data.substr(0, length);
            for (const Digest& d : kDigests)
                EXPECT_EQ(d.ours(piece), OpenSslDigest(d.openSslName, piece)) << d.name << ", " << length << " bytes, "
                                                                              << rounds;
            // The first piece holds no whole block, then two 64-byte blocks or one 128-byte block
            // with a byte over, then six or three blocks with five bytes over. The leftover bytes
            // must be joined with the second piece.
            for (size_t split : {(size_t)1, (size_t)129, (size_t)3 * 128 + 5}) {
                // A split past the end would make length - split wrap around. A split equal to the
                // length is kept and makes the second piece empty.
                if (split > length)
                    continue;
                LSha1 sha1;
                LSha256 sha256;
                LSha384 sha384;
                LSha512 sha512;
                for (auto [from, n] : {std::pair{(size_t)0, split}, std::pair{split, length - split}}) {
                    sha1.Update(piece.data() + from, n);
                    sha256.Update(piece.data() + from, (uint32_t)n);
                    sha384.Update(piece.data() + from, (uint32_t)n);
                    sha512.Update(piece.data() + from, (uint32_t)n);
                }
                unsigned char digest[20];
                ASSERT_TRUE(sha1.GetDigest(digest));
                std::string where = std::to_string(length) + " bytes split at " + std::to_string(split) + ", " + rounds;
                EXPECT_EQ(Hex(digest, 20), OpenSslDigest("SHA1", piece)) << where;
                EXPECT_EQ(WordsHex(sha256), OpenSslDigest("SHA256", piece)) << where;
                EXPECT_EQ(WordsHex(sha384), OpenSslDigest("SHA384", piece)) << where;
                EXPECT_EQ(WordsHex(sha512), OpenSslDigest("SHA512", piece)) << where;
            }
        }
    }
}

TEST(HmacSha1, MatchesOpenSslForEveryKeyAndTextLength)
{
    std::mt19937 rng(2104);
    // Keys: none, short, exactly one block (used as it is), one byte more (hashed first), long.
    const size_t keyLengths[] = {0, 3, 20, 64, 65, 85, 200};
    // The added lengths lie around 4032 bytes, with two clearly beyond it, so a limit on the text
    // at that size would show as a mismatch.
    std::vector<size_t> textLengths(std::begin(kLengths), std::end(kLengths));
    textLengths.insert(textLengths.end(), {4031, 4032, 4033, 4096, 10000});
    for (size_t keyLength : keyLengths) {
        std::string key = RandomBytes<std::string>(rng, keyLength);
        for (size_t textLength : textLengths) {
            std::string text = RandomBytes<std::string>(rng, textLength);
            char hmac[21];
            // The result is 20 raw bytes and a terminating zero. Filling the buffer with 'x' first
            // proves that the zero checked at index 20 was written by the call.
            memset(hmac, 'x', sizeof(hmac));
            LHMACSHA((const uint8_t*)text.data(), text.size(), (const uint8_t*)key.data(), key.size(), hmac);
            EXPECT_EQ(Hex(hmac, 20), OpenSslHmacSha1(text, key)) << "key " << keyLength << ", text " << textLength;
            EXPECT_EQ(hmac[20], 0);
        }
    }
}

TEST(HmacSha1, PublishedVectors)
{
    // The key and text are strings with their own length, so data with unprintable bytes works.
    // The key written as a literal contains no zero byte, which would otherwise end it early.
    const struct {
        std::string key;
        std::string text;
        const char* hmac;
    } cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19",
         std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {std::string(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    for (const auto& c : cases) {
        char hmac[21];
        LHMACSHA((const uint8_t*)c.text.data(), c.text.size(), (const uint8_t*)c.key.data(), c.key.size(), hmac);
        EXPECT_EQ(Hex(hmac, 20), c.hmac) << c.text;
    }
}

// Texts longer than 4032 bytes count whole, and nothing is reported as an error.
TEST(HmacSha1, LongTextCountsWhole)
{
    std::mt19937 rng(4033);
    std::string key = "consumer&token";
    std::string text = RandomBytes<std::string>(rng, 4033);
    // whole covers all 4033 bytes and first only 4032. If the last byte were ignored, the two
    // would be equal.
    char whole[21], first[21];
    TraceCapture trace;
    LHMACSHA((const uint8_t*)text.data(), text.size(), (const uint8_t*)key.data(), key.size(), whole);
    LHMACSHA((const uint8_t*)text.data(), 4032, (const uint8_t*)key.data(), key.size(), first);
    EXPECT_NE(Hex(whole, 20), Hex(first, 20));
    EXPECT_EQ(Hex(whole, 20), OpenSslHmacSha1(text, key));
    EXPECT_THAT(trace.ErrorLines(), IsEmpty());
    // This line proves that the capture received the call's trace, so the empty list of error
    // lines above means that no error was reported.
    EXPECT_TRUE(trace.Contains("~LHMACSHA"));
}

TEST(Sha1, DigestIsKeptAndLaterInputRefused)
{
    LSha1 sha;
    ASSERT_TRUE(sha.Update("abc", 3));
    unsigned char first[20], second[20];
    ASSERT_TRUE(sha.GetDigest(first));
    // GetDigest closes the context. Input after it must be refused without disturbing the stored
    // digest, which the second GetDigest reads again; only Reset opens the context for a new text.
    EXPECT_FALSE(sha.Update("more", 4));
    ASSERT_TRUE(sha.GetDigest(second));
    EXPECT_EQ(Hex(first, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Hex(second, 20), Hex(first, 20));

    sha.Reset();
    ASSERT_TRUE(sha.Update("abc", 3));
    ASSERT_TRUE(sha.GetDigest(second));
    EXPECT_EQ(Hex(second, 20), Hex(first, 20));
}

TEST(Sha1, LengthBeyond64BitsIsRefused)
{
    LSha1 sha;
    // The two fields form a 64-bit count of bits, set directly because 2^61 bytes can't be fed in
    // a test. The count starts at 2^64 - 256, and 32 bytes add 256 bits, just enough to overflow
    // it. GetDigest must then fail too.
    sha.uLengthHigh = 0xFFFFFFFFu;
    sha.uLengthLow = 0xFFFFFF00u;
    EXPECT_FALSE(sha.Update("0123456789abcdefghijklmnopqrstuv", 32));
    EXPECT_TRUE(sha.bOverflow);
    unsigned char digest[20];
    EXPECT_FALSE(sha.GetDigest(digest));
}

// An empty fixture that only carries the type: each TYPED_TEST below runs once for each class in
// Sha2Types.
template <class T>
class Sha2 : public ::testing::Test {};
using Sha2Types = ::testing::Types<LSha256, LSha384, LSha512>;
struct Sha2Names {
    template <class T>
    static std::string GetName(int) { return "Sha" + std::to_string(T::GetDigestByteCount() * 8); }
};
TYPED_TEST_SUITE(Sha2, Sha2Types, Sha2Names);

TYPED_TEST(Sha2, DigestIsKeptAndLaterInputRefusedWithAnErrorLine)
{
    TypeParam sha;
    ASSERT_TRUE(sha.Update("abc", 3));
    std::string first = WordsHex(sha);
    // Starts after the first digest is taken, so the single error line counted below can only come
    // from the refused Update.
    TraceCapture trace;
    EXPECT_FALSE(sha.Update("more", 4));
    EXPECT_TRUE(trace.Contains("Should NOT call this functin after you called GetDigest() unless the function "
                               "Reset() is called"));
    EXPECT_EQ(trace.ErrorLines().size(), 1u);
    EXPECT_EQ(WordsHex(sha), first);
    // The digest size picks the OpenSSL algorithm: 32 bytes SHA256, 48 SHA384, otherwise SHA512.
    EXPECT_EQ(first, OpenSslDigest(TypeParam::GetDigestByteCount() == 32   ? "SHA256"
                                   : TypeParam::GetDigestByteCount() == 48 ? "SHA384"
                                                                           : "SHA512",
                                   "abc"));
    sha.Reset();
    ASSERT_TRUE(sha.Update("abc", 3));
    EXPECT_EQ(WordsHex(sha), first);
}

TYPED_TEST(Sha2, SmallOutputBufferIsRefusedAndLeftUntouched)
{
    TypeParam sha;
    unsigned char out[64];
    // The fill pattern reveals a partial write. The buffer is one byte too small for the digest,
    // for example 31 for SHA-256, and all 64 bytes must still hold 0xEE afterwards.
    memset(out, 0xEE, sizeof(out));
    TraceCapture trace;
    EXPECT_FALSE(sha.GetDigest(out, TypeParam::GetDigestByteCount() - 1));
    EXPECT_TRUE(trace.Contains("uBufLen >= GetDigestByteCount()"));
    for (unsigned char b : out)
        ASSERT_EQ(b, 0xEE);
    // The refusal must not spoil the context: the same object still delivers its digest once the
    // size is exactly enough.
    EXPECT_TRUE(sha.GetDigest(out, TypeParam::GetDigestByteCount()));
}

TYPED_TEST(Sha2, LengthBeyondTheLengthFieldIsRefused)
{
    TypeParam sha;
    typedef typename TypeParam::Word Word;
    // Bytes are counted as uCountWraps * 2^w + uCountLow for a w-bit word, while the length field
    // holds 2w bits counting bits. That allows 2^(2w-3) - 1 bytes, so the wraps end at 2^(w-3) -
    // 1, 0x1FFFFFFF for 32-bit words. The cast to Word is needed because the 64-bit case shifts by
    // 61.
    sha.uCountWraps = ((Word)1 << (sizeof(Word) * 8 - 3)) - 1;
    // 16 below the wrap: 15 more bytes bring the low word to its maximum and are accepted, and the
    // next 16 would pass the limit.
    sha.uCountLow = (Word)0 - 16;
    EXPECT_TRUE(sha.Update("0123456789abcde", 15));
    EXPECT_FALSE(sha.Update("0123456789abcdef", 16));
    EXPECT_TRUE(sha.bOverflow);
    Word words[TypeParam::GetDigestWordCount()];
    EXPECT_FALSE(sha.GetDigest(words, sizeof(words)));
}

// The digest's bytes are the state words in the machine's order; the text form is the
// standard's.
TEST(Sha256, DigestBytesAreTheStateWords)
{
    LSha256 sha;
    sha.Update("abc", 3);
    uint32_t words[8];
    ASSERT_TRUE(sha.GetDigest(words, sizeof(words)));
    // Compared as numbers: on a little-endian machine the first four bytes in memory are bf 16 78
    // ba. That is why the SHA-2 tests print through WordsHex and not through Hex.
    EXPECT_EQ(words[0], 0xba7816bfu);
    EXPECT_EQ(words[7], 0xf20015adu);
}

TEST(Md5, FileDigests)
{
    std::string folder = MakeScratchFolder("md5");
    char hex[33];

    TraceCapture trace;
    std::string missing = folder + "/missing.bin";
    // Filled first, so the empty string below must have been written by the failing call and can't
    // be left over. A null path is handled like a file that can't be opened, with a placeholder
    // text in the trace line.
    memset(hex, 'x', sizeof(hex));
    LMD5::GetMD5FromFile(missing.c_str(), hex);
    EXPECT_STREQ(hex, "");
    EXPECT_TRUE(trace.Contains("LMD5::GetMD5FromFile unable to open file: " + missing));
    LMD5::GetMD5FromFile(nullptr, hex);
    EXPECT_STREQ(hex, "");
    EXPECT_TRUE(trace.Contains("LMD5::GetMD5FromFile unable to open file: !!! NULL !!!"));

    // An empty file is valid input and gives the digest of zero bytes, which keeps it distinct
    // from the empty string of a failed open.
    std::string empty = folder + "/empty.bin";
    WriteWholeFile(empty, "");
    LMD5::GetMD5FromFile(empty.c_str(), hex);
    EXPECT_STREQ(hex, "d41d8cd98f00b204e9800998ecf8427e");

    // Several read buffers and a part of one.
    std::mt19937 rng(1321);
    for (size_t size : {1024u, 1025u, 5 * 1024u + 17u, 300000u}) {
        // The same path is written again in each pass, so the digest matches only if the new
        // content replaces the old.
        std::string big = folder + "/big.bin";
        std::string data = RandomBytes<std::string>(rng, size);
        WriteWholeFile(big, data);
        LMD5::GetMD5FromFile(big.c_str(), hex);
        EXPECT_EQ(hex, OpenSslDigest("MD5", data)) << size;
    }
}

TEST(Md5, NullBufferIsReportedAndDigestsNothing)
{
    char hex[33];
    TraceCapture trace;
    // The null pointer is reported in the trace, yet the call still fills hex, with the digest of
    // zero bytes, the same value as for the empty file above.
    LMD5::GetMD5(nullptr, 0, hex);
    EXPECT_STREQ(hex, "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_TRUE(trace.Contains("Buffer != nullptr"));
}
