/*
 * Builds its answer on the low layer's: 1 + 1 gives 2.
 */
#include "high/high.h"
#include "low/low.h"
int HighAnswer()
{
    return LowAnswer() + 1;
}
