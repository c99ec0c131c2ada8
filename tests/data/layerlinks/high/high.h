/*
 * Declares the high layer's one function, for main and others.
 */
#pragma once
int HighAnswer();
