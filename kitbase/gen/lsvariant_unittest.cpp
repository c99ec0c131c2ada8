/*
 * Checks the variant iterator with an empty string and with three joined entries that use both
 * prefixes. The global object at the end registers the test through the LUnitTest constructor.
 * CopyEntry makes a terminated string of the current entry, since the iterator's pointer runs on
 * into the entries that follow.
 */
#include <cstring>

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/gen/lsvariant.h"
#include "kitbase/gen/ltypes.h"
#include "kitbase/gen/lunittest.h"

namespace {

// The current entry, cut to the buffer.
void CopyEntry(const LSVariantIterator& svi, char* szName)
{
    size_t n = LSVariantIterator::GetNameLength(svi.GetCurrent());
    if (n > LSTR - 1)
        n = LSTR - 1;
    memcpy(szName, svi.GetCurrent(), n);
    szName[n] = 0;
}

} // namespace

class LUnitTestSVariant : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestSVariant"; }
    int GetTestSpeed() const override { return 0; }

    void RunTest(LUTInterface& p) override
    {
        LTRACEPF("Start");
        p.SetStatus("Running LUnitTestSVariant", 0);
        {
            LSVariantIterator svi("");
            LUTCHECK(p, !svi.IsValid());
        }
        {
            // The entries are 14, 15 and 16 characters long, so they start at offsets 0, 14 and
            // 29.
            LSVariantIterator svi("KITBASEAlphaonKITBASEBravooffKELVAROCharlieon");
            char szName[LSTR];
            LUTCHECK(p, svi.IsValid());
            CopyEntry(svi, szName);
            LUTCHECK(p, tstrcmp(szName, "KITBASEAlphaon") == 0);
            LUTCHECK(p, svi.Next());
            CopyEntry(svi, szName);
            LUTCHECK(p, tstrcmp(szName, "KITBASEBravooff") == 0);
            LUTCHECK(p, svi.Next());
            CopyEntry(svi, szName);
            LUTCHECK(p, tstrcmp(szName, "KELVAROCharlieon") == 0);
            // The last step lands on the terminator, where no prefix matches.
            LUTCHECK(p, !svi.Next());
            LUTCHECK(p, !svi.IsValid());
        }
        LTRACEPF("Finished");
    }
} gLUnitTestSVariant;
