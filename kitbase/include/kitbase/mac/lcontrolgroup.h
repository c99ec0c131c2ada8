#pragma once
// Views that hold controls of their own which the window finds by id as if they lay in the
// window's view (a radio-button group, an up-down input): GetControlHandle looks one level into
// them.

class LCocoaControlGroup {
public:
    virtual ~LCocoaControlGroup() = default;
};
