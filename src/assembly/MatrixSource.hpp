#ifndef BANDTILE_MATRIX_SOURCE_HPP
#define BANDTILE_MATRIX_SOURCE_HPP

#include <cstddef>
#include <cstdint>

namespace bandtile {

/* Values as they lie in memory: separate real and imaginary arrays (step 1),
   or interleaved pairs (step 2, im = re + 1). im is null for real values. */
struct ValuesIn {
    const double* re = nullptr;
    const double* im = nullptr;
    std::ptrdiff_t step = 1;
};

struct ValuesOut {
    double* re = nullptr;
    double* im = nullptr;
    std::ptrdiff_t step = 1;
};

/* A, read where it lies: the host's own arrays or a converted copy. Sparse
   when jc is set (column starts and row indices of type Index, rows strictly
   increasing in every column); full otherwise, every element stored. */
template <typename Index>
struct MatrixSource {
    int rows = 0;
    int cols = 0;
    const Index* jc = nullptr;
    const Index* ir = nullptr;
    ValuesIn values;

    bool sparse() const { return jc != nullptr; }
    std::int64_t first(std::int64_t col) const {
        return sparse() ? static_cast<std::int64_t>(jc[col]) : col * rows;
    }
    std::int64_t stored(std::int64_t col) const {
        return sparse() ? static_cast<std::int64_t>(jc[col + 1]) - static_cast<std::int64_t>(jc[col]) : rows;
    }
};

}  // namespace bandtile

#endif
