/*
 * Implements push, check, radio, help and disclosure buttons over one toolkit widget. The view
 * holds the title, state, kind and image, and the widget reads them when it paints to choose what
 * the style draws. A mouse press goes to the view first; the toolkit tracks it only if the view's
 * handling raised the tracking flag. The click that results comes back through ButtonAccess, which
 * steps the state before calling the view's handler. Radio buttons differ: their state follows the
 * widget's checked flag, which the toolkit keeps exclusive. Changes to the look end in Refresh,
 * which sets the alignment insets and schedules a repaint.
 */
#include "platform/appkit/button.h"

#include <QAbstractButton>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

#include "font_p.h"
#include "image_p.h"
#include "nativewidget_p.h"
#include "platform/appkit/image.h"

namespace appkit {

namespace {

// Cocoa's metrics of a regular-size button, in points: the padding around a title, the space
// between image and title, the glyph of check boxes and radio buttons with the gap after it, and
// the fixed sizes of help buttons and disclosure triangles.
constexpr double kPushPadding = 28;
constexpr double kPushHeight = 21;
constexpr double kSquarePadding = 12;
constexpr double kSquareVerticalPadding = 8;
constexpr double kImageTitleGap = 4;
constexpr double kCheckGlyph = 22;
constexpr double kCheckHeight = 18;
constexpr double kHelpSide = 21;
constexpr double kDisclosureSide = 13;

// These two kinds are drawn by the style as glyph plus label, and are measured with room for the
// glyph.
bool IsCheckKind(unsigned type)
{
    return type == kButtonTypeSwitch || type == kButtonTypeRadio;
}

QString Escaped(const std::string& text)
{
    // The style reads & as a mnemonic in check box and radio labels.
    return QString::fromStdString(text).replace("&", "&&");
}

// The picture of an image for a size in device pixels: its representation with the most pixels.
const QImage* BestRepresentation(const Image* image)
{
    if (!image || image->data_()->representations.empty())
        return nullptr;
    const QImage* best = &image->data_()->representations.front();
    // Only widths are compared, and on a tie the earlier entry stays. The result points into the
    // image's own list, so it must not be kept beyond that list.
    for (const QImage& each : image->data_()->representations)
        if (each.width() > best->width())
            best = &each;
    return best;
}

} // namespace

// The button's widget: draws the button as its kind asks through the style, and hands the mouse
// down to the view before the toolkit tracks it.
class ButtonWidget : public QAbstractButton {
public:
    // Without mouse tracking the toolkit reports moves only while a button is held, and MouseMoved
    // would never be called.
    explicit ButtonWidget(Button* owner) : view(owner) { setMouseTracking(true); }
    // Not owned. The Button's destructor clears it, and the widget can still receive events after
    // that, so the event handlers test it first.
    Button* view;

protected:
    // Entering, leaving and moving reach the view as Cocoa's tracking area reports them.
    void enterEvent(QEnterEvent* event) override
    {
        QAbstractButton::enterEvent(event);
        // The flag makes entered and exited calls alternate, and paintEvent reads it to decide on
        // a hover border. It is set before the handler runs, so the handler already sees the new
        // value.
        if (view && !view->pointerInside) {
            view->pointerInside = true;
            Held(view, [](Button* b) { b->MouseEntered(nullptr); });
            update();
        }
    }
    void leaveEvent(QEvent* event) override
    {
        QAbstractButton::leaveEvent(event);
        if (view && view->pointerInside) {
            view->pointerInside = false;
            Held(view, [](Button* b) { b->MouseExited(nullptr); });
            update();
        }
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // Moves with a button held belong to the toolkit's tracking and are not reported as
        // MouseMoved.
        if (view && event->buttons() == Qt::NoButton) {
            Event e = MouseEventFromQt(this, *event, kEventMouseMoved, view);
            Held(view, [&e](Button* b) { b->MouseMoved(e); });
        }
        QAbstractButton::mouseMoveEvent(event);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (!view) {
            QAbstractButton::mousePressEvent(event);
            return;
        }
        // The extra reference keeps the button alive through its own handler, so the tracking flag
        // can still be read afterwards.
        Button* held = view;
        held->Retain();
        // Cleared first so that an earlier press cannot leave it raised. If the handling does not
        // reach Button::MouseDown, it stays false and the toolkit never sees this press.
        held->tracking = false;
        DeliverMousePress(this, *event, held, 1);
        // The toolkit tracks the button only when the view's handling asked for it.
        bool track = view && held->tracking && event->button() != Qt::RightButton;
        // The decision is already in a local by now: after the release below the button may no
        // longer exist.
        held->tracking = false;
        held->Release();
        if (track)
            QAbstractButton::mousePressEvent(event);
        else
            event->accept();
    }

