#pragma once
// The base of every owner-drawn control. A paint control is an object the window owns, bound by
// control id to a library view (LCocoaPaintControlImpl) that the window made with
// AddPaintControl. The view hands it drawing, size changes, visibility, keys and, through the
// embedded mouse handler, the mouse. Paint draws in device pixels: the context's matrix is scaled
// by the inverse backing scale factor and the dirty rectangle converted to pixels before it runs.
// Main thread only.

#include "kitbase/mac/lcocoamenu.h"
#include "kitbase/mac/lcocoawindow.h"
#include "kitbase/mac/lkey.h"
#include "kitbase/mac/lmousehandler.h"
#include "kitbase/mac/lpaintsurface.h"

class LPaintControl;
class LGuiFont;

typedef appkit::View* LControlHandle;

// The paint control's mouse handler: every notification goes to the control, moves only inside
// the control's pixels unless the handler holds the mouse capture.
class LPaintControlMouseHandler : public LMouseHandler {
public:
    explicit LPaintControlMouseHandler(LPaintControl* control) : pControl(control) {}

    void EvMouseIn() override;
    void EvMouseOut() override;
    void EvLButtonDown(int x, int y) override;
    void EvDoubleClick(int x, int y) override;
    void EvLButtonUp(int x, int y) override;
    void EvRButtonUp(int x, int y) override;
    void EvRButtonDown(int x, int y) override;
    void EvMouseMove(int x, int y) override;
    void EvMouseHover(int x, int y) override;
    void EvMouseWheel(int x, int y, int delta) override;
    void EvMouseHWheel(int x, int y, int delta) override;

    LPaintControl* pControl;
};

// The creation flags of a paint control: horizontal and vertical scroll bars, and three that
// nothing reads (false).
struct LPaintControlFlags {
    bool bHorzScroll = false;
    bool bVertScroll = false;
    bool bReserved1 = false;
    bool bReserved2 = false;
    bool bReserved3 = false;
};

class LPaintControl : public LPaintSurface, public LPopupMenuCommandReceiver {
public:
    // The control's view (the scroll view when the control is scrollable).
    LControlHandle hControl = nullptr;
    LWindow* pWindow = nullptr;
    LPaintControlMouseHandler mouseHandler;
    // Half opacity while the view is disabled.
    bool bDimWhenDisabled = true;
    // Painting clipped to a rounded rectangle of this radius in pixels, when not 0.
    int cornerRadius = 0;
    bool bScrollable = false;
    bool bIsInitCalled = false;
    // Set by the default PaintControlCommand.
    bool bCommandReceived = false;

    LPaintControl();
    ~LPaintControl() override;
    LPaintControl(const LPaintControl&) = delete;
    LPaintControl& operator=(const LPaintControl&) = delete;

    virtual void EvMouseIn() {}
    virtual void EvMouseOut() {}
    virtual void EvMouseMove(int x, int y) { (void)x, (void)y; }
    virtual void EvMouseHover(int x, int y) { (void)x, (void)y; }
    virtual void EvLButtonDown(int x, int y) { (void)x, (void)y; }
    virtual void EvLButtonUp(int x, int y) { (void)x, (void)y; }
    virtual void EvRButtonUp(int x, int y) { (void)x, (void)y; }
    virtual void EvRButtonDown(int x, int y) { (void)x, (void)y; }
    virtual void EvMButtonUp(int x, int y) { (void)x, (void)y; }
    virtual void EvMButtonDown(int x, int y) { (void)x, (void)y; }
    virtual void EvMouseWheel(int x, int y, int delta) { (void)x, (void)y, (void)delta; }
    virtual void EvMouseHWheel(int x, int y, int delta) { (void)x, (void)y, (void)delta; }
    virtual void EvDoubleClick(int x, int y) { (void)x, (void)y; }
    virtual bool EvKeyDown(LKey key)
    {
        (void)key;
        return false;
    }
    virtual bool EvKeyRepeat(LKey key)
    {
        (void)key;
        return false;
    }
    virtual bool EvKeyUp(LKey key)
    {
        (void)key;
        return false;
    }
    void PaintControlCommand(int command, int detail) override;
    virtual void EvSize() {}
    virtual void EvShow(bool visible) { (void)visible; }
    virtual void Paint(LPaintContext& pd) = 0;

    // Binds to the window's view with that id.
    void Init(LWindow& window, int cid);
    void DestroyPaintControl();

    // Repaint requests; main thread (elsewhere they are reported and still made).
    void Update();
    void UpdateNow();
    // A rectangle of pixels.
    void Update(int x, int y, int w, int h);
    // Moves the painted pixels and repaints.
    void Scroll(int dx, int dy);
    // widthPixels and heightPixels from the view's bounds (truncated).
    void UpdateSize();
    void Enable();
    bool IsEnabled() const;
    void SetOpaque(bool opaque);
    int MapCharacterUnitsToPixelsX(float x) const;
    int MapCharacterUnitsToPixelsY(float y) const;
    // An inter-window message to the window, delivered now; 0 unbound.
    long SendParentInterWinMessage(int id, long wParam, long lParam);
    LWindowHandle GetControlParent() const;
    void FontCreateFromParent(LGuiFont& font, float size, const char* face, LFontStyleValue bold,
                              LFontStyleValue italic, LFontStyleValue underline, LFontStyleValue strikeout);

    // The view's drawing: the context drawn into and the dirty rectangle in points.
    void EvPaint(cg::Context* context, const appkit::Rect& dirty);

    // The view painted: the scroll view's document view when scrollable, else hControl.
    appkit::View* PaintView() const;
    // The paint view is going away: the control forgets its views.
    void PaintViewReleased();

private:
    appkit::View* RepaintView(const char* function) const;
};
