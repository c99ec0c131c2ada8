#pragma once
// An image view (NSImageView) without a frame: its picture centred and scaled proportionally up
// or down to fit; a disabled one draws its picture dimmed. Main thread only.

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

    bool IsEnabled() const override;
    void SetEnabled(bool enabled) override;
    bool HasEnabledState() const override { return true; }

protected:
    ~ImageView() override;

private:
    Image* image = nullptr;
};

} // namespace appkit
