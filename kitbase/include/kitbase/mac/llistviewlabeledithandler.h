#pragma once
// What a window hears of the in-place editing of its list's cells: the start and the end of an
// editing, with the edited row and text. A window derives from it and installs itself on the
// list's manager. Main thread only.

class LWindow;

class LListViewLabelEditHandler {
public:
    virtual ~LListViewLabelEditHandler() = default;
    // Installs the handler on the list ("Invalid list view" when the id names no list, "Invalid
    // list view manager. LVInit not yet called?" before LVInit).
    void LVLabelEditInit(LWindow& window, int cid);
    // An editing of one of the list's cells starts; the answer is not used.
    virtual bool EvLVLabelEditBegin(int cid);
    // The editing of a cell of the row ended with the text (UTF-8), confirmed by the person. The
    // row is the one whose cell was edited, whatever is selected by now (a click elsewhere may
    // have moved the selection before the editing ended); -1 when that row is gone.
    virtual void EvLVLabelEditFinish(int cid, int row, const char* text) = 0;
};
