/*
 * Joins the version text from string literals at compile time.
 */
#include "engine/Product.h"

#include "corvane/Version.h"

namespace engine {

// Const, so only the header's extern declaration gives it external linkage.
const char kVersionLine[] = "v" CORVANE_VERSION "   31-Mar-1996";

} // namespace engine
