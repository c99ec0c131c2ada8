/*
 * Holds a picture as one or more pixel representations and draws the one that best suits the size
 * on the device. Representations come from a file or from Core Graphics images and are all stored
 * as premultiplied ARGB. The first one sets the size of the whole image, and the drawing code
 * scales source rectangles from that size to the pixels of the chosen one.
 */
#include "platform/appkit/image.h"

#include <QImageReader>

#include <algorithm>

#include "../coregraphics/context_p.h"
#include "../coregraphics/image_p.h"
#include "image_p.h"

namespace appkit {

Image::Image() : data(std::make_unique<Data>()) {}

Image::~Image() = default;

void Image::Release()
{
    // The last release deletes the object, so it has to live on the heap and the caller must not
    // touch it afterwards.
    if (--count == 0)
        delete this;
}

Image* Image::CreateWithContentsOfFile(const std::string& path)
{
    QImageReader reader(QString::fromStdString(path));
    // The file's bytes decide the format, so a wrong or missing extension does no harm.
    reader.setDecideFormatFromContent(true);
    QImage picture = reader.read();
    if (picture.isNull())
        return nullptr;
    Image* image = new Image;
    image->data->representations.push_back(picture.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    // Files holding more sizes of the same picture (icons, TIFF pages) give each as a
    // representation.
    while (reader.jumpToNextImage()) {
        // A later page that can't be decoded ends the scan, and the pages already read are kept.
        QImage next = reader.read();
        if (next.isNull())
            break;
        image->data->representations.push_back(next.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    return image;
}

void Image::AddRepresentation(const cg::Image* image)
{
    if (image)
        data->representations.push_back(
            cg::ImageQImage(image).convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

Size Image::GetSize() const
{
    if (data->representations.empty())
        return Size{};
    // Pixels divided by the device pixel ratio: 64 pixels at ratio 2 count as 32.
    const QImage& first = data->representations.front();
    double ratio = first.devicePixelRatio() > 0 ? first.devicePixelRatio() : 1;
    return Size{first.width() / ratio, first.height() / ratio};
}

int Image::RepresentationCount() const
{
    return (int)data->representations.size();
}

void Image::DrawInRect(cg::Context& context, const cg::Rect& destination, const cg::Rect& source,
                       double fraction) const
{
    if (data->representations.empty())
        return;
    QPainter* painter = context.impl()->Prepare();
    if (!painter)
        return;
    QRectF target(destination.origin.x, destination.origin.y, destination.size.width, destination.size.height);
    // The representation with the most pixels for the device size it is drawn at.
    QRectF device = painter->worldTransform().mapRect(target);
    // Picks the narrowest picture at least as wide as the device target, else the widest. With
    // widths 16, 32 and 64, a target of 24 takes 32 and a target of 100 takes 64.
    const QImage* best = &data->representations.front();
    for (const QImage& image : data->representations) {
        if (image.width() >= device.width() && (best->width() < device.width() || image.width() < best->width()))
            best = &image;
        else if (best->width() < device.width() && image.width() > best->width())
            best = &image;
    }
    Size size = GetSize();
    // Pixels per unit of image size: a 32 pixel picture for a 16 wide image gives 2. An empty
    // source rectangle draws the whole picture.
    double sx = size.width > 0 ? best->width() / size.width : 1;
    double sy = size.height > 0 ? best->height() / size.height : 1;
    QRectF from(0, 0, best->width(), best->height());
    if (source.size.width > 0 && source.size.height > 0) {
        // Image coordinates start at the bottom left.
        from = QRectF(source.origin.x * sx, (size.height - source.origin.y - source.size.height) * sy,
                      source.size.width * sx, source.size.height * sy);
    }
    // Upright whichever way the context is flipped: a mirrored matrix is drawn through a flip of
    // the target.
    QTransform world = painter->worldTransform();
    // The flip maps the target onto itself: with edges 10 and 30, y becomes 40 - y, so the edges
    // swap and the picture stands upright.
    if (world.m22() < 0) {
        painter->translate(0, target.top() + target.bottom());
        painter->scale(1, -1);
    }
    painter->setOpacity(context.Alpha() * std::clamp(fraction, 0.0, 1.0));
    painter->drawImage(target, *best, from);
    painter->setWorldTransform(world);
}

} // namespace appkit
