#pragma once
// Binds a library scroll view and its document view to a window and keeps the document's size in
// step with a content size given in pixels: the document is never smaller than the visible area.
// Main thread only.

#include "kitbase/mac/lcocoawindow.h"

class LCustomCocoaScrollView;
class LCocoaViewBase;

class LScrollView {
public:
    LScrollView() = default;
    virtual ~LScrollView();
    LScrollView(const LScrollView&) = delete;
    LScrollView& operator=(const LScrollView&) = delete;

    // Moves the scroll view (window pixels) and sizes the document to at least its size.
    virtual void MoveScrollViewPixels(int x, int y, int width, int height);
    // The visible part moved or was resized.
    virtual void UpdateScroll() {}

    // Binds to the scroll view with that id, or makes one at the window's content frame (with a
    // new 500 x 30 paint view as document when the id is below 1). The two further ids are not
    // used.
    void Init(LWindow& window, int cid, int unused1, int unused2);
    // Binds to a scroll view in the window's content view and its document view.
    void Init(LWindow& window, LCustomCocoaScrollView* scroll, appkit::View* sub);
    // The control with that id (a new paint view for an id below 1) becomes the document view.
    void EmbedSubControl(int id);
    void SetContentSize(int width, int height);
    int GetContentSizeHorizontalPixels() const;
    int GetContentSizeVerticalPixels() const;
    // The scroll view's frame in window pixels (toolbar included).
    void GetViewSize(int& x, int& y, int& width, int& height) const;
    void ScrollVerticallyToPixels(int y);
    // Forgets the views and the window.
    void Destroy();

    LWindow* scrollWindow() const { return pScrollWindow; }
    LCustomCocoaScrollView* scrollView() const { return pScrollView; }
    LCocoaViewBase* documentView() const { return pDocumentView; }

protected:
    LWindow* pScrollWindow = nullptr;
    int contentWidth = 0;
    int contentHeight = 0;
    LCustomCocoaScrollView* pScrollView = nullptr;
    LCocoaViewBase* pDocumentView = nullptr;

private:
    double Scale() const;
    void SizeDocument(double width, double height);
};
