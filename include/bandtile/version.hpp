#ifndef BANDTILE_VERSION_HPP
#define BANDTILE_VERSION_HPP

/* bandtile's version, defined here alone. Every build compiles this header
   as it stands (CMake's, build_bandtile.m, the Octave package's Makefile);
   CMakeLists.txt and setup.py read the three lines below, in this form, and
   project()'s version makes the CMake package's, the Octave package's and
   bandtile.__version__. */
#define BANDTILE_VERSION_MAJOR 0
#define BANDTILE_VERSION_MINOR 1
#define BANDTILE_VERSION_PATCH 0

#define BANDTILE_VERSION_TEXT_(x) #x
#define BANDTILE_VERSION_TEXT(x) BANDTILE_VERSION_TEXT_(x)
/* "MAJOR.MINOR.PATCH" */
#define BANDTILE_VERSION_STRING                                                                      \
    BANDTILE_VERSION_TEXT(BANDTILE_VERSION_MAJOR)                                                    \
    "." BANDTILE_VERSION_TEXT(BANDTILE_VERSION_MINOR) "." BANDTILE_VERSION_TEXT(BANDTILE_VERSION_PATCH)

#endif
