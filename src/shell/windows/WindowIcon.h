#pragma once

#include <QIcon>

namespace shell {

// Every size of the built-in icon (the program's :/icon resources), for all
// windows, also where nothing is installed.
QIcon WindowIcon();

} // namespace shell
