#pragma once
// The scroll view of scrolled controls (lists, trees, edit controls, scrollable paint controls):
// it carries the control's id, so the control is found as its scroll view, whose document view
// is the control itself. Enabling passes on to the control. Main thread only.

#include "platform/appkit/scrollview.h"

class LScrollView;

class LCustomCocoaScrollView : public appkit::ScrollView {
public:
    LCustomCocoaScrollView(const appkit::Rect& rect, int cid);

    // The object that manages the scrolled content's size, when one is bound (not owned).
    LScrollView* kitbaseScrollView() const { return pScrollView; }
    void setKitbaseScrollView(LScrollView* scrollView) { pScrollView = scrollView; }
    bool hasSubView() const { return bHasSubView; }
    void setSubView(appkit::View* view);

    void SetEnabled(bool enabled) override;
    bool IsEnabled() const override;
    bool HasEnabledState() const override { return true; }
    void BoundsDidChange() override;

protected:
    ~LCustomCocoaScrollView() override = default;

private:
    LScrollView* pScrollView = nullptr;
    bool bHasSubView = false;
};
