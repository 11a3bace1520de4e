#include "ResultsPrintout.h"
