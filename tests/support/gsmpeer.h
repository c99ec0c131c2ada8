#pragma once
// GSM 06.10 streams read back by the reference programs: untoast (libgsm-tools) decodes a
// headerless ".gsm" file, sox measures what came out.

#include <string>

// Decodes the file with untoast into 16-bit linear 8000 Hz mono samples (host byte order), in a
// file beside it whose path is returned; empty when untoast fails.
std::string UntoastToLinear(const std::string& gsmPath);

// What sox's "stat" effect says of 16-bit 8000 Hz mono raw samples from skipSeconds on.
struct SoxStat {
    double rms = -1;           // "RMS amplitude", full scale 1
    double roughFrequency = -1; // "Rough frequency", Hz
    double seconds = -1;        // "Length (seconds)"
};
bool SoxStatOfLinear(const std::string& rawPath, double skipSeconds, SoxStat& stat);
