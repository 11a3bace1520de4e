#include "ResultsFile.h"
