#pragma once

#include "RunFields.h"
#include "RunView.h"

namespace engine {

// One benchmark run with the settings in run.Settings, shown on view: the
// cached group of passes, then the non-cached one (only the two cached
// reads in the CD test). A cached file error ends it and passes on as
// EInOutError, once the view has been told.
void RunSequence(RunFields& run, RunView& view);

} // namespace engine
