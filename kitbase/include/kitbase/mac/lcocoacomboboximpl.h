#pragma once
// The combo box: an editable text field with a drop-down list of suggestions (its manager holds
// the list). Windows drive it by control id through the CB operations of LMacWindow; its text
// changes and end of editing reach the window as the text commands of inputs, a pick in the list
// as its selection-change command. Main thread only.

#include <memory>
#include <string>

#include "kitbase/mac/lcocoacomboboxmanager.h"
#include "platform/appkit/combobox.h"

class LWindow;

// What a pick in the drop-down list does.
class LCocoaComboBoxImplCell {
public:
    // The row's text becomes the box's, the row the selection, and the selection change is
    // reported. A negative row is ignored.
    static void tableViewSelectionDidChange(appkit::View* controlView, int row);
};

class LCocoaComboBoxImpl : public appkit::ComboBox {
public:
    LCocoaComboBoxImpl(const appkit::Rect& rect, LWindow* window);

    LWindow* kitbaseWindow() const { return pWindow; }
    // The control id as tag.
    void setID(int cid) { SetTag(cid); }
    LCocoaComboBoxManager* manager() const { return _manager.get(); }
    void setManager(std::unique_ptr<LCocoaComboBoxManager> manager);
    bool isExtended() const { return _isExtended; }
    void setExtended(bool extended) { _isExtended = extended; }
    // Only the digits 0 to 9 may be typed.
    bool isNumeric() const { return _isNumeric; }
    void setNumeric(bool numeric) { _isNumeric = numeric; }
    const std::string& prompt() const { return _prompt; }
    void setPrompt(const char* text);

    void textDidChange();
    void textDidEndEditing();

    void TextDidChange() override { textDidChange(); }
    void ControlTextDidEndEditing() override { textDidEndEditing(); }
    bool IsPartialStringValid(const std::string& proposed, std::string& error) override;
    void MouseDown(const appkit::Event& event) override;
    void RightMouseDown(const appkit::Event& event) override;
    void WillPopUp() override;
    void SelectionDidChange() override;
    void ListSelectionDidChange(int row) override;

protected:
    ~LCocoaComboBoxImpl() override;

private:
    LWindow* pWindow;
    bool _isExtended = false;
    bool _isNumeric = false;
    std::unique_ptr<LCocoaComboBoxManager> _manager;
    std::string _prompt;
};

// A history entry as the trace may show it: an address's user part and query values hidden.
std::string LComboBoxHistoryTraceText(const char* text);
