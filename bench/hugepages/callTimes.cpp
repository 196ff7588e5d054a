// B = bandtile(A, n, k) called again and again on our test host, A full
// real M x (2p+1)M, k = p: prints each call's wall time in seconds, one a
// line, for run.sh to put beside the same calls of the other builds.
//   bandtile_hugepage_calls M p n calls

#include "testHost.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: bandtile_hugepage_calls M p n calls\n");
        return 2;
    }
    const long M = std::atol(argv[1]), p = std::atol(argv[2]), n = std::atol(argv[3]), calls = std::atol(argv[4]);
    /* untouched storage, every array beyond 128 KiB fresh from the kernel:
       the fill takes B's page faults, as under a real host */
    testhost::setFreshStorage(testhost::FreshStorage::Untouched);
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    const long cols = (2 * p + 1) * M;
    std::vector<double> a(static_cast<std::size_t>(M * cols));
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = 1.0 + static_cast<double>(i % 97);
    }
    const testhost::ArrayPtr A = testhost::fullDouble(M, cols, a);
    const testhost::ArrayPtr nArg = testhost::scalar(static_cast<double>(n));
    const testhost::ArrayPtr kArg = testhost::scalar(static_cast<double>(p));
    for (long c = 0; c < calls; ++c) {
        const auto start = std::chrono::steady_clock::now();
        {
            testhost::CallResult result = testhost::call(1, {A.get(), nArg.get(), kArg.get()});
            /* B's entries, counted from its definition: a call that made less is no figure */
            const long L = 4 * n + 1, K = p, entries = (L * (2 * K + 1) - K * (K + 1)) * M * M;
            if (result.raised || static_cast<long>(mxGetJc(result.outputs[0].get())[L * M]) != entries) {
                std::fprintf(stderr, "bandtile_hugepage_calls: wrong result %s\n", result.message.c_str());
                return 1;
            }
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("%.6f\n", took.count());
    }
    return 0;
}
