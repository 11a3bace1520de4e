#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A file name is bytes; Qt carries it as UTF-16 and converts with UTF-8.
// That is lossless only for valid UTF-8, and Qt's own decoding even drops a
// leading byte-order mark. These keep a name's bytes or say that they are lost.

// The bytes as text, losing nothing: valid UTF-8 is decoded as it is, and
// each byte outside it becomes the lone surrogate U+DC00 + byte (which no
// valid UTF-8 yields), so that NameBytes gives the bytes back.
QString TextOfName(std::string_view bytes);

// The bytes of a name made by TextOfName (or any valid text).
std::string NameBytes(const QString& name);

// Whether the name holds no byte outside UTF-8: Qt can then carry it.
bool NameIsUtf8(const QString& name);

// The name for a message, on one line and telling every byte apart: each
// byte outside UTF-8 and each control character as \xHH (upper-case hex),
// a backslash as \\, everything else as it is.
QString ShownName(const QString& name);

// Absolute, for the user's files of the command line: a relative name is
// joined to the working folder, byte for byte. Nothing is resolved ("..",
// links): the name reaches the system as given. Bytes of the working
// folder outside UTF-8 stay marked as TextOfName marks them.
QString AbsoluteName(const QString& name);

// The bytes of the file a chooser pointed at. A chooser shows each name as
// Qt decodes it and hands that text back, so a name outside UTF-8 comes
// back as the name of another file or of none. Each part of the path that
// exists under the text's own bytes is kept; one that does not is looked
// for among its folder's entries as the chooser showed them. Where the
// result differs from NameBytes(chosen), Qt could not carry the name.
std::string ChosenFileBytes(const QString& chosen);

} // namespace platform