    // A Cocoa button leaves the arrow keys to the views behind it (the window's shortcuts); only
    // radio buttons move among themselves with them.
    void keyPressEvent(QKeyEvent* event) override
    {
        const int key = event->key();
        const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
        if (arrow && !(view && view->ButtonType() == kButtonTypeRadio)) {
            // An ignored key event is passed on to the parent widget; an accepted one would stop
            // here.
            event->ignore();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent* event) override
    {
        if (!view)
            return;
        if (view->DrawsItself()) {
            // A view that draws itself gets none of the style's drawing below.
            PaintThroughDrawRect(this, view, event->rect());
            return;
        }
        QPainter painter(this);
        unsigned type = view->ButtonType();
        QStyleOptionButton option;
        option.initFrom(this);
        if (isDown())
            option.state |= QStyle::State_Sunken;
        // One of the three flags is set: on, no change for mixed, or off. The style draws the
        // check mark or the latched bevel from it.
        if (view->State() == kControlStateOn)
            option.state |= QStyle::State_On;
        else if (view->State() == kControlStateMixed)
            option.state |= QStyle::State_NoChange;
        else
            option.state |= QStyle::State_Off;
        if (IsCheckKind(type)) {
            // The style draws both glyph and label here, so image, image position and alignment
            // play no part for these kinds.
            option.text = Escaped(view->Title());
            style()->drawControl(type == kButtonTypeRadio ? QStyle::CE_RadioButton : QStyle::CE_CheckBox, &option,
                                 &painter, this);
            return;
        }
        if (view->BezelStyle() == kBezelStyleDisclosure) {
            // The arrow points down only when the state is on; off and mixed both give the
            // right-pointing one.
            style()->drawPrimitive(view->State() == kControlStateOn ? QStyle::PE_IndicatorArrowDown
                                                                     : QStyle::PE_IndicatorArrowRight,
                                   &option, &painter, this);
            return;
        }
        // A button answering to Return is drawn as the window's default button.
        if (view->KeyEquivalent() == "\r")
            option.features |= QStyleOptionButton::DefaultButton;
        // A border shown only under the pointer shows whole there, and while pressed or latched on.
        bool hoverBorder = view->ShowsBorderOnlyWhileMouseInside();
        if (!hoverBorder && (type == kButtonTypeMomentaryPushIn || type == kButtonTypePushOnPushOff))
            option.features |= QStyleOptionButton::Flat;
        if (!hoverBorder || view->pointerInside || isDown() || view->State() == kControlStateOn)
            style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
        QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
        // The question mark stands in for title and image, which a help button does not show.
        if (view->BezelStyle() == kBezelStyleHelpButton) {
            style()->drawItemText(&painter, contents, Qt::AlignCenter, option.palette, isEnabled(), "?",
                                  QPalette::ButtonText);
            return;
        }
        DrawContent(painter, contents, option);
    }

private:
    // The view stays while its handler runs.
    template <class Fn>
    static void Held(Button* button, Fn fn)
    {
        button->Retain();
        fn(button);
        button->Release();
    }

    // Image and title inside the button's body, placed by the image position and the alignment.
    void DrawContent(QPainter& painter, const QRect& contents, const QStyleOptionButton& option)
    {
        // With no picture to draw, the position is treated as no image, so the title is laid out
        // alone whatever position was set.
        const QImage* picture = BestRepresentation(view->GetImage());
        int position = picture ? view->ImagePosition() : kNoImage;
        // Not escaped, unlike the check box label: the flags given to drawItemText ask for no
        // mnemonics, so an & is drawn as it stands.
        QString text = position == kImageOnly ? QString() : QString::fromStdString(view->Title());
        QFontMetricsF metrics(font());
        QSizeF textSize(text.isEmpty() ? 0 : metrics.horizontalAdvance(text), text.isEmpty() ? 0 : metrics.height());
        QSizeF imageSize;
        if (position != kNoImage) {
            // The limit of 1 means an image is never enlarged, and the lower bound of 1 on its
            // sides avoids dividing by zero. A 32 by 32 image in contents of 40 by 16 gets min(1,
            // 1.25, 0.5) = 0.5 and is drawn 16 by 16.
            Size points = view->GetImage()->GetSize();
            imageSize = QSizeF(points.width, points.height);
            // Scaled down proportionally when it does not fit.
            double fit = std::min({1.0, contents.width() / std::max(1.0, imageSize.width()),
                                   contents.height() / std::max(1.0, imageSize.height())});
            imageSize *= fit;
        }
        bool vertical = position == kImageAbove || position == kImageBelow;
        double gap = (position != kNoImage && position != kImageOnly && !text.isEmpty()) ? kImageTitleGap : 0;
        // The box around image, gap and title, which is then placed as one piece. A 16 by 16 image
        // left of a 50 by 14 title gives 16 + 4 + 50 = 70 by 16. Centred in contents 100 wide
        // starting at 0, it begins at 15, so the image spans 15 to 31 and the title starts at 35.
        QSizeF whole = vertical ? QSizeF(std::max(textSize.width(), imageSize.width()),
                                         textSize.height() + gap + imageSize.height())
                                : QSizeF(textSize.width() + gap + imageSize.width(),
                                         std::max(textSize.height(), imageSize.height()));
        double left = contents.left() + (contents.width() - whole.width()) / 2;
        // QRect's right() is the last pixel inside, left + width - 1, so one is added to get the
        // true edge.
        if (view->Alignment() == TextAlignment::Left)
            left = contents.left();
        else if (view->Alignment() == TextAlignment::Right)
            left = contents.right() + 1 - whole.width();
        double top = contents.top() + (contents.height() - whole.height()) / 2;
        QRectF imageRect, textRect;
        switch (position) {
        case kImageLeft:
            imageRect = QRectF(QPointF(left, top + (whole.height() - imageSize.height()) / 2), imageSize);
            textRect = QRectF(QPointF(imageRect.right() + gap, top + (whole.height() - textSize.height()) / 2), textSize);
            break;
        case kImageRight:
            textRect = QRectF(QPointF(left, top + (whole.height() - textSize.height()) / 2), textSize);
            imageRect = QRectF(QPointF(textRect.right() + gap, top + (whole.height() - imageSize.height()) / 2), imageSize);
            break;
        case kImageAbove:
            imageRect = QRectF(QPointF(left + (whole.width() - imageSize.width()) / 2, top), imageSize);
            textRect = QRectF(QPointF(left + (whole.width() - textSize.width()) / 2, imageRect.bottom() + gap), textSize);
            break;
        case kImageBelow:
            textRect = QRectF(QPointF(left + (whole.width() - textSize.width()) / 2, top), textSize);
            imageRect = QRectF(QPointF(left + (whole.width() - imageSize.width()) / 2, textRect.bottom() + gap), imageSize);
            break;
        // Covers no image, image only and any other position. The first leaves the image rectangle
        // empty and the second the text rectangle; otherwise the title is drawn over the centred
        // image.
        default:
            imageRect = QRectF(QPointF(left + (whole.width() - imageSize.width()) / 2,
                                       top + (whole.height() - imageSize.height()) / 2),
                               imageSize);
            textRect = QRectF(QPointF(left, top), textSize);
            break;
        }
        if (position != kNoImage && picture) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(imageRect, *picture);
        }
        if (!text.isEmpty()) {
            // A copy, so the title colour applies to this text only and leaves the option's
            // palette unchanged.
            QPalette palette = option.palette;
            if (view->HasTitleColor())
                palette.setColor(QPalette::ButtonText, titleColor);
            // The rectangle is rounded outwards to whole pixels, so a fractional position does not
            // cut the text.
            style()->drawItemText(&painter, textRect.toAlignedRect(), Qt::AlignLeft | Qt::AlignVCenter, palette,
                                  isEnabled(), text, QPalette::ButtonText);
        }
    }

public:
    // Set together with the view's title colour, and read only while the view reports having one.
    QColor titleColor;
};

// Gives the widget's signal handlers a way to the button's own members.
struct ButtonAccess {
    static void Clicked(Button* button)
    {
        // The state steps first, so the handler already sees the new one. For a radio button
        // NextState changes nothing: the toolkit emits toggled before clicked, and Toggled has
        // stored the state by then.
        button->Retain();
        button->NextState();
        button->Clicked();
        button->Release();
    }
    static void Toggled(Button* button, bool on)
    {
        // Radio buttons: the toolkit keeps the group exclusive.
        if (button->buttonType == kButtonTypeRadio)
            button->state = on ? kControlStateOn : kControlStateOff;
    }
    // The unchecked cast relies on the constructor, which gives each button a ButtonWidget. A null
    // widget stays null, and callers test for it.
    static ButtonWidget* Widget(const Button* button) { return static_cast<ButtonWidget*>(WidgetOf(button)); }
};

namespace {

// Runs while the button's base class is still being built, so the pointer may only be stored here;
// the button's members are not yet initialised. The signals reach the button later, through
// ButtonAccess.
NativeWidget* MakeButtonWidget(Button* button)
{
    auto* widget = new ButtonWidget(button);
    widget->setFocusPolicy(Qt::StrongFocus);
    QObject::connect(widget, &QAbstractButton::clicked, widget, [button] { ButtonAccess::Clicked(button); });
    QObject::connect(widget, &QAbstractButton::toggled, widget,
                     [button](bool on) { ButtonAccess::Toggled(button, on); });
    return new NativeWidget(widget);
}

} // namespace

Button::Button(const Rect& frameRect, const std::string& text)
    : View(frameRect, MakeButtonWidget(this)), title(text)
{
    Font label = Font::LabelFontOfSize(SystemFontSize());
    if (!label.IsNil())
        SetFont(label);
    // SetFont refreshes too, but is skipped for a nil label font, and the first insets have to be
    // set either way.
    Refresh();
}

Button::~Button()
{
    if (ButtonWidget* widget = ButtonAccess::Widget(this))
        widget->view = nullptr;
    // Gives back the reference taken in SetImage.
    if (image)
        image->Release();
}

std::string Button::Title() const
{
    return title;
}

// Underline and strike-out of the old title are dropped, both from the stored attributes and from
// the widget's font, so they have to be set again after a new title.
void Button::SetTitle(const std::string& text)
{
    title = text;
    hasTitleColor = false;
    titleAttributes = WholeTextAttributes();
    if (ButtonWidget* widget = ButtonAccess::Widget(this)) {
        QFont font = widget->font();
        font.setUnderline(false);
        font.setStrikeOut(false);
        widget->setFont(font);
    }
    Refresh();
}

void Button::SetTitleColor(double red, double green, double blue, double alpha)
{
    hasTitleColor = true;
    titleColor[0] = red;
    titleColor[1] = green;
    titleColor[2] = blue;
    titleColor[3] = alpha;
    if (ButtonWidget* widget = ButtonAccess::Widget(this)) {
        // DrawContent takes the colour of push button titles from this copy.
        widget->titleColor = QColor::fromRgbF((float)red, (float)green, (float)blue, (float)alpha);
        // Check boxes and radio buttons draw their label through the style, in the window text
        // colour.
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, widget->titleColor);
        palette.setColor(QPalette::ButtonText, widget->titleColor);
        widget->setPalette(palette);
    }
    Refresh();
}

