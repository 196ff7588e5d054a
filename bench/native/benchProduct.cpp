// Y = B X from A alone (BandProduct) against the products of the stored B
// on the same threads: a row-parallel CSR product and a BSR product with a
// dense M x M block kernel (column-major blocks), both written here as a
// good C++ user would write them; and against the limit of reading X and
// writing Y once (y = c x over the same values), all on threads kept from
// call to call (the product its own, the others one team). Caches are flushed before
// every timed product (a read of a buffer three times the last-level
// cache), so each starts from memory as in a solver's loop. Five cases (B
// of order about 1e7, 4e6, 1.3e6, 2e5 and a complex 4e6), one and eight
// right-hand sides, one and fifteen threads; every product is checked
// against the CSR product once. With --benchmark_repetitions=N (N > 1) the
// medians are printed as ratios, and with --out_dir=DIR written to
// DIR/native_product.md.

#include "RatioReporter.hpp"
#include "outDir.hpp"

#include "bandtile/bandtile.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {


// The name does double duty: it labels the benchmarks and the table rows, and it is the key by
// which Prepared::make decides whether its data already belongs to this case. Two cases with one
// name would share the first one's data.
struct ProductCase {
    std::string name;
    int M, p, n;
    bool complex;
};

const std::vector<ProductCase> kCases = {
    {"M1_p1_D1e7", 1, 1, 2499999, false},
    {"M4_p1_D4e6", 4, 1, 249999, false},
    {"M16_p2_D1.3e6", 16, 2, 20312, false},
    {"M100_p1_D2e5", 100, 1, 499, false},
    {"complex_M4_p1_D4e6", 4, 1, 249999, true},
};
// The larger count is tied to Prepared's team of 14: inParts asks the team for parts - 1 threads,
// which is 14 when parts is 15.
const int kThreads[] = {1, 15};
// X and Y are sized for 8 columns, and runMethod has kernels for 1 and for 8 only, treating
// anything but 1 as 8. A new count needs both changed.
const int kColumns[] = {1, 8};
constexpr std::size_t kFlushBytes = 96u << 20;  /* 3x the 32 MB last-level cache */

/* 0 .. count-1 split into contiguous pieces (multiples of grain but the
   last) on `parts` threads of the baselines' team: threads kept from call
   to call, as the product keeps its own */
template <typename F>
void inParts(bandtile::detail::Team& team, std::int64_t count, int parts, std::int64_t grain, const F& work) {
    /* a few pieces a thread, as the product cuts its rows */
    const std::int64_t pieces = std::max<std::int64_t>(
        1, std::min<std::int64_t>(parts == 1 ? 1 : parts * bandtile::detail::kPartsPerThread, count / grain));
    // Each piece but the last gets count / pieces rounded down to a multiple of grain, and the
    // last takes the rest. With count 1000, grain 64 and 4 pieces, 250 rounds down to 192, so the
    // cuts are 0, 192, 384, 576 and 1000. Since pieces is at most count / grain, the step is at
    // least one grain; a count below grain gives a single piece.
    const auto piece = [&](std::size_t i) {
        const auto s = static_cast<std::int64_t>(i);
        const std::int64_t first = (count / pieces / grain * s) * grain;
        const std::int64_t last = s + 1 == pieces ? count : (count / pieces / grain * (s + 1)) * grain;
        work(first, last);
    };
    // A single piece runs directly on the calling thread, so one-thread timings carry no cost of
    // handing work to the team.
    if (pieces == 1) {
        piece(0);
        return;
    }
    // The ranges are disjoint and cover 0 .. count-1, which is what lets the kernels write Y from
    // several threads without locking.
    team.run(static_cast<std::size_t>(pieces), static_cast<std::size_t>(parts - 1), piece);
}

/* One case's A, B stored twice, X and Y; made when a case's first
   benchmark runs and dropped when the next case's does. */
