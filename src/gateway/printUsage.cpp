#include "printUsage.hpp"

#include "mex.h"
#include "usageText.hpp"

void printUsage() {
    /* the text holds no '%', so it is its own format */
    mexPrintf(bandtile::usageText());
}
