// Our Blowfish beside OpenSSL's (legacy provider), on the same buffers and keys.
#include <benchmark/benchmark.h>

#include "benchdata.h"

#include <openssl/evp.h>
#include <openssl/provider.h>
#include <vector>

#include "kitbase/gen/lblowfish.h"

namespace {

// Times Blowfish encryption and, separately, the setting of a key, for LBlowFish and for OpenSSL's
// BF-ECB. OpenSslBlowfish owns the providers, cipher and context; its Key must succeed before the
// context can encrypt. The encryption benchmarks set the key once before the loop, while the key
// benchmarks set it again in every pass. If the cipher can't be fetched, the OpenSSL benchmarks
// are skipped with an error.
const char kKey[] = "kelvaro bench key 16";

struct OpenSslBlowfish {
    OpenSslBlowfish()
    {
        // Blowfish lives in the legacy provider. Loading any provider explicitly stops OpenSSL
        // from loading the default one by itself, so that is loaded here too.
        legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        defaults = OSSL_PROVIDER_load(nullptr, "default");
        cipher = EVP_CIPHER_fetch(nullptr, "BF-ECB", nullptr);
        ctx = EVP_CIPHER_CTX_new();
    }
    ~OpenSslBlowfish()
    {
        // The context and cipher go before the providers that implement them.
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(cipher);
        OSSL_PROVIDER_unload(defaults);
        OSSL_PROVIDER_unload(legacy);
    }
    bool Key(const char* key, int length)
    {
        // The order matters: the cipher is chosen first without a key, then the length is set, and
        // only then is the key read, at that length instead of the cipher's default of 16 bytes.
        // The null cipher in the second init keeps the one already chosen. The chain stops at the
        // first failure.
        return EVP_CipherInit_ex(ctx, cipher, nullptr, nullptr, nullptr, 1) &&
               EVP_CIPHER_CTX_set_key_length(ctx, length) &&
               EVP_CipherInit_ex(ctx, nullptr, nullptr, (const unsigned char*)key, nullptr, 1) &&
               EVP_CIPHER_CTX_set_padding(ctx, 0);
    }

    OSSL_PROVIDER* legacy;
    OSSL_PROVIDER* defaults;
    EVP_CIPHER* cipher;
    EVP_CIPHER_CTX* ctx;
};

void BM_Blowfish_Encode_Ours(benchmark::State& state)
{
    std::vector<unsigned char> data = BenchBuffer(state.range(0));
    LBlowFish bf;
    bf.SetKey(kKey);
    for (auto _ : state) {
        // Encrypts in place, so each pass works on the output of the one before; the peer reads
        // unchanged input and writes to a second buffer.
        bf.Encode(data.data(), data.size());
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Blowfish_Encode_OpenSSL(benchmark::State& state)
{
    std::vector<unsigned char> data = BenchBuffer(state.range(0));
    // One spare 8-byte block, as EVP_CipherUpdate may need more room than its input.
    std::vector<unsigned char> out(data.size() + 8);
    OpenSslBlowfish peer;
    // The length leaves out the terminating null: 21 - 1 = 20 bytes.
    if (!peer.cipher || !peer.Key(kKey, (int)sizeof(kKey) - 1)) {
        state.SkipWithError("OpenSSL's Blowfish is not available");
        return;
    }
    for (auto _ : state) {
        int n = 0;
        // No final call is needed, since both sizes are whole blocks: 64 bytes are 8 blocks, 65536
        // are 8192.
        EVP_CipherUpdate(peer.ctx, out.data(), &n, data.data(), (int)data.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Blowfish_SetKey_Ours(benchmark::State& state)
{
    LBlowFish bf;
    for (auto _ : state) {
        bf.SetKey(kKey);
        benchmark::DoNotOptimize(&bf);
    }
}

void BM_Blowfish_SetKey_OpenSSL(benchmark::State& state)
{
    OpenSslBlowfish peer;
    if (!peer.cipher) {
        state.SkipWithError("OpenSSL's Blowfish is not available");
        return;
    }
    // Each pass repeats the whole of Key, so choosing the cipher and setting the padding are timed
    // along with the key schedule.
    for (auto _ : state)
        benchmark::DoNotOptimize(peer.Key(kKey, (int)sizeof(kKey) - 1));
}

} // namespace

BENCHMARK(BM_Blowfish_Encode_Ours)->Arg(64)->Arg(65536);
BENCHMARK(BM_Blowfish_Encode_OpenSSL)->Arg(64)->Arg(65536);
BENCHMARK(BM_Blowfish_SetKey_Ours);
BENCHMARK(BM_Blowfish_SetKey_OpenSSL);
BENCHMARK_MAIN();