struct Prepared {
    std::unique_ptr<bandtile::detail::Team> team = std::make_unique<bandtile::detail::Team>(14);
    std::string name;
    ProductCase c;
    std::int64_t D = 0, ld = 0;
    std::vector<double> a;                            /* A, column-major; interleaved pairs if complex */
    std::unique_ptr<bandtile::BandProduct<double>> P;
    std::vector<std::int32_t> rowStarts, columns;     /* CSR */
    std::vector<double> values;                       /* CSR, pairs if complex */
    std::vector<std::int32_t> blockStarts, blockColumns;
    std::vector<double> blockRe, blockIm;             /* BSR, column-major blocks */
    std::vector<double> X, Y;                         /* D x 8, column-major, pairs if complex */
    std::vector<double> flush;

    // Doubles per entry, the factor in every size of a, X and Y.
    int width() const { return c.complex ? 2 : 1; }

    void make(const ProductCase& pc) {
        // Benchmarks of one case follow each other, so all but the first reuse the same A, B and
        // X.
        if (name == pc.name) {
            return;
        }
        // The assignment below replaces every member, so the team is moved out first and put back
        // after it; otherwise its threads would be torn down and started anew with each case. The
        // same assignment releases the last case's arrays before the new ones are allocated, so
        // two cases' B are not held together.
        auto kept = std::move(team);
        *this = Prepared{};
        team = std::move(kept);
        name = pc.name;
        c = pc;
        const std::int64_t M = pc.M, N = (2 * pc.p + 1) * M;
        // A fixed seed, with A drawn first and X after it from the same generator, gives a case
        // the same numbers in every run.
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        a.resize(static_cast<std::size_t>(M * N * width()));
        for (double& v : a) {
            v = u(rng);
        }
        // Complex values lie as re, im, re, im, so the imaginary part starts one double later and
        // both parts step by 2. The product, the CSR form and the block form are all built from
        // this one view, n and p, so they stand for the same B.
        const auto view =
            pc.complex ? bandtile::columnMajorView<double>(M, N, bandtile::ValuesIn<double>{a.data(), a.data() + 1, 2})
                       : bandtile::columnMajorView<double>(M, N, bandtile::realValues(a.data()));
        P = std::make_unique<bandtile::BandProduct<double>>(view, pc.n, pc.p);
        D = P->geometry().D;
        // Columns of X and Y are packed without padding: column q starts at entry q * D.
        ld = D;
        {
            // Row starts count stored entries in 32 bits, so a case must keep B below 2^31 of
            // them.
            auto B = bandtile::bandedSparse<std::int32_t>(view, pc.n, pc.p, bandtile::Order::Rows, 15);
            rowStarts = std::move(B.starts);
            columns = std::move(B.indices);
            if (pc.complex) {
                // The parts arrive in two arrays and are interleaved here, so that csrComplex
                // reads one stream of values. The block form below keeps them apart, as bsrComplex
                // reads them.
                values.resize(2 * B.re.size());
                for (std::size_t e = 0; e < B.re.size(); ++e) {
                    values[2 * e] = B.re[e];
                    values[2 * e + 1] = B.im[e];
                }
            } else {
                values = std::move(B.re);
            }
        }
        {
            auto B = bandtile::blockSparse<std::int32_t>(view, pc.n, pc.p, bandtile::BlockOrder::ColumnMajor, 15);
            blockStarts = std::move(B.starts);
            blockColumns = std::move(B.indices);
            blockRe = std::move(B.re);
            blockIm = std::move(B.im);
        }
        // Always eight columns, whatever the benchmark asks for; a run with one right-hand side
        // uses the first.
        X.resize(static_cast<std::size_t>(D * 8 * width()));
        for (double& v : X) {
            v = u(rng);
        }
        Y.assign(X.size(), 0.0);
        flush.assign(kFlushBytes / sizeof(double), 1.0);
    }

    /* every last-level line replaced by the flush buffer's */
    void flushCaches() {
        double s = 0;
        // Eight doubles are 64 bytes, so one read per cache line is enough to bring in the whole
        // buffer.
        for (std::size_t i = 0; i < flush.size(); i += 8) {
            s += flush[i];
        }
        // Without a use of the sum the compiler could drop the loop and nothing would be flushed.
        benchmark::DoNotOptimize(s);
    }

