/*
 * Checks date arithmetic in two ways: whole days added to a time_t as seconds, and whole months
 * added through AdjustByMonths. Each result is split into year, month and day by LDateTimeDecoder
 * and compared with a date fixed in the code. The day cases come from a table with their own error
 * texts, while the month cases set dt afresh, so none depends on the one before.
 */
#include "kitbase/gen/ldatetime.h"
#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lunittest.h"

class LUnitTestDateTime : public LUnitTest {
public:
    const char* GetDisplayName() const override { return "LUnitTestDateTime"; }

    void RunTest(LUTInterface& p) override
    {
        LTRACEF("LUnitTestDateTime::RunTest");
        p.SetStatus("Running LUnitTestDateTime", 0);

        LDateTime dtStart;
        // Starting at noon leaves twelve hours on either side, so a result an hour off would still
        // fall on the expected day.
        LDateTime::SetDateYYYYHMMHDDTimeHHCMMCSS(dtStart.ttTime, "2010-01-04 12:00:00");
        const struct {
            int days, year, month, day;
            const char* error;
        } days[] = {
            {1, 2010, 1, 5, "LDateTime failed for dtStart + 1 day."},
            {10, 2010, 1, 14, "LDateTime failed for dtStart + 10 days."},
            {14, 2010, 1, 18, "LDateTime failed for dtStart + 14 days."},
            {80, 2010, 3, 25, "LDateTime failed for dtStart + 80 days."},
            {90, 2010, 4, 4, "LDateTime failed for dtStart + 90 days."},
        };
        // For 80 days, 27 reach January 31, 28 more the end of February 2010, and the remaining 25
        // give March 25.
        for (const auto& d : days) {
            LDateTimeDecoder decoder(LDateTime(dtStart.ttTime + (time_t)d.days * 86400));
            if (decoder.GetYear() != d.year || decoder.GetMonth() != d.month || decoder.GetDay() != d.day)
                p.SetError(d.error);
        }

        LDateTime dt;
        p.SetStatus("Testing 2000-01-01 + 6 months == 2000-07-01", 0);
        LDateTime::SetDateYYYYHMMHDDTimeHHCMMCSS(dt.ttTime, "2000-01-01 00:00:00");
        {
            LDateTimeDecoder decoder(dt.AdjustByMonths(6));
            LUTCHECK(p, decoder.GetYear() == 2000);
            LUTCHECK(p, decoder.GetMonth() == 7);
            LUTCHECK(p, decoder.GetDay() == 1);
        }
        p.SetStatus("Testing 2000-12-01 + 6 months == 2001-06-01", 0);
        LDateTime::SetDateYYYYHMMHDDTimeHHCMMCSS(dt.ttTime, "2000-12-01 00:00:00");
        {
            // The year must carry: 12 + 6 = 18, which is month 6 of 2001.
            LDateTimeDecoder decoder(dt.AdjustByMonths(6));
            LUTCHECK(p, decoder.GetYear() == 2001);
            LUTCHECK(p, decoder.GetMonth() == 6);
            LUTCHECK(p, decoder.GetDay() == 1);
        }
        p.SetStatus("Testing 2000-06-01 + 18 months == 2001-12-01", 0);
        LDateTime::SetDateYYYYHMMHDDTimeHHCMMCSS(dt.ttTime, "2000-06-01 00:00:00");
        {
            // 6 + 18 = 24 is an exact multiple of 12, and must give December 2001, not a month 0
            // of 2002.
            LDateTimeDecoder decoder(dt.AdjustByMonths(18));
            LUTCHECK(p, decoder.GetYear() == 2001);
            LUTCHECK(p, decoder.GetMonth() == 12);
            LUTCHECK(p, decoder.GetDay() == 1);
        }
        LTRACEF("LUnitTestDateTime::~RunTest");
    }
} gLUnitTestDateTime;
