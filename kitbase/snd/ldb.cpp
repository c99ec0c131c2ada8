/*
 * Converts between whole decibels held in a signed char and linear values scaled so that 16777216
 * is 0 dB. FromLinear and FromMeanSquare go to decibels by logarithm; the tables of GetTable go
 * back, indexed by the decibel value plus 128.
 */
#include "kitbase/snd/ldb.h"

#include <cmath>

namespace {

int32_t TableEntry(double linear)
{
    double v = std::trunc(linear * 16777216.0 + 0.5);
    // Loud entries saturate: amplitude from 43 dB and power from 22 dB, where the ratio passes
    // 128.
    return v >= 2147483647.0 ? 2147483647 : (int32_t)v;
}

struct LdBTablesClass : LdBTables {
    LdBTablesClass()
    {
        LTRACEF("LdBTablesClass::LdBTablesClass");
        for (int d = -128; d <= 127; d++) {
            bool silent = d <= -127;
            amplitude[d + 128] = silent ? 0 : TableEntry(std::pow(10.0, d / 20.0));
            power[d + 128] = silent ? 0 : TableEntry(std::pow(10.0, d / 10.0));
        }
    }
};

signed char Clamp(double d)
{
    if (d > 127)
        return 127;
    if (d <= -127)
        return -127;
    return (signed char)d;
}

} // namespace

const LdBTables& LdB<signed char>::GetTable()
{
    static const LdBTablesClass tables; // a guarded one-time initialisation
    return tables;
}

LdB<signed char> LdB<signed char>::FromLinear(int32_t amplitude)
{
    if (amplitude <= 0)
        return LdB(Silence);
    // Half a unit away from zero before truncation rounds to nearest: 8388608 gives -6.02, then
    // -6.52, then -6.
    double h = amplitude > 0xFFFFFF ? 0.5 : -0.5;
    return LdB(Clamp(std::trunc(20.0 * std::log10(amplitude / 16777216.0) + h)));
}

LdB<signed char> LdB<signed char>::FromMeanSquare(uint32_t meanSquare)
{
    if (meanSquare == 0)
        return LdB(Silence);
    double h = meanSquare > 8388625 ? 0.5 : -0.5;
    return LdB(Clamp(std::trunc(10.0 * std::log10(meanSquare / 8388626.0) + h)));
}
