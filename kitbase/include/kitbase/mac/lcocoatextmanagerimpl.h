#pragma once
// The text layout engine behind the paint surface's text operations: one text system (layout,
// text storage, one container, a paragraph style) that lays a text out in a rectangle with the
// paint context's font, colours and outline, an alignment, wrapping and trimming, and draws it
// into the context or answers its size. The main thread shares one engine; any other thread
// makes one per call.

#include <string>

#include "kitbase/mac/lpaintsurface.h"
#include "platform/appkit/textlayout.h"

class LCocoaTextManagerImpl {
public:
    // The main thread's engine, made on first use and kept for the life of the process.
    static LCocoaTextManagerImpl* sharedTextManager();

    LCocoaTextManagerImpl() : LCocoaTextManagerImpl(nullptr) {}
    explicit LCocoaTextManagerImpl(LPaintContext* pd);
    LCocoaTextManagerImpl(const LCocoaTextManagerImpl&) = delete;
    LCocoaTextManagerImpl& operator=(const LCocoaTextManagerImpl&) = delete;

    cg::Size measureText(const char* text, LPaintContext* pd, const LDrawTextFormat* format,
                         const LBoundingBox2f* box);
    void drawText(const char* text, LPaintContext* pd, const LDrawTextFormat* format, const LBoundingBox2f* box,
                  bool background);

    void setText(const std::string& text);
    void setBoundingRect(double x, double y, double w, double h);
    void setFormat(const LDrawTextFormat* format);
    void updateFont();
    cg::Size measure();
    void draw();
    void setPaintData(LPaintContext* pd) { ppd = pd; }
    void setTransparentBackground(bool transparent) { bIsTransparent = transparent; }

    // The text as it stands (after a cut with an ellipsis, the cut one).
    const std::string& text() const { return nszText; }
    double originPointOffset() const { return dOriginPointOffset; }

    struct ParagraphStyle {
        appkit::TextAlignment alignment = appkit::TextAlignment::Natural;
        appkit::LineBreakMode lineBreakMode = appkit::LineBreakMode::WordWrap;
    };
    const ParagraphStyle& paragraph() const { return paragraphStyle; }
    // The layout manager, text storage and container.
    appkit::TextLayout& layoutManager() { return layout; }

private:
    void applyParagraphStyle();
    void cutWithEllipsis();

    appkit::TextLayout layout;
    cg::Point originPoint;
    double dOriginPointOffset = 0;
    std::string nszText;
    ParagraphStyle paragraphStyle;
    cg::Size nsSizeContainer;
    LPaintContext* ppd = nullptr;
    bool bIsTransparent = false;
};
