/*
 * Exits with 0 only if both layers together yield 2.
 */
#include "high/high.h"
int main()
{
    return HighAnswer() == 2 ? 0 : 1;
}
