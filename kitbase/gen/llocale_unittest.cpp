/*
 * Checks ftotl and ttofl against one table of values and texts. Each value is formatted and
 * compared with its text, then that text is read back and compared with the value.
 */
#include <cmath>
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/llocale.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/gen/lunittest.h"

namespace {

// The text without its leading and trailing blanks and control characters.
void CutBlanks(const char* text, char* out, size_t size)
{
    // The cast keeps bytes from 128 up from counting as negative, and so as blanks, where char is
    // signed.
    while (*text && (unsigned char)*text < 33)
        text++;
    size_t n = strlen(text);
    while (n > 0 && (unsigned char)text[n - 1] < 33)
        n--;
    // Longer text is cut to leave room for the terminator; size must be at least 1, or size - 1
    // would wrap.
    if (n >= size)
        n = size - 1;
    memcpy(out, text, n);
    out[n] = 0;
}

} // namespace

class LUnitTestLocale : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestLocale"; }

    void RunTest(LUTInterface& p) override
    {
        LTRACEF("LUnitTestLocale::RunTest");
        p.SetStatus("Running LUnitTestLocale", 0);
        const struct {
            double value;
            const char* text;
        } pairs[] = {
            {0, "0.000000"},
            {1, "1.000000"},
            {12345.6789, "12345.678900"},
            {12345.6789, "12345.678900"},
            {-12345.6789, "-12345.678900"},
            {1.09099, "1.090990"},
            {1.19999, "1.199990"},
            {1.2, "1.200000"},
            {-12.34, "    -12.340000      "},
        };
        for (const auto& pair : pairs) {
            char szText[LFTOTL_MAXCHARS];
            ftotl(pair.value, szText);
            char expected[LSTR];
            // The padded entry tests that ttofl skips blanks, but ftotl writes none, so its result
            // is compared with the trimmed text.
            CutBlanks(pair.text, expected, sizeof(expected));
            if (strcmp(szText, expected) != 0) {
                p.SetErrorF("ftotl (%lf) did not convert correctly, expected \"%s\", szText=\"%s\".", pair.value,
                            expected, szText);
                continue;
            }
            double read = ttofl(pair.text);
            // Near 12345.6789 neighbouring doubles lie about 1.8e-12 apart, so only an exact match
            // passes there; between 1 and 2 a difference of one step is accepted.
            if (fabs(read - pair.value) > 2.220446049250313e-16)
                p.SetErrorF("ttofl (%s) did not convert correctly, string \"%s\", double %f.", pair.text, szText,
                            read);
        }
        LTRACEF("LUnitTestLocale::~RunTest");
    }
} gLUnitTestLocale;
