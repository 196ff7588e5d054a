#ifndef BANDTILE_UNINITIALISED_SPARSE_HPP
#define BANDTILE_UNINITIALISED_SPARSE_HPP

#include "bandtile/strip2BandedSparse.hpp"

#include <octave/oct.h>

#include <cstddef>
#include <memory>
#include <type_traits>

/* An array from std::allocator<T>, the allocator Octave's sparse type frees
   its storage with, with no element constructed: its pages stay untouched
   until the fill writes them. Freed here until released. */
template <typename T>
class UninitialisedArray {
public:
    explicit UninitialisedArray(std::size_t count) : count_(count), data_(std::allocator<T>().allocate(count)) {}
    ~UninitialisedArray() {
        if (data_ != nullptr) {
            std::allocator<T>().deallocate(data_, count_);
        }
    }
    UninitialisedArray(const UninitialisedArray&) = delete;
    UninitialisedArray& operator=(const UninitialisedArray&) = delete;

    T* get() const { return data_; }
    T* release() {
        T* data = data_;
        data_ = nullptr;
        return data;
    }

private:
    std::size_t count_;
    T* data_;
};

/* B's storage before Octave owns it: values and row indices with room for
   `capacity` entries, D + 1 column starts. T is double or Complex. An
   allocation that fails throws std::bad_alloc, as Octave's own would, and
   frees what was allocated before it. */
template <typename T>
class UninitialisedSparse {
public:
    UninitialisedSparse(octave_idx_type D, octave_idx_type capacity)
        : D_(D), capacity_(capacity), data_(size(capacity)), ridx_(size(capacity)), cidx_(size(D) + 1) {}

    /* where the core writes B */
    bandtile::CompressedTarget<octave_idx_type, double> target() const {
        bandtile::CompressedTarget<octave_idx_type, double> B;
        B.starts = cidx_.get();
        B.indices = ridx_.get();
        if constexpr (isComplex) {
            B.values = bandtile::interleavedTarget(reinterpret_cast<std::complex<double>*>(data_.get()));
        } else {
            B.values = bandtile::realTarget(data_.get());
        }
        return B;
    }

    /* Octave's sparse matrix over this storage, which it frees from now on;
       if creating it fails, the storage is still freed here */
    Sparse<T> handOver() {
        Sparse<T> B(dim_vector(D_, D_), capacity_, data_.get(), ridx_.get(), cidx_.get());
        data_.release();
        ridx_.release();
        cidx_.release();
        return B;
    }

private:
    static constexpr bool isComplex = !std::is_same_v<T, double>;
    static std::size_t size(octave_idx_type count) { return static_cast<std::size_t>(count); }

    octave_idx_type D_, capacity_;
    UninitialisedArray<T> data_;
    UninitialisedArray<octave_idx_type> ridx_;
    UninitialisedArray<octave_idx_type> cidx_;
};

#endif
