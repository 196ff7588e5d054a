// One call B = bandtile(A, n, k) of the benchmark table, for measuring its
// peak memory from outside (/usr/bin/time -v). Prints the bytes of A and B.

#include "benchCases.hpp"
#include "testHost.hpp"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    const std::string wanted = argc > 1 ? argv[1] : "sparse_tridiag_M100000_p1_k1_n20";
    for (const BenchCase& c : benchCases()) {
        if (c.name != wanted) {
            continue;
        }
        const testhost::ArrayPtr A = benchInput(c);
        const testhost::ArrayPtr n = testhost::scalar(c.n);
        const testhost::ArrayPtr k = testhost::scalar(c.k);
        const testhost::CallResult result = testhost::call(1, {A.get(), n.get(), k.get()});
        if (result.raised || mxGetJc(result.outputs[0].get())[benchOrder(c)] != benchEntries(c)) {
            std::fprintf(stderr, "bandtile_peak_call: %s: wrong result %s\n", c.name.c_str(), result.message.c_str());
            return 1;
        }
        std::printf("case %s: E = %llu, bytes of B = %llu\n", c.name.c_str(),
                    static_cast<unsigned long long>(benchEntries(c)),
                    static_cast<unsigned long long>(benchBytes(c)));
        return 0;
    }
    std::fprintf(stderr, "bandtile_peak_call: no case named %s\n", wanted.c_str());
    return 1;
}
