/*
 * Defines a global pointer, null until other code sets it.
 */
#include "kitbase/gen/larray.h"

LArrayLargeAllocationTest gpfnLArrayLargeAllocationTest = nullptr;
