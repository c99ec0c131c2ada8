// Answers that belong behind the platform layer.
#include <QWidget>
#include <pulse/simple.h>
static const char* kStat = "/proc/self/stat";
static const char* kData = "XDG_DATA_HOME";
static int id = CLOCK_MONOTONIC;
