#pragma once
// What a window hears of the in-place editing of its list's cells: the start and the end of an
// editing, with the edited text. A window derives from it and installs itself on the list's
// manager; the edited row is the list's first selected row. Main thread only.

class LWindow;

class LListViewLabelEditHandler {
public:
    virtual ~LListViewLabelEditHandler() = default;
    // Installs the handler on the list ("Invalid list view" when the id names no list, "Invalid
    // list view manager. LVInit not yet called?" before LVInit).
    void LVLabelEditInit(LWindow& window, int cid);
    // An editing of one of the list's cells starts; the answer is not used.
    virtual bool EvLVLabelEditBegin(int cid);
    // The editing ended with the text (UTF-8).
    virtual void EvLVLabelEditFinish(int cid, const char* text) = 0;
};