    // The panel points into X, so it must not be kept across a make for another case.
    bandtile::PanelIn<double> xPanel(int cols) const {
        const bandtile::ValuesIn<double> v =
            c.complex ? bandtile::ValuesIn<double>{X.data(), X.data() + 1, 2} : bandtile::realValues(X.data());
        return {v, D, cols, ld};
    }
    bandtile::PanelOut<double> yPanel(int cols) {
        const bandtile::ValuesOut<double> v =
            c.complex ? bandtile::ValuesOut<double>{Y.data(), Y.data() + 1, 2} : bandtile::realTarget(Y.data());
        return {v, D, cols, ld};
    }
};

/* ---- the stored B's products ---- */

template <int NC>
void csrReal(const Prepared& s, double* y, std::int64_t first, std::int64_t last) {
    const std::int32_t* starts = s.rowStarts.data();
    const std::int32_t* cols = s.columns.data();
    const double* v = s.values.data();
    const double* x = s.X.data();
    const std::int64_t ld = s.ld;
    for (std::int64_t i = first; i < last; ++i) {
        // The row's sums stay in locals, one per right-hand side, and are stored once at the end.
        // Y is therefore overwritten, not added to, and its old contents do not matter.
        double acc[NC] = {};
        for (std::int32_t e = starts[i]; e < starts[i + 1]; ++e) {
            const double a = v[e];
            const double* xc = x + cols[e];
            for (int q = 0; q < NC; ++q) {
                acc[q] += a * xc[q * ld];
            }
        }
        for (int q = 0; q < NC; ++q) {
            y[i + q * ld] = acc[q];
        }
    }
}

template <int NC>
void csrComplex(const Prepared& s, double* y, std::int64_t first, std::int64_t last) {
    const std::int32_t* starts = s.rowStarts.data();
    const std::int32_t* cols = s.columns.data();
    const double* v = s.values.data();
    const double* x = s.X.data();
    // Distance in doubles between columns, as each complex entry takes two.
    const std::int64_t ld2 = 2 * s.ld;
    for (std::int64_t i = first; i < last; ++i) {
        double re[NC] = {}, im[NC] = {};
        for (std::int32_t e = starts[i]; e < starts[i + 1]; ++e) {
            const double ar = v[2 * e], ai = v[2 * e + 1];
            // The column index is widened before doubling, so the offset is computed in 64 bits.
            const double* xc = x + 2 * static_cast<std::int64_t>(cols[e]);
            for (int q = 0; q < NC; ++q) {
                const double xr = xc[q * ld2], xi = xc[q * ld2 + 1];
                // A plain complex product without conjugation: (1 + 2i)(3 + 4i) adds 3 - 8 = -5 to
                // re and 4 + 6 = 10 to im.
                re[q] += ar * xr - ai * xi;
                im[q] += ar * xi + ai * xr;
            }
        }
        for (int q = 0; q < NC; ++q) {
            y[2 * i + q * ld2] = re[q];
            y[2 * i + q * ld2 + 1] = im[q];
        }
    }
}

/* block rows first .. last: y_r += (block) x_c, each block column-major,
   a column of the block times one x value at a time (vectorised over the
   block's rows); M fixed at compile time where it is small */
