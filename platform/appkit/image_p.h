#pragma once
// The pictures behind an Image: the window system's images, each with its scale.

#include <QImage>

#include <vector>

#include "platform/appkit/image.h"

namespace appkit {

struct Image::Data {
    std::vector<QImage> representations;
};

} // namespace appkit
