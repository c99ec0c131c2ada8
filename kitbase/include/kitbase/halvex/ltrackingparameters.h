#pragma once
// The usage query the program appends to the maker's online help address: product, version and
// installation, help pages opened, one command chosen at random with its use count, days since
// the first install and runs. Every value read from the settings is percent-encoded, so none
// can add parameters of its own. Main thread only (the command counters are the main window's).

#include "kitbase/gen/lprintf.h"

// "?software=...&version=6.19MAC&base=kelvaro&domain=halvex", "&ref=" and "&svar=" when set,
// then "&instby=...&iid=...&help=N".
void LTrackingParametersAppendCommon(LFixedLengthStringWriter& writer);
// The text of LOptionsCountBuildString.
void LTrackingParametersAppendUsage(LFixedLengthStringWriter& writer);
// "&days=D&runs=R" with "Settings"/"Runs" (0 when unset).
void LTrackingParametersAppendLongTerm(LFixedLengthStringWriter& writer, int days);

// Whole days since "Settings"/"InstallDateFirst", rounded half up; false (days 0, traced) when
// the first install was not recorded.
bool LAppGetDaysSinceFirstInstalled(int& days);

// out (at least 16 characters) = "&usage=%04X%02X" for one command counter in use, chosen at
// random (its id's low 16 bits, its count limited to 255); empty when no counter is in use.
void LOptionsCountBuildString(char* out);

// Picks the counter: an index below n (n > 0). By default seeded from the time of day as the
// usage string always was; tests put a fixed choice in its place.
typedef unsigned (*LOptionsCountPickFunction)(unsigned n);
extern LOptionsCountPickFunction gpfnLOptionsCountPick;
unsigned LOptionsCountPickRandom(unsigned n);
