#pragma once
// A window's sorting of one of its lists: attached to the list's manager, it orders the rows by
// its compare function (natural order by default: digit runs by value, letters without case).
// The window usually derives from it. Main thread only.

#include <cstdint>

class LWindow;
class LCocoaListViewManager;

class LListViewSorter {
public:
    LListViewSorter() = default;
    LListViewSorter(const LListViewSorter&) = delete;
    LListViewSorter& operator=(const LListViewSorter&) = delete;

    // Attaches the sorter to the list's manager (nothing, silently, when the id names no list).
    void LVSorterInit(LWindow& window, int cid);
    // The same, then sorts by nSortColumn (not for -1). The name is not used.
    void LVSorterInit(LWindow& window, int cid, const char* name);
    // Sorts the rows again by the list's active sort.
    void LVSorterSort();

    // Negative when left sorts first in ascending order; given its ascending answer negated while
    // the list sorts descending. nData1 and nData2 hold the two cells' data meanwhile.
    virtual int LVCompareFunc(LListViewSorter* sorter, const char* left, const char* right);
    virtual void SortStarting() {}
    virtual void SortCompleted() {}

    LCocoaListViewManager* pManager = nullptr;
    int32_t nSortColumn = 0;
    uint64_t nData1 = 0;
    uint64_t nData2 = 0;

protected:
    ~LListViewSorter() = default;
};