template <int MS, int NC>
void bsrReal(const Prepared& s, double* y, std::int64_t first, std::int64_t last) {
    // MS = 0 means the block size is read at run time. A positive MS must equal the case's M,
    // which runBsr sees to.
    const std::int64_t M = MS > 0 ? MS : s.c.M, MM = M * M, ld = s.ld;
    const std::int32_t* starts = s.blockStarts.data();
    const std::int32_t* cols = s.blockColumns.data();
    const double* v = s.blockRe.data();
    const double* x = s.X.data();
    // Allocated once per call, so each piece has its own sums and threads share none; it is
    // cleared for every block row.
    std::vector<double> acc(static_cast<std::size_t>(M * NC));
    for (std::int64_t r = first; r < last; ++r) {
        std::fill(acc.begin(), acc.end(), 0.0);
        for (std::int32_t b = starts[r]; b < starts[r + 1]; ++b) {
            // Starts count blocks, not values, hence the factor M * M. With M = 4, block 3 begins
            // at value 48, and its entry in row 2, column 1 is at 48 + 2 + 1 * 4 = 54.
            const double* blk = v + b * MM;
            const double* xc = x + static_cast<std::int64_t>(cols[b]) * M;
            for (int q = 0; q < NC; ++q) {
                double* aq = acc.data() + q * M;
                for (std::int64_t jj = 0; jj < M; ++jj) {
                    const double xv = xc[jj + q * ld];
                    for (std::int64_t i = 0; i < M; ++i) {
                        aq[i] += blk[i + jj * M] * xv;
                    }
                }
            }
        }
        for (int q = 0; q < NC; ++q) {
            for (std::int64_t i = 0; i < M; ++i) {
                // Block row r covers rows r * M .. r * M + M - 1 of Y, so distinct block rows
                // never write the same entry.
                y[r * M + i + q * ld] = acc[static_cast<std::size_t>(i + q * M)];
            }
        }
    }
}

// The same walk as bsrReal, with the matrix parts in two arrays but X and Y interleaved; the sums
// are kept split so the inner loop runs over plain arrays, and are interleaved only when stored.
template <int MS, int NC>
void bsrComplex(const Prepared& s, double* y, std::int64_t first, std::int64_t last) {
    const std::int64_t M = MS > 0 ? MS : s.c.M, MM = M * M, ld2 = 2 * s.ld;
    const std::int32_t* starts = s.blockStarts.data();
    const std::int32_t* cols = s.blockColumns.data();
    const double* vr = s.blockRe.data();
    const double* vi = s.blockIm.data();
    const double* x = s.X.data();
    std::vector<double> re(static_cast<std::size_t>(M * NC)), im(re.size());
    for (std::int64_t r = first; r < last; ++r) {
        std::fill(re.begin(), re.end(), 0.0);
        std::fill(im.begin(), im.end(), 0.0);
        for (std::int32_t b = starts[r]; b < starts[r + 1]; ++b) {
            const double* br = vr + b * MM;
            const double* bi = vi + b * MM;
            const double* xc = x + 2 * static_cast<std::int64_t>(cols[b]) * M;
            for (int q = 0; q < NC; ++q) {
                double* rq = re.data() + q * M;
                double* iq = im.data() + q * M;
                for (std::int64_t jj = 0; jj < M; ++jj) {
                    const double xr = xc[2 * jj + q * ld2], xi = xc[2 * jj + 1 + q * ld2];
                    for (std::int64_t i = 0; i < M; ++i) {
                        rq[i] += br[i + jj * M] * xr - bi[i + jj * M] * xi;
                        iq[i] += br[i + jj * M] * xi + bi[i + jj * M] * xr;
                    }
                }
            }
        }
        for (int q = 0; q < NC; ++q) {
            for (std::int64_t i = 0; i < M; ++i) {
                y[2 * (r * M + i) + q * ld2] = re[static_cast<std::size_t>(i + q * M)];
                y[2 * (r * M + i) + 1 + q * ld2] = im[static_cast<std::size_t>(i + q * M)];
            }
        }
    }
}

enum class Method { Product, Csr, Bsr, Limit };
const char* methodName(Method m) {
    switch (m) {
    case Method::Product: return "product";
    case Method::Csr: return "csr";
    case Method::Bsr: return "bsr";
    case Method::Limit: return "limit";
    }
    return "";
}

// Cuts fall at multiples of 64 rows, 512 bytes of a real column of Y, so neighbouring pieces can
// share a cache line only at a cut.
template <int NC>
void runCsr(Prepared& s, int threads) {
    double* y = s.Y.data();
    inParts(*s.team, s.D, threads, 64, [&](std::int64_t a, std::int64_t b) {
        if (s.c.complex) {
            csrComplex<NC>(s, y, a, b);
        } else {
            csrReal<NC>(s, y, a, b);
        }
    });
}

