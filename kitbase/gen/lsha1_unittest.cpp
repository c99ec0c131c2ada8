/*
 * Checks the SHA-1 and HMAC-SHA1 functions against fixed expected results. Two tables hold the
 * inputs and answers, and each of the two test classes walks through its table and reports
 * mismatches through LUTCHECK. The SHA-1 table is used twice, once for the raw digest from LSha1
 * and once for the hex text from LSHA1CreateDigest. The inputs are chosen by length, so that they
 * reach different paths in buffering, padding and key handling.
 */
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lsha1.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/gen/lunittest.h"

namespace {

// These 445 bytes make six whole blocks and a rest of 61. As 61 is above 55, the length no longer
// fits behind the padding byte, so this text also covers the extra padding block. The two shorter
// texts, of 4 and 44 bytes, fit in one block. Changing the text means new expected values and
// perhaps a lost case.
const char kLorem[] =
    "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut "
    "labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco "
    "laboris nisi ut aliquip ex ea commodo consequat. Duis aute irure dolor in reprehenderit in "
    "voluptate velit esse cillum dolore eu fugiat nulla pariatur. Excepteur sint occaecat cupidatat "
    "non proident, sunt in culpa qui officia deserunt mollit anim id est laborum.";

// The hex text and the digest bytes state the same result in two forms, so a change to one needs
// the same change to the other.
struct Sha1Case {
    const char* text;
    const char* hex;
    unsigned char digest[20];
};

const Sha1Case kSha1Cases[] = {
    {"Test",
     "640ab2bae07bedc4c163f679a746f7ab7fb5d1fa",
     {0x64, 0x0a, 0xb2, 0xba, 0xe0, 0x7b, 0xed, 0xc4, 0xc1, 0x63,
      0xf6, 0x79, 0xa7, 0x46, 0xf7, 0xab, 0x7f, 0xb5, 0xd1, 0xfa}},
    {"The quick brown fox jumps over the lazy dog.",
     "408d94384216f890ff7a0c3528e8bed1e0b01621",
     {0x40, 0x8d, 0x94, 0x38, 0x42, 0x16, 0xf8, 0x90, 0xff, 0x7a,
      0x0c, 0x35, 0x28, 0xe8, 0xbe, 0xd1, 0xe0, 0xb0, 0x16, 0x21}},
    {kLorem,
     "cd36b370758a259b34845084a6cc38473cb95e27",
     {0xcd, 0x36, 0xb3, 0x70, 0x75, 0x8a, 0x25, 0x9b, 0x34, 0x84,
      0x50, 0x84, 0xa6, 0xcc, 0x38, 0x47, 0x3c, 0xb9, 0x5e, 0x27}},
};

// An OAuth 1.0 signature base string (450 bytes) and a consumer secret '&' token secret key
// (85 bytes).
const char kOAuthBase[] =
    "POST&https%3A%2F%2Fapi.example.com%2F1%2Frecordings%2Fupload.json&oauth_consumer_key%3D"
    "gScuF2PTNkKLEuPXb8tiBn%26oauth_nonce%3DYWfKik8uQFGpdNOsuW9JxI6yLioFe5yR%26oauth_signature_"
    "method%3DHMAC-SHA1%26oauth_timestamp%3D1797235200%26oauth_token%3D4815162342-4RSAiTsj85DTCfuF"
    "YrHTaYLRU04MIScbGowL6H%26oauth_version%3D1.0%26status%3DNew%2520recording%2520from%2520Kelvaro"
    "%2520is%2520ready%2520to%2520hear%252C%2520saved%2520at%2520the%2520top%2520of%2520the";
// One key serves three cases, which use its first 64 bytes, its first 65 and all 85.
const char kOAuthKey[] = "VDB9z66yS4FAgoLPRupbXjRiEka0fYWwzZ4PZKHgfs&wNhSLftlUt4jKAmY5fIw4Na5XzN3f77uw8QnCPogdp";

struct HmacCase {
    const char* status;
    const char* text;
    const char* key;
    // Given apart from the key so that a case can use just the start of a longer string; strlen
    // would always yield the full length.
    size_t keyLength;
    unsigned char hmac[20];
};

// The lengths lie around the block size of 64: a 3-byte key is filled up with zeros, 64 bytes fill
// the block exactly, and 65 is the first length at which the key is hashed first. A wrong
// comparison at that border would fail the 64-byte or the 65-byte case.
const HmacCase kHmacCases[] = {
    {"Testing short data, short key", "Hello, World!", "key", 3,
     {0xb6, 0x88, 0xf6, 0xf2, 0x60, 0x24, 0x74, 0xb8, 0x67, 0x13,
      0xf1, 0x93, 0x72, 0x67, 0x55, 0xf0, 0x09, 0x5e, 0xdc, 0x8b}},
    {"Testing OAuth-like data, truncated 64-byte key", kOAuthBase, kOAuthKey, 64,
     {0x4d, 0x88, 0x8b, 0x1c, 0x65, 0x3d, 0xc5, 0xa0, 0x90, 0x00,
      0x4e, 0x9c, 0x5f, 0xa9, 0x1f, 0x72, 0xc0, 0xdf, 0x5e, 0xce}},
    {"Testing OAuth-like data, truncated 65-byte key", kOAuthBase, kOAuthKey, 65,
     {0x53, 0x9d, 0x48, 0x5b, 0x8b, 0x92, 0x57, 0x0c, 0x1d, 0x28,
      0x81, 0x39, 0x35, 0x4b, 0x54, 0x59, 0xd6, 0x86, 0x69, 0xf1}},
    {"Testing OAuth-like data, full 85-byte key", kOAuthBase, kOAuthKey, 85,
     {0x1a, 0xfc, 0x2f, 0x4f, 0x85, 0x1f, 0xcf, 0x0d, 0x2a, 0xe4,
      0xd6, 0x08, 0x4e, 0x02, 0x1b, 0xf4, 0xa6, 0x59, 0x90, 0xc4}},
};

} // namespace

