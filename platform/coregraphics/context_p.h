#pragma once
// The painter behind a context, for the other platform folders that draw into one (images,
// text). Qt stays here and in the platform sources.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <memory>
#include <vector>

#include "platform/coregraphics/bitmapcontext.h"
#include "platform/coregraphics/context.h"

namespace cg {

class Context::Impl {
public:
    // Over an image: one of its own or a bitmap surface's (the caller's memory, drawn into
    // where it is). The surface holds a count while the context lives.
    Impl(std::unique_ptr<QImage> ownImage, BitmapSurface* surface, double scale);
    // Over a painter that someone else set up (a widget being painted) whose logical units are
    // points of a surface heightPixels device pixels high at the given scale.
    Impl(QPainter* painter, int widthPixels, int heightPixels, double scale);
    ~Impl();

    // The painter with the whole state applied: clip, the matrix (user space to the painter's
    // units), opacity and antialiasing.
    QPainter* Prepare();
    // User space to the painter's own units: ctm then device to painter.
    QTransform UserToPainter() const { return state.ctm * deviceToPainter; }

    struct GState {
        QTransform ctm;
        QColor fill = QColor(0, 0, 0);
        QColor stroke = QColor(0, 0, 0);
        std::shared_ptr<QImage> patternTile;
        QTransform patternMatrix;
        double lineWidth = 1;
        Qt::PenCapStyle cap = Qt::FlatCap;
        double alpha = 1;
        bool antialias = true;
        bool hasClip = false;
        QPainterPath clip; // painter units
    };

    std::unique_ptr<QImage> ownImage;
    BitmapSurface* surface = nullptr;
    QImage* image = nullptr; // what is drawn into: ownImage's or the surface's
    std::unique_ptr<QPainter> ownPainter;
    QPainter* painter = nullptr;
    int widthPixels = 0;
    int heightPixels = 0;
    double scale = 1;
    QTransform deviceToPainter;
    GState state;
    std::vector<GState> stack;
    QPainterPath path; // painter units
};

} // namespace cg
