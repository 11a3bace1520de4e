#pragma once

#include <QString>

namespace shell {

// The manual page made from its prose: the line "@OPTIONS@" becomes the
// option table, "@VERSION@" the program's version and "@DATE@" its release date.
QString ManPage(const QString& prose);

} // namespace shell
