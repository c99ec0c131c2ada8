#pragma once
// Uniform type identifiers: the names of the kinds of data on pasteboards and drags, and which
// kind is a kind of which. Only the types this program meets are known; an unknown type conforms
// to itself alone. Names compare without regard to case.

namespace cf {

extern const char kUTTypeData[];
extern const char kUTTypeText[];
extern const char kUTTypePlainText[];
extern const char kUTTypeUTF8PlainText[];
extern const char kUTTypeUTF16PlainText[];
extern const char kUTTypeURL[];
extern const char kUTTypeFileURL[];
extern const char kUTTypeHTML[];
extern const char kUTTypeImage[];
extern const char kUTTypePNG[];
extern const char kUTTypeJPEG[];
extern const char kUTTypeTIFF[];
// The old system's plain text, one byte per character.
extern const char kUTTypeTraditionalMacPlainText[];

// The type is the other one or (through its parents) a kind of it. Null never conforms.
bool UTTypeConformsTo(const char* type, const char* conformsTo);

} // namespace cf
