#pragma once
// The editor of a text input, for the controls that hold one inside a widget of their own.

class QLineEdit;

namespace appkit {

class TextField;

// A new editor that asks the field about every edit and reports its editing to it, as an
// input's own editor does.
QLineEdit* NewFieldEditor(TextField* field);

} // namespace appkit
