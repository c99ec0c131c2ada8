// The widths of the standard buttons.
#include "kitbase/mac/lcocoawindow.h"

int LMacWindow::MeasureButtonWidthPixels(int id) const
{
    // Only the library's own push buttons measure their text; there are none of those here yet.
    (void)id;
    return 0;
}

int LMacWindow::MeasureOkButtonWidthPixels() const
{
    int least = (int)(96 * GetBackingScaleFactor(hwndDlg));
    int measured = MeasureButtonWidthPixels(IDOK);
    return measured > least ? measured : least;
}

int LMacWindow::MeasureCancelButtonWidthPixels() const
{
    int least = (int)(96 * GetBackingScaleFactor(hwndDlg));
    int measured = MeasureButtonWidthPixels(IDCANCEL);
    return measured > least ? measured : least;
}
