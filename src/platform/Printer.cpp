#include "Printer.h"