void Button::SetButtonType(unsigned type)
{
    buttonType = type;
    if (QAbstractButton* widget = ButtonAccess::Widget(this)) {
        bool radio = type == kButtonTypeRadio;
        // Only radio buttons use the toolkit's checked flag. For the other kinds the state lives
        // in the view alone, and clicks step it in NextState.
        widget->setCheckable(radio);
        widget->setAutoExclusive(radio);
        if (radio) {
            // The toolkit refuses to uncheck the checked button of an exclusive group, so
            // exclusivity is lifted while the stored state is copied over.
            widget->setAutoExclusive(false);
            widget->setChecked(state == kControlStateOn);
            widget->setAutoExclusive(true);
        }
    }
    Refresh();
}

void Button::SetBezelStyle(unsigned style)
{
    bezelStyle = style;
    Refresh();
}

void Button::SetAllowsMixedState(bool allow)
{
    allowsMixedState = allow;
    // A mixed state cannot outlive the permission for it; SetState turns it into on.
    if (!allow && state == kControlStateMixed)
        SetState(kControlStateOn);
}

void Button::SetState(int value)
{
    // Mixed without permission becomes on, and so does any value that is neither mixed nor off.
    // What is stored is therefore one of the three known states.
    if (value == kControlStateMixed && !allowsMixedState)
        value = kControlStateOn;
    if (value != kControlStateMixed && value != kControlStateOff)
        value = kControlStateOn;
    state = value;
    if (buttonType == kButtonTypeRadio)
        if (QAbstractButton* widget = ButtonAccess::Widget(this)) {
            // The toolkit never unchecks an exclusive button by itself.
            if (state != kControlStateOn)
                widget->setAutoExclusive(false);
            // When checking, exclusivity is still in force, so the toolkit unchecks the sibling
            // that was on and Toggled updates that sibling's state.
            widget->setChecked(state == kControlStateOn);
            widget->setAutoExclusive(true);
            // setChecked can call Toggled, which knows only on and off. Storing the value again
            // keeps a mixed state from ending up as off.
            state = value;
        }
    Refresh();
}

