#ifndef BANDTILE_BENCH_OUT_DIR_HPP
#define BANDTILE_BENCH_OUT_DIR_HPP

#include <cstring>
#include <string>

/* The folder given as --out_dir=..., taken out of argv so that Google
   Benchmark does not see an option it does not know; "" without one. */
inline std::string takeOutDir(int& argc, char** argv) {
    std::string outDir;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--out_dir=", 10) == 0) {
            outDir = argv[i] + 10;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return outDir;
}

#endif