class LUnitTestSHA1 : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestSHA1"; }

    void RunTest(LUTInterface& p) override
    {
        p.SetStatus("Running LUnitTestSHA1", 0);

        p.SetStatus("Testing LSha1::GetDigest()", 1);
        for (const Sha1Case& c : kSha1Cases) {
            LSha1 sha;
            // The whole text goes in with one call, so whole blocks are compressed directly and
            // only the rest passes through the buffer.
            sha.Update(c.text, strlen(c.text));
            unsigned char arDigestCalculated[20];
            sha.GetDigest(arDigestCalculated);
            const unsigned char* pDigestExpected = c.digest;
            // Compares exactly 20 bytes, since a raw digest has no terminator.
            LUTCHECK(p, memcmp(arDigestCalculated, pDigestExpected, 20) == 0);
        }

        p.SetStatus("Testing LSHA1CreateDigest()", 1);
        for (const Sha1Case& c : kSha1Cases) {
            // Room for 40 hex digits and the terminator, which the string comparison below relies
            // on. The expected text is in lower case, so the case of the digits is checked too.
            char szDigestCalculated[41];
            LSHA1CreateDigest(c.text, strlen(c.text), szDigestCalculated);
            const char* szDigestExpected = c.hex;
            LUTCHECK(p, tstrcmp(szDigestCalculated, szDigestExpected) == 0);
        }
    }
} gLUnitTestSHA1;

// Runs each key length as its own status line, so the last status shown before a failure names the
// case.
class LUnitTestHMACSHA : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestHMACSHA"; }

    void RunTest(LUTInterface& p) override
    {
        p.SetStatus("Running LUnitTestHMACSHA", 0);
        for (const HmacCase& c : kHmacCases) {
            p.SetStatus(c.status, 1);
            // LHMACSHA writes a zero after the 20 digest bytes, so a buffer of 20 would be overrun
            // by one.
            char arHMACCalculated[21];
            LHMACSHA((const uint8_t*)c.text, strlen(c.text), (const uint8_t*)c.key, c.keyLength, arHMACCalculated);
            const unsigned char* pHMACExpected = c.hmac;
            // A string comparison would not do: the expected value for the 64-byte key has a zero
            // as its tenth byte, and everything after it would go unchecked. The zero that follows
            // the digest is not part of the comparison.
            LUTCHECK(p, memcmp(arHMACCalculated, pHMACExpected, 20) == 0);
        }
    }
} gLUnitTestHMACSHA;