// With mixed allowed, clicks go on, off, mixed, on; without it they alternate between on and off.
// Radio buttons and the momentary kinds keep their state. It sets the member directly, without the
// checks in SetState, since it produces only permitted values.
void Button::NextState()
{
    switch (buttonType) {
    case kButtonTypeRadio:
        break;
    case kButtonTypePushOnPushOff:
    case kButtonTypeToggle:
    case kButtonTypeSwitch:
    case kButtonTypeOnOff:
        if (state == kControlStateOn)
            state = kControlStateOff;
        else if (state == kControlStateOff && allowsMixedState)
            state = kControlStateMixed;
        else
            state = kControlStateOn;
        break;
    default:
        break;
    }
    Refresh();
}

void Button::SetImage(Image* picture)
{
    // The new image is retained before the old one is released, so setting the same image again
    // cannot free it in between.
    if (picture)
        picture->Retain();
    if (image)
        image->Release();
    image = picture;
    Refresh();
}

void Button::SetImagePosition(int position)
{
    imagePosition = position;
    Refresh();
}

void Button::SetAlignment(TextAlignment value)
{
    alignment = value;
    Refresh();
}

void Button::SetKeyEquivalent(const std::string& characters, unsigned modifierMask)
{
    keyEquivalent = characters;
    // Reduced to the device-independent bits, the same ones PerformKeyEquivalent keeps from an
    // event, as the two are compared for equality.
    keyEquivalentMask = modifierMask & kEventModifierDeviceIndependentMask;
    Refresh();
}

