// Our digests beside OpenSSL's, over the same buffers.
#include <benchmark/benchmark.h>

#include "benchdata.h"

#include <openssl/evp.h>
#include <vector>

#include "kitbase/gen/lmd5.h"
#include "kitbase/gen/lsha1.h"
#include "kitbase/gen/lsha2.h"

namespace {

// Times SHA-1, SHA-2 and MD5 over one buffer per run, with each of our classes paired with an
// OpenSSL run of the same digest and sizes. Our SHA benchmarks build a new object in every pass,
// so its construction is part of the time. The OpenSSL side goes through one shared function,
// which takes the digest's name and restarts a single context in every pass.
void BM_SHA1_Ours(benchmark::State& state)
{
    std::vector<unsigned char> data = BenchBuffer(state.range(0));
    unsigned char digest[20];
    for (auto _ : state) {
        LSha1 sha;
        sha.Update(data.data(), data.size());
        sha.GetDigest(digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// One body serves all the SHA-2 classes: T supplies its word type and the number of words in its
// digest. The array is counted in words, but GetDigest is given its size in bytes.
template <class T>
void BM_SHA2_Ours(benchmark::State& state)
{
    std::vector<unsigned char> data = BenchBuffer(state.range(0));
    typename T::Word words[T::GetDigestWordCount()];
    for (auto _ : state) {
        T sha;
        sha.Update(data.data(), (uint32_t)data.size());
        sha.GetDigest(words, sizeof(words));
        benchmark::DoNotOptimize(words);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_MD5_Ours(benchmark::State& state)
{
    std::vector<unsigned char> data = BenchBuffer(state.range(0));
    // Room for MD5's 16 bytes as 32 hex digits and a null; the OpenSSL run produces the raw bytes
    // only.
    char hex[33];
    for (auto _ : state) {
        LMD5::GetMD5(data.data(), (uint32_t)data.size(), hex);
        benchmark::DoNotOptimize(hex);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// name: OpenSSL's digest name.
void OpenSsl(benchmark::State& state, const char* name)
{
    std::vector<unsigned char> data = BenchBuffer(state.range(0));
    // Fetched once before the loop, so the lookup by name isn't timed. It returns null when no
    // loaded provider offers the digest; the early return then has nothing to free.
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    if (!md) {
        state.SkipWithError("OpenSSL's digest is not available");
        return;
    }
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // EVP_MAX_MD_SIZE fits the longest digest, so one buffer serves every name.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    for (auto _ : state) {
        // A finished context can't take more data until it is initialised again, so this must open
        // every pass.
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, data.data(), data.size());
        EVP_DigestFinal_ex(ctx, digest, &n);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// BENCHMARK registers functions that take only the state, so each of these wrappers fixes one
// digest name.
void BM_SHA1_OpenSSL(benchmark::State& state) { OpenSsl(state, "SHA1"); }
void BM_SHA256_OpenSSL(benchmark::State& state) { OpenSsl(state, "SHA256"); }
void BM_SHA384_OpenSSL(benchmark::State& state) { OpenSsl(state, "SHA384"); }
void BM_SHA512_OpenSSL(benchmark::State& state) { OpenSsl(state, "SHA512"); }
void BM_MD5_OpenSSL(benchmark::State& state) { OpenSsl(state, "MD5"); }

} // namespace

// At 64 bytes the padding matters: SHA-1, SHA-256 and MD5 use 64-byte blocks and need a second one
// for it, while SHA-384 and SHA-512 fit data and padding into one 128-byte block. At 1 MiB that
// extra block hardly counts.
BENCHMARK(BM_SHA1_Ours)->Arg(64)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_SHA1_OpenSSL)->Arg(64)->Arg(1024)->Arg(1 << 20);
// The name replaces the template spelling in the results, so it matches the form of the other
// pairs.
BENCHMARK(BM_SHA2_Ours<LSha256>)->Name("BM_SHA256_Ours")->Arg(64)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_SHA256_OpenSSL)->Arg(64)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_SHA2_Ours<LSha384>)->Name("BM_SHA384_Ours")->Arg(64)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_SHA384_OpenSSL)->Arg(64)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_SHA2_Ours<LSha512>)->Name("BM_SHA512_Ours")->Arg(64)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_SHA512_OpenSSL)->Arg(64)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_MD5_Ours)->Arg(64)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_MD5_OpenSSL)->Arg(64)->Arg(1024)->Arg(1 << 20);
BENCHMARK_MAIN();
