#ifndef BANDTILE_PRINT_USAGE_HPP
#define BANDTILE_PRINT_USAGE_HPP

/* Prints the usage text of bandtile in the host's command window. */
void printUsage();

#endif