void Button::SetShowsBorderOnlyWhileMouseInside(bool value)
{
    showsBorderOnlyWhileMouseInside = value;
    Refresh();
}

void Button::SetCustomDrawing(bool value)
{
    SetDrawsItself(value);
    // The insets depend on whether the view draws itself, so they are worked out again here.
    Refresh();
}

// Goes the same way as a user's click: the toolkit ignores it on a disabled button, and otherwise
// emits the signal that steps the state and calls Clicked.
void Button::PerformClick()
{
    if (QAbstractButton* widget = ButtonAccess::Widget(this))
        widget->click();
}

// Kinds are tested in order and the first match decides. Help and disclosure buttons have a fixed
// size whatever their title or image; check boxes and radio buttons come before the bezel styles.
Size Button::IntrinsicContentSize() const
{
    if (bezelStyle == kBezelStyleHelpButton)
        return Size{kHelpSide, kHelpSide};
    if (bezelStyle == kBezelStyleDisclosure)
        return Size{kDisclosureSide, kDisclosureSide};
    Font font = GetFont();
    Size text{};
    bool showsTitle = !title.empty() && !(image && imagePosition == kImageOnly);
    if (showsTitle)
        text = SizeWithAttributes(title, font);
    Size picture = (image && imagePosition != kNoImage) ? image->GetSize() : Size{};
    // The gap counts only between a title and an image that are both shown, as in DrawContent.
    double gap = (showsTitle && picture.width > 0) ? kImageTitleGap : 0;
    bool vertical = imagePosition == kImageAbove || imagePosition == kImageBelow;
    // For a 50 by 14 title with a 16 by 16 image beside it the content is 70 by 16. That gives 92
    // by 18 as a check box, 98 by 21 with a rounded bezel and 82 by 24 with any other bezel.
    Size content = vertical ? Size{std::max(text.width, picture.width), text.height + gap + picture.height}
                            : Size{text.width + gap + picture.width, std::max(text.height, picture.height)};
    if (IsCheckKind(buttonType))
        return Size{content.width + kCheckGlyph, std::max(kCheckHeight, content.height)};
    // The height is fixed here, so a taller image does not make the button grow; DrawContent
    // scales it down to fit.
    if (bezelStyle == kBezelStyleRounded)
        return Size{content.width + kPushPadding, kPushHeight};
    return Size{content.width + kSquarePadding, content.height + kSquareVerticalPadding};
}

