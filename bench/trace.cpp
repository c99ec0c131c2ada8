// One information line of the trace, as a list writes one for each cell it sets, beside what any
// such line must cost at least: the same finished text written with one write() to a file opened
// for appending and one to standard error (the trace keeps every line in the file and on
// standard error before the call returns). The difference is the trace's own work: the method
// name, the time and thread columns, the alert and live-view steps.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kitbase/gen/ldebug.h"

namespace {

struct Cell {
    void setItemText(const char* text, int row, int column)
    {
        LTRACEPF("Text: %s, row: %d, column: %d", text, row, column);
    }
};

void BM_TraceLine(benchmark::State& state)
{
    Cell cell;
    int row = 0;
    for (auto _ : state)
        cell.setItemText("Grabación 000123.wav", row++, 3);
}

// The peer: a line of the same length formatted by snprintf and written to both places.
void BM_TwoWrites(benchmark::State& state)
{
    std::string path = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/bench-trace-peer.txt";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd == -1) {
        state.SkipWithError("no file");
        return;
    }
    int row = 0;
    char line[256];
    for (auto _ : state) {
        int n = snprintf(line, sizeof line, "00:00:01.234  Main  Cell::setItemText Text: %s, row: %d, column: %d\r\n",
                         "Grabación 000123.wav", row++, 3);
        benchmark::DoNotOptimize(write(fd, line, (size_t)n));
        benchmark::DoNotOptimize(write(STDERR_FILENO, line, (size_t)n));
    }
    close(fd);
    unlink(path.c_str());
}

} // namespace

BENCHMARK(BM_TraceLine);
BENCHMARK(BM_TwoWrites);
BENCHMARK_MAIN();
