// Our JSON reader beside RapidJSON's DOM, both parsing the same text into a tree (and freeing
// it) per iteration. The text is shaped like the file listings of a cloud storage service:
// pages of file records with nested objects and arrays, strings with escapes and non-ASCII
// text, integers, fractions and booleans.
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>

#include "kitbase/gen/ljsonvalue.h"
#include "kitbase/gen/ljsonvaluereader.h"

namespace {

// A few MB of listing: pages of records, each page an array of at most 1000 entries as the
// services send them.
std::string ListingText(int pages, int filesPerPage)
{
    uint32_t state = 12345;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    std::string out = "{\"kind\":\"files#list\",\"pages\":[";
    for (int p = 0; p < pages; p++) {
        out += p ? "," : "";
        out += "{\"nextPageToken\":\"tok" + std::to_string(next()) + "\",\"incompleteSearch\":false,\"files\":[";
        for (int f = 0; f < filesPerPage; f++) {
            uint32_t r = next();
            out += f ? "," : "";
            out += "\n  {\"id\":\"1Ab" + std::to_string(r) + "xYz\",";
            out += "\"name\":\"Grabaci\\u00f3n 2026-12-" + std::to_string(1 + r % 28) + " " + std::to_string(r % 240000) +
                   ".mp3\",";
            out += "\"mimeType\":\"audio\\/mpeg\",\"size\":" + std::to_string((uint64_t)r * 37) + ",";
            out += "\"duration\":" + std::to_string(r % 7200) + "." + std::to_string(r % 1000) + ",";
            out += "\"modifiedTime\":\"2026-12-14T09:15:00.000Z\",\"starred\":" + std::string(r % 3 ? "false" : "true") +
                   ",\"trashed\":false,";
            out += "\"parents\":[\"0Bx" + std::to_string(r % 97) + "\",\"root\"],";
            out += "\"owners\":[{\"displayName\":\"Jos\xC3\xA9 P\xC3\xA9rez\",\"emailAddress\":\"user" +
                   std::to_string(r % 50) + "@example.com\",\"me\":true}],";
            out += "\"description\":\"Take " + std::to_string(r % 9) +
                   " \\\"live\\\"\\nline two\\tindented\",\"tags\":[],\"properties\":{},\"version\":" +
                   std::to_string(r % 100000) + "}";
        }
        out += "]}";
    }
    out += "]}";
    return out;
}

// The listing of state.range(0) records, in pages of 1000.
const std::string& Text(int64_t records)
{
    static std::map<int64_t, std::string> texts;
    std::string& text = texts[records];
    if (text.empty())
        text = ListingText((int)((records + 999) / 1000), (int)std::min<int64_t>(records, 1000));
    return text;
}

void BM_JSON_Parse_Ours(benchmark::State& state)
{
    const std::string& text = Text(state.range(0));
    LProcessInterfaceVoid job;
    for (auto _ : state) {
        LJSONValueNamedTemplate<char> root;
        LJSONValueReaderTemplate<char> reader;
        if (reader.Read(job, root, text.c_str()) != LPROCESS_COMPLETE) {
            state.SkipWithError("our reader failed");
            return;
        }
        benchmark::DoNotOptimize(root.type);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)text.size());
}

void BM_JSON_Parse_RapidJSON(benchmark::State& state)
{
    const std::string& text = Text(state.range(0));
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse(text.c_str());
        if (document.HasParseError()) {
            state.SkipWithError("RapidJSON failed");
            return;
        }
        benchmark::DoNotOptimize(document.IsObject());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)text.size());
}

} // namespace

// Ten times the records should cost about ten times the time.
BENCHMARK(BM_JSON_Parse_Ours)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JSON_Parse_RapidJSON)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
