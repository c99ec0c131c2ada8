// Our Base64 beside OpenSSL's, on the same buffers (unbroken text, as OpenSSL's block calls
// write it).
#include <benchmark/benchmark.h>

#include "benchdata.h"

#include <openssl/evp.h>
#include <string>
#include <vector>

#include "kitbase/net/lbase64.h"

namespace {

// Times Base64 encoding and decoding, each once through LBase64Encode or LBase64Decode and once
// through OpenSSL's EVP block calls. Each benchmark fills its input from BenchBuffer before the
// timed loop, so only the conversion and, when decoding, the making of the output buffer are
// measured. Both decoders read text written by LBase64Encode. Throughput is counted in raw bytes,
// not in Base64 characters, for both directions.
void BM_Base64_Encode_Ours(benchmark::State& state)
{
    std::vector<unsigned char> data = BenchBuffer(state.range(0));
    LStringLongTemplate<char> out;
    for (auto _ : state) {
        LBase64Encode(data.data(), data.size(), out, BASE64_FLAG_NOCRLF);
        benchmark::DoNotOptimize(out.c_str());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Base64_Encode_OpenSSL(benchmark::State& state)
{
    std::vector<unsigned char> data = BenchBuffer(state.range(0));
    // Room for four characters per started group of three bytes, plus the null that
    // EVP_EncodeBlock appends: 64 bytes give 4 * 66 / 3 + 1 = 89, which is 88 characters and the
    // null.
    std::vector<unsigned char> out(4 * (data.size() + 2) / 3 + 1);
    for (auto _ : state) {
        EVP_EncodeBlock(out.data(), data.data(), (int)data.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Base64_Decode_Ours(benchmark::State& state)
{
    std::vector<unsigned char> data = BenchBuffer(state.range(0));
    LStringLongTemplate<char> text;
    LBase64Encode(data.data(), data.size(), text, BASE64_FLAG_NOCRLF);
    for (auto _ : state) {
        // Declared inside the loop, so creating and releasing the output counts towards the time,
        // as it does for the peer.
        LSizedArray<unsigned char> out;
        LBase64Decode(text.c_str(), text.GetLength(), out);
        benchmark::DoNotOptimize(out.get());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Base64_Decode_OpenSSL(benchmark::State& state)
{
    std::vector<unsigned char> data = BenchBuffer(state.range(0));
    LStringLongTemplate<char> text;
    // Without the flag, line breaks inside the text would make EVP_DecodeBlock fail.
    LBase64Encode(data.data(), data.size(), text, BASE64_FLAG_NOCRLF);
    for (auto _ : state) {
        // The same work as ours: a fresh output buffer per text.
        std::vector<unsigned char> out(text.GetLength() / 4 * 3 + 3);
        // EVP_DecodeBlock writes three bytes for every four characters, padding included: 88
        // characters give 66 bytes for 64 of data, so the buffer must hold more than the original
        // size.
        EVP_DecodeBlock(out.data(), (const unsigned char*)text.c_str(), (int)text.GetLength());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

} // namespace

// Each size leaves one byte over when divided by three, so every run also covers a padded last
// group.
BENCHMARK(BM_Base64_Encode_Ours)->Arg(64)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_Base64_Encode_OpenSSL)->Arg(64)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_Base64_Decode_Ours)->Arg(64)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_Base64_Decode_OpenSSL)->Arg(64)->Arg(1024)->Arg(1 << 20);
BENCHMARK_MAIN();
