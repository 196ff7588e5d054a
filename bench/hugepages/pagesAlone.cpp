// The forms of the advice on fresh memory alone, no bandtile: map `bytes`,
// advise them (none; MADV_HUGEPAGE; MADV_POPULATE_WRITE; nothing before and
// MADV_COLLAPSE after the write), write every byte from `threads` threads,
// one contiguous slice each, unmap. The forms alternate call by call; prints
// each form's median, 90th percentile and maximum in ms.
//   bandtile_hugepage_alone bytes threads calls

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

/* in Linux since 6.1; glibc's header may not name it yet */
#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif

namespace {

enum Form { None, Huge, Populate, Collapse, Forms };
const char* const kNames[Forms] = {"none", "hugepage", "populate", "collapse"};

void advise(void* p, std::size_t bytes, int advice) {
    if (::madvise(p, bytes, advice) != 0) {
        std::perror("madvise");
    }
}

double once(Form form, std::size_t bytes, int threads) {
    const auto start = std::chrono::steady_clock::now();
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        std::perror("mmap");
        std::exit(1);
    }
    if (form == Huge) {
        advise(p, bytes, MADV_HUGEPAGE);
    }
#ifdef MADV_POPULATE_WRITE
    if (form == Populate) {
        advise(p, bytes, MADV_POPULATE_WRITE);
    }
#endif
    std::vector<std::thread> pool;
    const std::size_t slice = bytes / static_cast<std::size_t>(threads);
    for (int t = 0; t < threads; ++t) {
        char* at = static_cast<char*>(p) + slice * static_cast<std::size_t>(t);
        const std::size_t size = t + 1 == threads ? bytes - slice * static_cast<std::size_t>(t) : slice;
        pool.emplace_back([at, size] { std::memset(at, 1, size); });
    }
    for (std::thread& t : pool) {
        t.join();
    }
    if (form == Collapse) {
        advise(p, bytes, MADV_COLLAPSE);
    }
    ::munmap(p, bytes);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bandtile_hugepage_alone bytes threads calls\n");
        return 2;
    }
    const std::size_t bytes = std::strtoull(argv[1], nullptr, 10);
    const int threads = std::atoi(argv[2]), calls = std::atoi(argv[3]);
    std::vector<double> took[Forms];
    for (int c = 0; c < calls; ++c) {
        for (int f = 0; f < Forms; ++f) {
            /* the forms' order turned each call */
            const Form form = static_cast<Form>((f + c) % Forms);
            took[form].push_back(once(form, bytes, threads));
        }
    }
    std::printf("| form | bytes | threads | calls | median ms | p90 ms | max ms |\n|---|---:|---:|---:|---:|---:|---:|\n");
    for (int f = 0; f < Forms; ++f) {
        std::vector<double>& t = took[f];
        std::sort(t.begin(), t.end());
        std::printf("| %s | %zu | %d | %d | %.2f | %.2f | %.2f |\n", kNames[f], bytes, threads, calls,
                    t[t.size() / 2], t[std::min(t.size() - 1, t.size() * 9 / 10)], t.back());
    }
    return 0;
}
