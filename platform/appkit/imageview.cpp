/*
 * Shows an image scaled to fit and centred in a view, through a widget that paints it. The view
 * holds a counted reference to the image, and the widget keeps only a plain pointer back to the
 * view. At each paint the widget asks the view for the image and its rectangle, so a new image or
 * new bounds need no more than a repaint.
 */
#include "platform/appkit/imageview.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>

#include "image_p.h"
#include "nativewidget_p.h"
#include "platform/appkit/image.h"

namespace appkit {

namespace {

// How strongly a disabled view's picture shows.
constexpr double kDisabledOpacity = 0.5;

class ImageWidget : public PressForwardingWidget<QWidget> {
protected:
    void paintEvent(QPaintEvent* event) override
    {
        (void)event;
        auto* imageView = static_cast<ImageView*>(view);
        Image* image = imageView ? imageView->GetImage() : nullptr;
        if (!image || image->data_()->representations.empty())
            return;
        // The representation with the most pixels: the window system scales it to the device.
        const QImage* best = &image->data_()->representations.front();
        // Only a strictly wider picture replaces the choice, so the first of equal widths wins.
        for (const QImage& each : image->data_()->representations)
            if (each.width() > best->width())
                best = &each;
        Rect at = imageView->ImageRect();
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!isEnabled())
            painter.setOpacity(kDisabledOpacity);
        painter.drawImage(QRectF(at.origin.x, at.origin.y, at.size.width, at.size.height), *best);
    }
};

NativeWidget* MakeImageWidget(ImageView* owner)
{
    auto* widget = new ImageWidget;
    widget->view = owner;
    return new NativeWidget(widget);
}

} // namespace

// The view is not yet constructed when its pointer is passed on; MakeImageWidget only stores it.
ImageView::ImageView(const Rect& frameRect) : View(frameRect, MakeImageWidget(this)) {}

ImageView::~ImageView()
{
    // Cleared so that a paint arriving after this point finds no view and draws nothing.
    if (auto* widget = static_cast<ImageWidget*>(WidgetOf(this)))
        widget->view = nullptr;
    if (image)
        image->Release();
}

void ImageView::SetImage(Image* picture)
{
    // Retained before the old image is released: setting the same image again could otherwise
    // delete it in between.
    if (picture)
        picture->Retain();
    if (image)
        image->Release();
    image = picture;
    SetNeedsDisplay();
}

Rect ImageView::ImageRect() const
{
    if (!image)
        return Rect{};
    Size size = image->GetSize();
    Rect bounds = Bounds();
    if (size.width <= 0 || size.height <= 0)
        return Rect{};
    // Proportionally up or down, centred.
    double scale = std::min(bounds.size.width / size.width, bounds.size.height / size.height);
    // A 200 by 100 image in 100 by 100 bounds gets scale 0.5, so it is 100 by 50 and starts at y
    // 25.
    double w = size.width * scale;
    double h = size.height * scale;
    return MakeRect((bounds.size.width - w) / 2, (bounds.size.height - h) / 2, w, h);
}

bool ImageView::IsEnabled() const
{
    QWidget* widget = WidgetOf(this);
    // Qt also reports a widget as disabled while a parent of it is disabled.
    return widget && widget->isEnabled();
}

void ImageView::SetEnabled(bool enabled)
{
    if (QWidget* widget = WidgetOf(this)) {
        widget->setEnabled(enabled);
        widget->update();
    }
}

} // namespace appkit