template <int NC>
void runBsr(Prepared& s, int threads) {
    double* y = s.Y.data();
    // Work is split by block rows, not rows, so no block is divided between threads.
    const std::int64_t L = s.D / s.c.M;
    inParts(*s.team, L, threads, 16, [&](std::int64_t a, std::int64_t b) {
        const int M = s.c.M;
        if (s.c.complex) {
            // Block sizes without a kernel of their own, such as M = 100, take the run-time
            // version. A new small M in kCases runs correctly without a branch here, but with
            // unfixed loop bounds.
            M == 4 ? bsrComplex<4, NC>(s, y, a, b) : bsrComplex<0, NC>(s, y, a, b);
        } else if (M == 1) {
            bsrReal<1, NC>(s, y, a, b);
        } else if (M == 4) {
            bsrReal<4, NC>(s, y, a, b);
        } else if (M == 16) {
            bsrReal<16, NC>(s, y, a, b);
        } else {
            bsrReal<0, NC>(s, y, a, b);
        }
    });
}

void runLimit(Prepared& s, int cols, int threads) {
    // Counted in doubles, so a complex case moves twice as many per entry.
    const std::int64_t count = s.D * cols * s.width();
    const double* x = s.X.data();
    double* y = s.Y.data();
    inParts(*s.team, count, threads, 512, [&](std::int64_t a, std::int64_t b) {
        for (std::int64_t i = a; i < b; ++i) {
            // A factor other than 1 keeps this a read, a multiply and a write, which the compiler
            // cannot turn into a memory copy.
            y[i] = 1.0000001 * x[i];
        }
    });
}

void runMethod(Prepared& s, Method m, int cols, int threads) {
    switch (m) {
    case Method::Product:
        s.P->apply(bandtile::Op::Plain, s.xPanel(cols), s.yPanel(cols), 0.0, threads);
        return;
    case Method::Csr:
        cols == 1 ? runCsr<1>(s, threads) : runCsr<8>(s, threads);
        return;
    case Method::Bsr:
        cols == 1 ? runBsr<1>(s, threads) : runBsr<8>(s, threads);
        return;
    case Method::Limit:
        runLimit(s, cols, threads);
        return;
    }
}

/* the largest difference of Y from the CSR product's, relative to its largest entry */
double checkAgainstCsr(Prepared& s, Method m, int cols) {
    // The check uses 15 threads whatever count is being timed. The reference lands in Y, which the
    // next method overwrites, so it is copied out first.
    runMethod(s, Method::Csr, cols, 15);
    const std::vector<double> want(s.Y.begin(), s.Y.begin() + s.D * cols * s.width());
    // NaN makes an entry the method fails to write, or an old value it lets into its result, show
    // up as an error.
    std::fill(s.Y.begin(), s.Y.end(), std::nan(""));
    runMethod(s, m, cols, 15);
    double worst = 0, largest = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        worst = std::max(worst, std::abs(want[i] - s.Y[i]));
        // std::max(worst, NaN) returns worst, because comparisons with NaN are false, so a NaN
        // would pass unnoticed without this test.
        if (std::isnan(s.Y[i])) {
            worst = INFINITY;
        }
        largest = std::max(largest, std::abs(want[i]));
    }
    return worst / largest;
}

// Both the registration in main and the lookup in table build their key here, for example
// csr/M1_p1_D1e7/rhs8/threads15, so the two cannot drift apart.
std::string benchName(const ProductCase& c, Method m, int cols, int threads) {
    return std::string(methodName(m)) + "/" + c.name + "/rhs" + std::to_string(cols) + "/threads" +
           std::to_string(threads);
}