bool Button::IsEnabled() const
{
    QAbstractButton* widget = ButtonAccess::Widget(this);
    return widget && widget->isEnabled();
}

void Button::SetEnabled(bool enabled)
{
    if (QAbstractButton* widget = ButtonAccess::Widget(this))
        widget->setEnabled(enabled);
}

bool Button::PerformKeyEquivalent(const Event& event)
{
    if (keyEquivalent.empty() || !IsEnabled() || IsHiddenOrHasHiddenAncestor())
        return false;
    // Caps Lock is left out, so the key works with it on. The other modifiers must match exactly:
    // an additional Shift makes the test fail.
    unsigned held = event.modifierFlags & kEventModifierDeviceIndependentMask & ~kEventModifierCapsLock;
    if (event.charactersIgnoringModifiers != keyEquivalent || held != keyEquivalentMask)
        return false;
    PerformClick();
    return true;
}

Font Button::GetFont() const
{
    QAbstractButton* widget = ButtonAccess::Widget(this);
    return widget ? FontFromQt(widget->font()) : Font();
}

void Button::SetFont(const Font& font)
{
    QAbstractButton* widget = ButtonAccess::Widget(this);
    if (!widget || font.IsNil())
        return;
    // The title's own underline and strike-out replace those of the given font, so changing the
    // font keeps the lines set for the title.
    QFont qfont = font.data_()->font;
    qfont.setUnderline(titleAttributes.underline);
    qfont.setStrikeOut(titleAttributes.strikethrough);
    widget->setFont(qfont);
    Refresh();
}

bool Button::GetOwnText(std::string& text) const
{
    text = title;
    return true;
}

bool Button::GetWholeTextAttributes(WholeTextAttributes& attributes) const
{
    // An empty title has nothing to carry attributes: the result is false and the argument is left
    // untouched.
    if (title.empty())
        return false;
    attributes = titleAttributes;
    return true;
}

bool Button::SetWholeTextAttributes(const WholeTextAttributes& attributes)
{
    // Stored as well as applied, because SetFont puts the lines back from here when the font
    // changes.
    titleAttributes = attributes;
    if (QAbstractButton* widget = ButtonAccess::Widget(this)) {
        QFont font = widget->font();
        font.setUnderline(attributes.underline);
        font.setStrikeOut(attributes.strikethrough);
        widget->setFont(font);
    }
    Refresh();
    return true;
}

void Button::MouseDown(const Event& event)
{
    (void)event;
    // A button inside a table cell has no widget in sight to track the mouse: the press clicks.
    if (QAbstractButton* widget = ButtonAccess::Widget(this); widget && !widget->parentWidget()) {
        if (IsEnabled())
            widget->click();
        return;
    }
    // Read by mousePressEvent once the handling returns, which then passes the press to the
    // toolkit.
    tracking = true;
}

void Button::Refresh()
{
    // The body lies inside the frame by the kind's bezel margins, as Cocoa draws it.
    EdgeInsets insets{1, 6, 2, 6};
    // The first match decides, so a push-on-push-off button with a shadowless square bezel gets no
    // insets. Kinds not named here keep the default above.
    if (buttonType == kButtonTypeRadio || bezelStyle == kBezelStyleShadowlessSquare || DrawsItself())
        insets = EdgeInsets{};
    else if (buttonType == kButtonTypeMomentaryPushIn)
        insets = EdgeInsets{2, 2, 2, 2};
    else if (buttonType == kButtonTypePushOnPushOff || buttonType == kButtonTypeSwitch)
        insets = EdgeInsets{1, 2, 2, 2};
    const EdgeInsets& now = AlignmentRectInsets();
    if (now.top != insets.top || now.left != insets.left || now.bottom != insets.bottom || now.right != insets.right)
        SetAlignmentRectInsets(insets);
    if (QWidget* widget = WidgetOf(this))
        widget->update();
}

} // namespace appkit
