/*
 * Runs untoast and sox as child programs to measure what a GSM file decodes to. UntoastToLinear
 * makes the raw sample file, and its path goes on to SoxStatOfLinear; an empty path means there is
 * nothing to measure.
 */
#include "support/gsmpeer.h"

#include <cstdlib>
#include <cstring>

#include "support/childprocess.h"
#include "support/scratchfiles.h"
#include "support/textlines.h"

std::string UntoastToLinear(const std::string& gsmPath)
{
    // untoast replaces "x.gsm" with "x"; work on a copy so the stream stays.
    const std::string copy = gsmPath + ".copy.gsm";
    WriteWholeFile(copy, ReadWholeFile(gsmPath));
    ChildResult result = RunProgram({"untoast", "-l", "-f", copy});
    // For "a.gsm" the copy is "a.gsm.copy.gsm" and the decoded file "a.gsm.copy".
    const std::string linear = gsmPath + ".copy";
    if (result.ExitCode() != 0 || !PathExists(linear))
        return "";
    return linear;
}

bool SoxStatOfLinear(const std::string& rawPath, double skipSeconds, SoxStat& stat)
{
    ChildResult result = RunProgram({"sox", "-t", "raw", "-r", "8000", "-e", "signed", "-b", "16", "-c", "1", rawPath,
                                     "-n", "trim", std::to_string(skipSeconds), "stat"});
    if (result.ExitCode() != 0)
        return false;
    // sox writes the stat report to standard error, so that is the text searched.
    for (const std::string& line : SplitLines(result.stderrText)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const double value = atof(line.c_str() + colon + 1);
        if (line.rfind("RMS     amplitude", 0) == 0)
            stat.rms = value;
        else if (line.rfind("Rough   frequency", 0) == 0)
            stat.roughFrequency = value;
        else if (line.rfind("Length (seconds)", 0) == 0)
            stat.seconds = value;
    }
    // A line that is absent leaves its field as the caller passed it, -1 in a fresh SoxStat.
    return stat.rms >= 0 && stat.roughFrequency >= 0;
}
