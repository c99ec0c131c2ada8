#pragma once
// RTF documents in and out of a QTextDocument: our own small reader and writer (Qt has none).
// They keep what a text view shows: the text (any Unicode character, line breaks and tabs),
// paragraphs with their alignment, and per run the font family, size, bold, italic, underline,
// strike-through, text colour and background colour. Everything else a document may hold
// (style sheets, pictures, fields' instructions, document information, unknown control words) is
// skipped. Font sizes follow the platform's rule for fonts: whole sizes are pixel sizes, others
// point sizes at 96 dots per inch.

#include <QByteArray>
#include <QString>

class QTextDocument;

namespace appkit {

// Replaces the document's content with the RTF document in the bytes. False, with the reason and
// the document untouched, when the bytes are not a whole RTF document (no "{\rtf" at the start,
// or the data ends inside a group or a control word).
bool ReadRTF(const QByteArray& rtf, QTextDocument& document, QString* reason = nullptr);
// The document as an RTF document.
QByteArray WriteRTF(const QTextDocument& document);

} // namespace appkit
