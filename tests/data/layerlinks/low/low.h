/*
 * Declares the low layer's one function, which HighAnswer calls.
 */
#pragma once
int LowAnswer();
