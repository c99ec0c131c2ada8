#pragma once
// The QImage behind a bitmap surface, over the caller's memory.

#include <QImage>

#include "platform/coregraphics/bitmapcontext.h"

namespace cg {

class BitmapSurfacePrivate {
public:
    QImage image;
};

inline QImage& BitmapSurfaceImage(BitmapSurface* surface)
{
    return surface->GetPrivate()->image;
}

} // namespace cg
