#pragma once
// A view that holds controls of its own (radio-button groups, up-down inputs): the control
// lookup also walks its direct subviews.

#include "platform/appkit/view.h"

class LCocoaControlContainer : public appkit::View {
public:
    using appkit::View::View;

protected:
    ~LCocoaControlContainer() override = default;
};
