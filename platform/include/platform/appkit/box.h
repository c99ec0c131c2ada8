#pragma once
// A box (NSBox): a titled group frame, or a separator line. The group draws on the window's
// background colour. Main thread only.

#include <string>

#include "platform/appkit/view.h"

namespace appkit {

enum class BoxType { Primary, Separator };
enum class BoxTitlePosition { None, AtTop };

class Box : public View {
public:
    Box(const Rect& frame, BoxType type);

    BoxType Type() const { return type; }
    void SetTitle(const std::string& title);
    const std::string& Title() const { return title; }
    void SetTitlePosition(BoxTitlePosition position);
    BoxTitlePosition TitlePosition() const { return titlePosition; }
    void SetTitleFont(const Font& font);
    Font TitleFont() const;

protected:
    ~Box() override = default;

private:
    void ShowTitle();

    BoxType type;
    std::string title;
    BoxTitlePosition titlePosition = BoxTitlePosition::AtTop;
};

} // namespace appkit
