/*
 * Checks the Blowfish class against published vectors and OpenSSL's implementation, then its key
 * rules and its Base64 text forms. SetKey has to come first, as it builds the tables that the
 * number, byte and text operations share. Numbers passed as two halves match the standard
 * directly, but buffers are read with each half little-endian, so comparing bytes with OpenSSL
 * means reversing each half on the way in and out. Texts are encrypted together with their closing
 * NUL and filled up to whole blocks of 8. Random keys and data come from fixed seeds, so a failure
 * repeats.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <random>
#include <string>
#include <vector>

#include "kitbase/gen/lblowfish.h"
#include "kitbase/net/lbase64.h"
#include "support/randombytes.h"
#include "support/selftest.h"
#include "support/tracecapture.h"

using ::testing::IsEmpty;

namespace {

// Takes two digits a byte, so "5186" gives 0x51, 0x86. A last single digit is dropped, and text
// that does not start as a hex number makes std::stoul throw.
std::vector<unsigned char> FromHex(const std::string& hex)
{
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back((unsigned char)std::stoul(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

uint32_t BigEndian(const unsigned char* p)
{
    // The bytes 51 86 6F D5 give 0x51866FD5. The casts come before the shifts so that a top byte
    // of 0x80 or more is not shifted into the sign of an int.
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// Blowfish of OpenSSL 3 (legacy provider): the standard byte order, halves big-endian.
class OpenSslBlowfish {
public:
    OpenSslBlowfish()
    {
        // OpenSSL 3 keeps Blowfish in its legacy provider. Loading a provider by name stops the
        // default one from being loaded by itself, so that is loaded by name as well. If the
        // legacy provider is not installed the fetch gives null, which Ready() tells.
        legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        defaults = OSSL_PROVIDER_load(nullptr, "default");
        cipher = EVP_CIPHER_fetch(nullptr, "BF-ECB", nullptr);
    }
    ~OpenSslBlowfish()
    {
        // The cipher belongs to a provider, so it is released before the providers are unloaded.
        // Freeing a null cipher does nothing; the providers are checked for null here.
        EVP_CIPHER_free(cipher);
        if (defaults)
            OSSL_PROVIDER_unload(defaults);
        if (legacy)
            OSSL_PROVIDER_unload(legacy);
    }
    bool Ready() const { return cipher != nullptr; }

    // Encrypts or decrypts whole 8-byte blocks without chaining. A failing step yields an empty
    // vector, which cannot equal the non-empty data the tests expect.
    std::vector<unsigned char> Run(const std::string& key, const std::vector<unsigned char>& data, bool encrypt)
    {
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        std::vector<unsigned char> out(data.size() + 8);
        int n = 0, tail = 0;
        // The order matters: the first init chooses the cipher without a key, then the key length
        // is set, and only then does the second init read the key. Given at once, the key would be
        // read at the cipher's default length of 16 bytes. Padding is turned off, or encryption
        // would add a block and the sizes would differ.
        bool ok = EVP_CipherInit_ex(ctx, cipher, nullptr, nullptr, nullptr, encrypt) &&
                  EVP_CIPHER_CTX_set_key_length(ctx, (int)key.size()) &&
                  EVP_CipherInit_ex(ctx, nullptr, nullptr, (const unsigned char*)key.data(), nullptr, encrypt) &&
                  EVP_CIPHER_CTX_set_padding(ctx, 0) &&
                  EVP_CipherUpdate(ctx, out.data(), &n, data.data(), (int)data.size()) &&
                  EVP_CipherFinal_ex(ctx, out.data() + n, &tail);
        EVP_CIPHER_CTX_free(ctx);
        out.resize(ok ? n + tail : 0);
        return out;
    }

private:
    OSSL_PROVIDER* legacy = nullptr;
    OSSL_PROVIDER* defaults = nullptr;
    EVP_CIPHER* cipher = nullptr;
};

// Each 4-byte half reversed: our byte order to the standard one and back.
std::vector<unsigned char> SwapHalves(std::vector<unsigned char> bytes)
{
    // 01 02 03 04 becomes 04 03 02 01. Doing it twice restores the input, so one function serves
    // both directions; a rest shorter than 4 bytes stays as it is.
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        std::swap(bytes[i], bytes[i + 3]);
        std::swap(bytes[i + 1], bytes[i + 2]);
    }
    return bytes;
}

std::string RandomKey(std::mt19937& rng, size_t n)
{
    std::string key(n, 'x');
    for (char& c : key)
        c = (char)(1 + rng() % 255); // a NUL would end the key
    return key;
}

} // namespace

TEST(BlowFish, SelfTestPasses)
{
    // The library's own test hands back its complaints, so an empty result is a pass.
    EXPECT_THAT(RunRegisteredSelfTest("LUnitTestBlowFish"), IsEmpty());
}

// The published test vectors whose keys hold no zero byte (a key is a NUL-terminated text).
TEST(BlowFish, StandardTestVectors)
{
    struct Vector {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Vector vectors[] = {
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
        {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
        {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
        {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
        {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
        {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
        {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
        {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
        {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
        {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
        {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
        {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
        {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
        {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
        {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    };
    OpenSslBlowfish peer;
    ASSERT_TRUE(peer.Ready());
    for (const Vector& v : vectors) {
        std::vector<unsigned char> keyBytes = FromHex(v.key), plain = FromHex(v.plain), cipher = FromHex(v.cipher);
        std::string key(keyBytes.begin(), keyBytes.end());
        LBlowFish bf;
        bf.SetKey(key.c_str());
        // Blowfish_encipher works on the halves as numbers and in place, so reading the vectors
        // big-endian is enough and no halves need swapping.
        uint32_t l = BigEndian(plain.data()), r = BigEndian(plain.data() + 4);
        bf.Blowfish_encipher(l, r);
        EXPECT_EQ(l, BigEndian(cipher.data())) << v.key;
        EXPECT_EQ(r, BigEndian(cipher.data() + 4)) << v.key;
        // l and r hold the ciphertext at this point, so deciphering them has to bring back the
        // plain halves.
        bf.Blowfish_decipher(l, r);
        EXPECT_EQ(l, BigEndian(plain.data())) << v.key;
        EXPECT_EQ(r, BigEndian(plain.data() + 4)) << v.key;
        // The table itself agrees with the peer.
        EXPECT_EQ(peer.Run(key, plain, true), cipher) << v.key;
    }
}

// Block operations on bytes read each half little-endian: the standard cipher on the same
// bytes with each half reversed.
TEST(BlowFish, MatchesOpenSslOnRandomKeysAndBlocks)
{
    OpenSslBlowfish peer;
    ASSERT_TRUE(peer.Ready());
    std::mt19937 rng(77);
    // 56 bytes, 448 bits, is the longest key the cipher's definition allows; longer ones are
    // tested separately below.
    for (size_t keyLength = 1; keyLength <= 56; keyLength++) {
        std::string key = RandomKey(rng, keyLength);
        // Between 1 and 32 blocks, that is 8 to 256 bytes and always a multiple of 8, as both
        // sides need.
        std::vector<unsigned char> data = RandomBytes(rng, 8 * (1 + rng() % 32));
        LBlowFish bf;
        bf.SetKey(key.c_str());
        std::vector<unsigned char> ours = data;
        bf.Encode(ours.data(), ours.size());
        ASSERT_EQ(ours, SwapHalves(peer.Run(key, SwapHalves(data), true))) << keyLength;
        bf.Decode(ours.data(), ours.size());
        ASSERT_EQ(ours, data) << keyLength;
        // The other direction: OpenSSL encrypts the data as it stands and the class decrypts it.
        // Swapping its output gives the order Decode reads, and the decoded halves come out
        // reversed, so they are swapped once more before comparing.
        std::vector<unsigned char> peerCipher = peer.Run(key, data, true);
        std::vector<unsigned char> back = SwapHalves(peerCipher);
        bf.Decode(back.data(), back.size());
        ASSERT_EQ(SwapHalves(back), data) << keyLength;
    }
}

// The key is mixed into 18 subkeys of 4 bytes, 72 bytes in total, and starts over when it is
// shorter. Bytes from the 73rd on are therefore never read, so key100 acts like key72. With 71
// bytes the last place takes the key's first byte again, which gives a different cipher.
TEST(BlowFish, OnlyTheFirst72KeyBytesCount)
{
    std::mt19937 rng(5);
    std::string key72 = RandomKey(rng, 72);
    std::string key100 = key72 + RandomKey(rng, 28);
    std::string key71 = key72.substr(0, 71);
    LBlowFish a, b, c;
    a.SetKey(key72.c_str());
    b.SetKey(key100.c_str());
    c.SetKey(key71.c_str());
    uint32_t la = 1, ra = 2, lb = 1, rb = 2, lc = 1, rc = 2;
    a.Blowfish_encipher(la, ra);
    b.Blowfish_encipher(lb, rb);
    c.Blowfish_encipher(lc, rc);
    EXPECT_EQ(la, lb);
    EXPECT_EQ(ra, rb);
    // One differing half is enough to tell the ciphers apart.
    EXPECT_TRUE(la != lc || ra != rc);
}

TEST(BlowFish, AnEmptyKeyIsRefusedAndTheTablesStay)
{
    LBlowFish bf;
    bf.SetKey("secret");
    uint32_t l1 = 10, r1 = 20;
    bf.Blowfish_encipher(l1, r1);
    TraceCapture trace;
    // The empty key is reported once and changes nothing: the object goes on encrypting with
    // "secret", as the same input giving the same output shows. A caller that ignores the report
    // keeps using the earlier key.
    bf.SetKey("");
    EXPECT_EQ(trace.ErrorLines().size(), 1u);
    EXPECT_TRUE(trace.Contains("LBlowFish::SetKey key length is zero"));
    uint32_t l2 = 10, r2 = 20;
    bf.Blowfish_encipher(l2, r2);
    EXPECT_EQ(l1, l2);
    EXPECT_EQ(r1, r2);
}

TEST(BlowFish, TextLengthsGiveWholeBlocks)
{
    struct Case {
        std::string text;
        size_t characters;
        const char* ending;
    };
    // The NUL counts: 7 characters and the NUL fill one block of 8 bytes, 12 characters in Base64
    // with one "="; 8 characters need 9 bytes, so 16, which give 24 with "==". 191 characters make
    // 192 bytes, a multiple of 3, hence 256 characters with no ending, still short enough for the
    // fixed buffer.
    const Case cases[] = {
        {"", 12, "="},
        {"1234567", 12, "="},
        {"12345678", 24, "=="},
        {std::string(15, 'x'), 24, "=="},
        {std::string(191, 'y'), 256, ""},
    };
    for (const Case& c : cases) {
        LBlowFish bf;
        bf.SetKey("textkey");
        LStringLongTemplate<char> encoded;
        bf.StringEncodeBase64(encoded, c.text.c_str());
        std::string s = encoded.c_str();
        EXPECT_EQ(s.size(), c.characters) << c.text.size();
        EXPECT_EQ(s.find('\r'), std::string::npos);
        EXPECT_EQ(s.substr(s.size() - strlen(c.ending)), c.ending);
        // The character before the expected ending must not be "=", or a text with more padding
        // than expected would pass the check above.
        EXPECT_NE(s[s.size() - strlen(c.ending) - 1], '=');
        char fixed[LSTR];
        bf.StringEncodeBase64(fixed, c.text.c_str());
        EXPECT_EQ(std::string(fixed), s);

        LStringLongTemplate<char> decoded;
        // No length is passed along: the encrypted NUL ends the decoded text, which hides the
        // bytes that filled up the last block.
        bf.StringDecodeBase64(decoded, encoded.c_str());
        EXPECT_EQ(std::string(decoded.c_str()), c.text);
        char decodedFixed[LSTR];
        bf.StringDecodeBase64(decodedFixed, fixed);
        EXPECT_EQ(std::string(decodedFixed), c.text);
    }
}

TEST(BlowFish, LongTextsRoundTripThroughTheLongForms)
{
    std::string text;
    // In UTF-8 the phrase takes 12 bytes, so the text is 6000 bytes long, far beyond a fixed
    // buffer, and holds bytes above 0x7F that must come through unchanged.
    for (int i = 0; i < 500; i++)
        text += "añadir ✓ ";
    LBlowFish bf;
    bf.SetKey("another key");
    LStringLongTemplate<char> encoded, decoded;
    bf.StringEncodeBase64(encoded, text.c_str());
    bf.StringDecodeBase64(decoded, encoded.c_str());
    EXPECT_EQ(std::string(decoded.c_str()), text);
}

TEST(BlowFish, AnotherKeyGivesOtherBytesWithoutError)
{
    LBlowFish bf;
    bf.SetKey("right key");
    LStringLongTemplate<char> encoded, decoded;
    bf.StringEncodeBase64(encoded, "the text");
    LBlowFish other;
    other.SetKey("wrong key");
    TraceCapture trace;
    // The format carries no check of the key: a wrong one yields other bytes and nothing in the
    // log. Callers that need to notice must recognise the text themselves.
    other.StringDecodeBase64(decoded, encoded.c_str());
    EXPECT_NE(std::string(decoded.c_str()), "the text");
    EXPECT_THAT(trace.ErrorLines(), IsEmpty());
}

TEST(BlowFish, SizesThatAreNoMultipleOfEightAreReportedAndTheTailIsLeft)
{
    LBlowFish bf;
    bf.SetKey("k");
    unsigned char data[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    TraceCapture trace;
    // Of the 12 bytes only the first 8 form a block; the last 4 stay readable as they were. The
    // size is reported, but the whole block is still encrypted, and Decode with the same size
    // restores it.
    bf.Encode(data, sizeof(data));
    EXPECT_TRUE(trace.Contains("(BufferSize & 7) == 0"));
    EXPECT_EQ(data[8], 9);
    EXPECT_EQ(data[11], 12);
    bf.Decode(data, sizeof(data));
    EXPECT_EQ(data[0], 1);
    EXPECT_EQ(data[7], 8);
}

TEST(BlowFish, FixedFormsCutLongTexts)
{
    LBlowFish bf;
    bf.SetKey("fixed");
    std::string text(300, 'z');
    char fixed[LSTR];
    TraceCapture trace;
    bf.StringEncodeBase64(fixed, text.c_str());
    // 263 bytes of text fill 264 bytes: 352 characters, cut to 259.
    EXPECT_EQ(strlen(fixed), 259u);
    // The cut is reported, yet the call still fills the buffer and ends it properly. 259 is no
    // multiple of 4, so the cut text ends in the middle of a Base64 group.
    EXPECT_TRUE(trace.Contains("nRequiredBytes < LSTR"));

    LStringLongTemplate<char> encoded;
    bf.StringEncodeBase64(encoded, text.c_str());
    char decoded[LSTR];
    // Decoding into a fixed buffer cuts as well: the complete encoded text holds 300 characters,
    // of which the first 259 arrive, followed by the NUL.
    bf.StringDecodeBase64(decoded, encoded.c_str());
    EXPECT_EQ(std::string(decoded), text.substr(0, 259));
}
