/*
 * Checks the SHA-256, SHA-384 and SHA-512 contexts against known digests of short, empty and long
 * messages. SHA-256 and SHA-512 take the empty text and the sentence through LSHACreateDigest,
 * while SHA-384 takes them through Update and GetDigest directly, with the words printed here. A
 * second pass splits longer messages over several Update calls, so bytes carried between calls are
 * tested too. Each message gets a fresh context, because GetDigest finishes the hash and Update
 * then refuses more data until Reset.
 */
#include <cstdio>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lsha2.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/gen/lunittest.h"

namespace {

const char kFox[] = "The quick brown fox jumps over the lazy dog";

struct Sha2Expected {
    const char* empty;
    const char* fox;
    const char* fox9;
    const char* fox100k; // null: not tested
};

const Sha2Expected kExpected256 = {
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
    "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592",
    "5e02951cc08a7b0ae136a1609432f1de58aac95626e5806f857d2b900a3aa941",
    "0346e1739df49c01a46f78f65d0b18025a666d175392e17b268451a7c42aace6",
};
const Sha2Expected kExpected384 = {
    "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b",
    "ca737f1014a48f4c0b6dd43cb177b0afd9e5169367544c494011e3317dbf9a509cb1e5dc1e85a941bbee3d7f2afbc9b1",
    "557c61d3227435cba1862274ca10d858e891b4bdb828643ea38a87f5137d37f60918032b352485bc1f0d03ac3d845c3e",
    nullptr,
};
const Sha2Expected kExpected512 = {
    "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f"
    "63b931bd47417a81a538327af927da3e",
    "07e547d9586f6a73f73fbac0435ed76951218fb7d0c8d788a309d785436bbb642e93a252a954f23912547d1e8a3b5ed6"
    "e1bfd7097821233fa0538f3db854fee6",
    "d6428d4012997ff59ce3fde2316dd957114da58a4e06dd8f7c6bf9fbfbc5661387cb70dcd5b1816339692fb131041746"
    "4455940af9fdb9374cb910cb543a5dbe",
    "c5a825b325addd9af4d600ad8a1e96d7eb269ef08f60c3ddb6c0e80e90ded8eb9b55af96f2ab69ecf577b83aed9bd7ea"
    "9beb07b75c328b20174097bf79bca3ee",
};

// hex = the context's digest words, each printed at its full width.
template <class T>
void DigestWordsToHex(T& context, char* hex)
{
    typename T::Word words[T::GetDigestWordCount()];
    context.GetDigest(words, sizeof(words));
    // Full width keeps leading zeros: a 32-bit word 0x0346e173 must print as 0346e173. Each
    // snprintf ends with a null that the next word overwrites, so the last one terminates the
    // string.
    const int digits = (int)sizeof(typename T::Word) * 2;
    for (uint32_t i = 0; i < T::GetDigestWordCount(); i++)
        snprintf(hex + i * digits, digits + 1, "%0*llx", digits, (unsigned long long)words[i]);
}

// The sentence fed in 9 calls, and (where expected) a text of 1000 sentences fed in 100 calls.
template <class T>
void CheckFedInCalls(LUTInterface& p, const Sha2Expected& expected, const char* repeated)
{
    // Sized for the longest digest: 128 hex digits for SHA-512 plus the terminator.
    char szDigest[129];
    T sha9;
    // Each 43-byte call is shorter than a block, so every full block is assembled in the context's
    // buffer. The 387 bytes make six 64-byte blocks with 3 bytes left for the padding step.
    for (int i = 0; i < 9; i++)
        sha9.Update(kFox, sizeof(kFox) - 1);
    DigestWordsToHex(sha9, szDigest);
    LUTCHECK(p, tstricmp(szDigest, expected.fox9) == 0);

    if (expected.fox100k) {
        T sha100;
        uint32_t length = (uint32_t)strlen(repeated);
        // These calls reach the path that hashes whole blocks straight from the input. With
        // 128-byte blocks, the first call processes 335 and leaves 120 bytes, which the next call
        // must complete first.
        for (int i = 0; i < 100; i++)
            sha100.Update(repeated, length);
        DigestWordsToHex(sha100, szDigest);
        LUTCHECK(p, tstricmp(szDigest, expected.fox100k) == 0);
    }
}

template <class T>
void CheckThroughCreateDigest(LUTInterface& p, const Sha2Expected& expected)
{
    char szDigest[129];
    T shaEmpty;
    LSHACreateDigest(shaEmpty, "", 0, szDigest);
    LUTCHECK(p, tstricmp(szDigest, expected.empty) == 0);
    T shaFox;
    LSHACreateDigest(shaFox, kFox, sizeof(kFox) - 1, szDigest);
    LUTCHECK(p, tstricmp(szDigest, expected.fox) == 0);
}

} // namespace

class LUnitTestSHA2 : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestSHA2"; }

    void RunTest(LUTInterface& p) override
    {
        p.SetStatus("Running LUnitTestSHA2", 0);

        // 1000 sentences, 43,000 bytes.
        static char repeated[1000 * (sizeof(kFox) - 1) + 1];
        // The copies leave out the sentence's terminator; the array's last byte stays zero from
        // static initialization, which the later strlen relies on.
        for (int i = 0; i < 1000; i++)
            memcpy(repeated + i * (sizeof(kFox) - 1), kFox, sizeof(kFox) - 1);

        CheckThroughCreateDigest<LSha256>(p, kExpected256);
        CheckThroughCreateDigest<LSha512>(p, kExpected512);

        char szDigest[129];
        LSha384 shaEmpty;
        DigestWordsToHex(shaEmpty, szDigest);
        LUTCHECK(p, tstricmp(szDigest, kExpected384.empty) == 0);
        LSha384 shaFox;
        shaFox.Update(kFox, sizeof(kFox) - 1);
        DigestWordsToHex(shaFox, szDigest);
        LUTCHECK(p, tstricmp(szDigest, kExpected384.fox) == 0);

        CheckFedInCalls<LSha256>(p, kExpected256, repeated);
        CheckFedInCalls<LSha384>(p, kExpected384, repeated);
        CheckFedInCalls<LSha512>(p, kExpected512, repeated);
    }
} gLUnitTestSHA2;
