#include "gateway/printUsage.hpp"

#include "mex.h"
#include "call/usageText.hpp"

void printUsage() {
    /* the text holds no '%', so it is its own format */
    mexPrintf(bandtile::usageText());
}
