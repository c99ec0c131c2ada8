#pragma once
// An image view (NSImageView) without a frame: its picture centred and scaled proportionally up
// or down to fit. Main thread only.

#include "platform/appkit/view.h"

namespace appkit {

class Image;

class ImageView : public View {
public:
    explicit ImageView(const Rect& frame);

    // Retained; null clears.
    void SetImage(Image* image);
    Image* GetImage() const { return image; }
    // Where the picture is drawn inside the bounds, in points.
    Rect ImageRect() const;

protected:
    ~ImageView() override;

private:
    Image* image = nullptr;
};

} // namespace appkit
