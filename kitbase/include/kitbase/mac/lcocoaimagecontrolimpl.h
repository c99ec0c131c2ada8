#pragma once
// The image control of a dialog: an icon or picture of the application's resources, centred and
// scaled proportionally into its frame; a control without width or height takes the picture's
// size. It sends no commands. Main thread only.

#include "platform/appkit/imageview.h"

class LCocoaImageControlImpl : public appkit::ImageView {
public:
    explicit LCocoaImageControlImpl(const appkit::Rect& rect);

    // A missing resource logs "Unable to load resource:" and leaves no picture.
    void setImageWithResourceID(int resource);
    void setImageWithResourceName(const char* name);
    void setImageWithResourceImage(appkit::Image* picture);

    void MouseDown(const appkit::Event& event) override;
    void RightMouseDown(const appkit::Event& event) override;

protected:
    ~LCocoaImageControlImpl() override = default;
};
