/*
 * Supplies the constant 1 from which the high layer counts.
 */
#include "low/low.h"
int LowAnswer()
{
    return 1;
}
