#pragma once
// Pictures (NSImage): one or more representations of the same picture (a 2x picture beside the
// plain one), read from files by the window system's codecs, drawn into a context. Counted: the
// last Release deletes the image.

#include <atomic>
#include <memory>
#include <string>

#include "platform/appkit/geometry.h"
#include "platform/coregraphics/context.h"
#include "platform/coregraphics/image.h"

namespace appkit {

class Image {
public:
    // An image without representations (size 0 x 0).
    Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // The picture in the file (PNG, JPEG, TIFF, ICNS, cursor files...); null when it cannot be
    // read.
    static Image* CreateWithContentsOfFile(const std::string& path);

    // Adds the graphics image as the next representation (a bitmap representation of its pixels).
    void AddRepresentation(const cg::Image* image);

    void Retain() { ++count; }
    void Release();

    // The size in points: the first representation's pixels over its scale.
    Size GetSize() const;
    int RepresentationCount() const;

    // Draws the part source of the image (image coordinates: points from the bottom left; an
    // empty source is the whole image) into the destination rectangle of the context's user
    // space, upright in a flipped context, composited over what is there with the context's
    // alpha and the fraction.
    void DrawInRect(cg::Context& context, const cg::Rect& destination, const cg::Rect& source, double fraction) const;

    struct Data;
    Data* data_() const { return data.get(); }

private:
    ~Image();
    std::unique_ptr<Data> data;
    std::atomic<int> count{1};
};

} // namespace appkit