void benchMethod(benchmark::State& state, Prepared& s, const ProductCase& c, Method m, int cols, int threads) {
    // Preparation and check stand before the timing loop and are not measured. The library may
    // call this function several times for one benchmark; make then returns at once, while the
    // check is repeated.
    s.make(c);
    if (m == Method::Product || m == Method::Bsr) {
        const double error = checkAgainstCsr(s, m, cols);
        // Written as a negation so that a NaN error, as from 0 / 0, is also rejected.
        if (!(error < 1e-12)) {
            state.SkipWithError(("differs from the CSR product by " + std::to_string(error)).c_str());
            return;
        }
        state.counters["vs_csr"] = error;
    }
    for (auto _ : state) {
        // Flushing lies outside t0 .. t1, and only that interval is reported, which is why the
        // benchmarks are registered with UseManualTime.
        s.flushCaches();
        const auto t0 = std::chrono::steady_clock::now();
        runMethod(s, m, cols, threads);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(s.Y.data());
        benchmark::ClobberMemory();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
}

std::string fixed(double v, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

std::string table(const std::map<std::string, double>& median) {
    std::ostringstream out;
    out << "| case | rhs | threads | product ms | CSR / product | BSR / product | product / X-Y limit |\n"
           "|---|---:|---:|---:|---:|---:|---:|\n";
    int rows = 0;
    for (const ProductCase& c : kCases) {
        for (const int cols : kColumns) {
            for (const int threads : kThreads) {
                const auto at = [&](Method m) {
                    const auto it = median.find(benchName(c, m, cols, threads));
                    // Zero marks a benchmark with no median, as after a filtered run. The test
                    // below then skips the row, which also keeps the divisions away from zero.
                    return it == median.end() ? 0.0 : it->second;
                };
                const double p = at(Method::Product), csr = at(Method::Csr), bsr = at(Method::Bsr),
                             limit = at(Method::Limit);
                if (p <= 0 || csr <= 0 || bsr <= 0 || limit <= 0) {
                    continue;
                }
                ++rows;
                // Medians are in seconds. With product 0.020, CSR 0.050 and limit 0.010 the row
                // shows 20.000 ms, 2.50x and 2.00x: above 1 the CSR and BSR columns favour the
                // product, while the last tells how many times the limit it takes.
                out << "| " << c.name << " | " << cols << " | " << threads << " | " << fixed(p * 1e3, 3) << " | "
                    << fixed(csr / p, 2) << "x | " << fixed(bsr / p, 2) << "x | " << fixed(p / limit, 2) << "x |\n";
            }
        }
    }
    return rows == 0 ? "" : out.str();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string outDir = takeOutDir(argc, argv);
    // The registered lambdas hold a reference to this object, so it has to live until
    // runBenchmarks returns; the loop variables are captured by value because they are gone by
    // then.
    Prepared prepared;
    // The case is the outermost loop so that its 16 benchmarks are registered in a row. With
    // another nesting, make would rebuild A and B far more often.
    for (const ProductCase& c : kCases) {
        for (const int cols : kColumns) {
            for (const int threads : kThreads) {
                for (const Method m : {Method::Product, Method::Csr, Method::Bsr, Method::Limit}) {
                    benchmark::RegisterBenchmark(benchName(c, m, cols, threads).c_str(),
                                                 [&prepared, c, m, cols, threads](benchmark::State& state) {
                                                     benchMethod(state, prepared, c, m, cols, threads);
                                                 })
                        ->Unit(benchmark::kMillisecond)
                        ->UseManualTime();
                }
            }
        }
    }
    std::map<std::string, double> medians;
    if (!benchreport::runBenchmarks(argc, argv, &medians)) {
        return 1;
    }
    const std::string ratios = table(medians);
    // Without repetitions there are no medians to compare; the benchmarks themselves have still
    // run, so this ends with 0.
    if (ratios.empty()) {
        std::fprintf(stderr, "bandtile_product_bench: no table; run every case with --benchmark_repetitions=N (N > 1)\n");
        return 0;
    }
    std::printf("\nThe product from A against the stored B's and the X/Y limit (medians):\n\n%s", ratios.c_str());
    if (!outDir.empty()) {
        std::ofstream(outDir + "/native_product.md") << ratios;
    }
    return 0;
}
