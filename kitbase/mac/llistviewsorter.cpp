/*
 * Ties a sorter to a list view's manager and sorts through it. LVSorterInit must have found a
 * manager before LVSorterSort can sort; SortStarting runs ahead of either sort.
 */
#include "kitbase/mac/llistviewsorter.h"

#include "kitbase/gen/ldebug.h"
#include "kitbase/gen/lstringprimitives.h"
#include "kitbase/mac/lcocoalistviewmanager.h"
#include "kitbase/mac/lcocoawindow.h"

void LListViewSorter::LVSorterInit(LWindow& window, int cid)
{
    LTRACEPF("%d", cid);
    LCocoaListViewManager* manager = window.LVGetManager(cid);
    if (!manager)
        return;
    pManager = manager;
    manager->setLvSorter(this);
}

void LListViewSorter::LVSorterInit(LWindow& window, int cid, const char* name)
{
    (void)name;
    LVSorterInit(window, cid);
    LTRACEPF("%s", "void LListViewSorter::LVSorterSort(int)");
    SortStarting();
    // -1 stands for no column, which skips the first sort.
    if (nSortColumn != -1 && pManager)
        pManager->sortRowsUsingColumn(nSortColumn);
}

void LListViewSorter::LVSorterSort()
{
    LTRACEPF("%s", "");
    SortStarting();
    if (pManager)
        pManager->sortRows();
}

int LListViewSorter::LVCompareFunc(LListViewSorter* sorter, const char* left, const char* right)
{
    (void)sorter;
    int order = LStringCompareLogical(left, right);
    // Negating the order reverses the sort, while equal texts stay at 0.
    return pManager && pManager->isSortAscending() ? order : -order;
}
