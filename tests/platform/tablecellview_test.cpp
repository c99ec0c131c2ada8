// A cell's text field draws its text exactly as the toolkit's text box draws it: the same pixels
// as the field's text elided (where its line breaking asks) and handed to the painter's drawText
// in the field's font, colour, inset and alignment, centred vertically on one line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>

#include <string>

#include "appkit/font_p.h"
#include "coregraphics/context_p.h"
#include "platform/appkit/tablecellview.h"
#include "support/ui.h"

namespace {

using appkit::FieldAlignment;
using appkit::FieldLineBreak;

struct Case {
    const char* text;
    FieldAlignment alignment;
    FieldLineBreak lineBreak;
    double width;
    double height;
};

// What the field's drawing must give: its text through the toolkit's eliding and text box.
void DrawAsTheToolkit(cg::Context& context, appkit::CellTextField& field, const Case& c)
{
    QPainter* painter = context.impl()->Prepare();
    const QFont& font = field.GetFont().data_()->font;
    painter->setFont(font);
    painter->setPen(QApplication::palette().color(QPalette::Active, QPalette::Text));
    QRectF box(2, 0, std::max(0.0, c.width - 4), c.height);
    QString text = QString::fromStdString(c.text);
    if (c.lineBreak == FieldLineBreak::TruncateMiddle)
        text = QFontMetricsF(font).elidedText(text, Qt::ElideMiddle, box.width());
    else if (c.lineBreak == FieldLineBreak::TruncateTail)
        text = QFontMetricsF(font).elidedText(text, Qt::ElideRight, box.width());
    Qt::Alignment horizontal = c.alignment == FieldAlignment::Right    ? Qt::AlignRight
                               : c.alignment == FieldAlignment::Centre ? Qt::AlignHCenter
                                                                       : Qt::AlignLeft;
    painter->drawText(box, (int)(horizontal | Qt::AlignVCenter | Qt::TextSingleLine), text);
}

} // namespace

TEST(CellTextFieldDrawing, TextIsDrawnAsTheToolkitsTextBoxDrawsIt)
{
    ASSERT_TRUE(ui::Start());
    const Case cases[] = {
        {"Grabación 01.wav", FieldAlignment::Left, FieldLineBreak::TruncateMiddle, 160, 17},
        {"00:01:07", FieldAlignment::Centre, FieldLineBreak::TruncateMiddle, 68, 17},
        {"4,2", FieldAlignment::Right, FieldLineBreak::TruncateMiddle, 84, 17},
        // Elided in the middle, at the end, and cut by the box.
        {"/home/usuario/Música/Grabaciones", FieldAlignment::Centre, FieldLineBreak::TruncateMiddle, 90, 17},
        {"/home/usuario/Música/Grabaciones", FieldAlignment::Left, FieldLineBreak::TruncateTail, 90, 17},
        {"/home/usuario/Música/Grabaciones", FieldAlignment::Right, FieldLineBreak::Clip, 90, 17},
        // Just wide enough, and a row lower than the text.
        {"Formato", FieldAlignment::Centre, FieldLineBreak::TruncateMiddle, 0, 17},
        {"Fecha de creación", FieldAlignment::Left, FieldLineBreak::TruncateMiddle, 140, 9},
        // Right-to-left letters, trailing blanks, a break and a tab, one letter, nothing.
        {"שלום עולם", FieldAlignment::Right, FieldLineBreak::TruncateMiddle, 120, 17},
        {"WAV   ", FieldAlignment::Centre, FieldLineBreak::TruncateMiddle, 60, 17},
        {"dos\nlíneas\tcon tab", FieldAlignment::Left, FieldLineBreak::TruncateMiddle, 200, 17},
        {"W", FieldAlignment::Centre, FieldLineBreak::TruncateMiddle, 6, 17},
        {"", FieldAlignment::Left, FieldLineBreak::TruncateMiddle, 60, 17},
    };
    for (double scale : {1.0, 2.0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.text) + " at scale " + std::to_string((int)scale));
            Case sized = c;
            auto* field = new appkit::CellTextField(appkit::MakeRect(0, 0, 10, 10));
            field->SetAlignment(c.alignment);
            field->SetLineBreak(c.lineBreak);
            field->SetStringValue(c.text);
            if (sized.width == 0) {
                // The text's own width and the insets: no room to spare.
                QFontMetricsF metrics(field->GetFont().data_()->font);
                sized.width = metrics.horizontalAdvance(QString::fromStdString(c.text)) + 4;
            }
            field->SetFrame(appkit::MakeRect(0, 0, sized.width, sized.height));
            const int w = (int)(sized.width * scale) + 1;
            const int h = (int)(sized.height * scale) + 1;
            auto drawn = cg::Context::CreateWithImage(w, h, scale, true);
            auto expected = cg::Context::CreateWithImage(w, h, scale, true);
            // Twice: the second drawing reuses what the first shaped.
            for (int pass = 0; pass < 2; pass++) {
                field->DrawRect(*drawn, field->Bounds());
                DrawAsTheToolkit(*expected, *field, sized);
                EXPECT_TRUE(*drawn->impl()->image == *expected->impl()->image) << "pass " << pass;
            }
            field->Release();
        }
    }
}
