#pragma once

#include "ResultsTexts.h"

namespace output {}  // namespace output
