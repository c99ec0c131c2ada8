// Offences of the driver.
#include "kitbase/gen/lthread.h"
#include "ke/lthread.h"
static int id = CLOCK_MONOTONIC;
