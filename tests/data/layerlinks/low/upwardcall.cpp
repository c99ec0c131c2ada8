// Planted: the low layer reaches up into the high one.
#include "high/high.h"
int LowAsksHigh()
{
    return HighAnswer();
}
