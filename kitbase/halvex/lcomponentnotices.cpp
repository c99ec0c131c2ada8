// The notices of the outside components the program may load, registered at start-up in this
// order (the about box shows them last registered first).
#include "kitbase/halvex/llicenseterms.h"

namespace {

// Nothing in the code refers to this object by name; building it is what registers the notice.
// Objects in one source file are constructed from top to bottom, so moving a definition changes
// the order of registration.
const LComponentLicense gMP3EncoderNotice(
    "This application may use the MP3CODEC component.\r\n\r\n"
    "MP3CODEC is built from the LAME open-source MP3 encoder project (https://lame.sourceforge.io). LAME is "
    "free software; you can redistribute it and/or modify it under the terms of the GNU Lesser General Public "
    "License as published by the Free Software Foundation; either version 2 of the License, or (at your option) "
    "any later version. The source code of LAME is available from the project's web site.",
    nullptr);

// Registered second, so the last-first order of the about box puts it between the other two.
const LComponentLicense gAACDecoderNotice(
    "This application may use the aacdec component.\r\n\r\n"
    "aacdec is built from FAAD2, the Freeware Advanced Audio (AAC) Decoder (https://github.com/knik0/faad2), "
    "copyright its authors and distributed under the terms of the GNU General Public License; the source code is "
    "available from the project's web site.",
    nullptr);

// Last defined and so the first of these three to be shown. A notice added below it would take
// that place.
const LComponentLicense gA52DecoderNotice(
    "This application may use the a52dec component.\r\n\r\n"
    "a52dec is a free ATSC A/52 stream decoder, copyright Aaron Holtzman and Michel Lespinasse. It is free "
    "software, distributed under the terms of the GNU General Public License as published by the Free Software "
    "Foundation (https://www.gnu.org/licenses/); the source code is available from https://liba52.sourceforge.io.",
    nullptr);

} // namespace
