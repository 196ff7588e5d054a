#include "ShellProduct.hpp"

#include "splitArrays.hpp"

#include <algorithm>
#include <complex>
#include <exception>
#include <optional>
#include <utility>

namespace bandtile::petsc::detail {

namespace {

/* PETSc's scalars as the core reads them */
ValuesIn<PetscReal> scalarSource(const PetscScalar* a) {
#if defined(PETSC_USE_COMPLEX)
    return interleavedValues(reinterpret_cast<const std::complex<PetscReal>*>(a));
#else
    return realValues<PetscReal>(a);
#endif
}

/* a panel of one column of `rows` rows at a (never null: an empty part
   still says whether it is complex) */
PanelIn<PetscReal> columnIn(const PetscScalar* a, std::int64_t rows, const PetscScalar* none) {
    return {scalarSource(a != nullptr ? a : none), rows, 1, std::max<std::int64_t>(rows, 1)};
}

/* The array of a vector, borrowed for a scope and given back with it (a
   failure to give it back is PETSc's to report, and is not: the array
   was only read or written). */
class ReadArray {
public:
    explicit ReadArray(Vec v) : v_(v) { failed_ = VecGetArrayRead(v, &a_); }
    ~ReadArray() {
        if (failed_ == 0) {
            (void)VecRestoreArrayRead(v_, &a_);
        }
    }
    ReadArray(const ReadArray&) = delete;
    ReadArray& operator=(const ReadArray&) = delete;
    PetscErrorCode failed() const { return failed_; }
    const PetscScalar* get() const { return a_; }

private:
    Vec v_;
    const PetscScalar* a_ = nullptr;
    PetscErrorCode failed_ = 0;
};

class WriteArray {
public:
    /* `read`: the values are read too (y += ...); else only written */
    WriteArray(Vec v, bool read) : v_(v), read_(read) { failed_ = read ? VecGetArray(v, &a_) : VecGetArrayWrite(v, &a_); }
    ~WriteArray() {
        if (failed_ == 0) {
            (void)(read_ ? VecRestoreArray(v_, &a_) : VecRestoreArrayWrite(v_, &a_));
        }
    }
    WriteArray(const WriteArray&) = delete;
    WriteArray& operator=(const WriteArray&) = delete;
    PetscErrorCode failed() const { return failed_; }
    PetscScalar* get() const { return a_; }

private:
    Vec v_;
    bool read_;
    PetscScalar* a_ = nullptr;
    PetscErrorCode failed_ = 0;
};

/* the core's refusal or failure, which nothing PETSc hands a shell can
   cause (sizes are PETSc's own checks): said, never thrown */
template <typename Work>
PetscErrorCode inCore(const Work& work) {
    PetscFunctionBegin;
    const char* what = nullptr;
    try {
        work();
    } catch (const std::bad_alloc&) {
        what = "out of memory";
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
        what = "an unknown exception";
    }
    PetscCheck(what == nullptr, PETSC_COMM_SELF, PETSC_ERR_LIB, "bandtile: the product failed (%s)", what);
    PetscFunctionReturn(0);
}

/* The shell's operations: y = op(B) x, z = op(B) x + y, B's diagonal */
template <Op op>
PetscErrorCode multiply(Mat B, Vec x, Vec y) {
    PetscFunctionBegin;
    ShellProduct* s = nullptr;
    PetscCall(MatShellGetContext(B, &s));
    PetscCall(s->apply(op, x, y, 0));
    PetscFunctionReturn(0);
}

template <Op op>
PetscErrorCode multiplyAdd(Mat B, Vec x, Vec y, Vec z) {
    PetscFunctionBegin;
    ShellProduct* s = nullptr;
    PetscCall(MatShellGetContext(B, &s));
    if (z != y) {
        PetscCall(VecCopy(y, z));
    }
    PetscCall(s->apply(op, x, z, 1));
    PetscFunctionReturn(0);
}

PetscErrorCode getDiagonal(Mat B, Vec d) {
    PetscFunctionBegin;
    ShellProduct* s = nullptr;
    PetscCall(MatShellGetContext(B, &s));
    PetscCall(s->diagonal(d));
    PetscFunctionReturn(0);
}

PetscErrorCode destroyProduct(void* context) {
    delete static_cast<ShellProduct*>(context);
    return 0;
}

/* an object destroyed with the scope that made it */
struct OwnedVec {
    Vec v = nullptr;
    ~OwnedVec() { (void)VecDestroy(&v); }
};

}  // namespace

PetscErrorCode ShellProduct::prepareHalo() {
    PetscFunctionBegin;
    const PetscInt before = static_cast<PetscInt>(halo_.before.size()), after = static_cast<PetscInt>(halo_.after.size());
    PetscCall(VecCreateSeq(PETSC_COMM_SELF, before + after, &haloValues_));
    PetscInt* rows = nullptr;
    PetscCall(PetscMalloc1(before + after, &rows));
    for (PetscInt i = 0; i < before; ++i) {
        rows[i] = static_cast<PetscInt>(halo_.before.first) + i;
    }
    for (PetscInt i = 0; i < after; ++i) {
        rows[before + i] = static_cast<PetscInt>(halo_.after.first) + i;
    }
    /* the index set owns the rows from here on, even where it fails */
    PetscCall(ISCreateGeneral(PETSC_COMM_SELF, before + after, rows, PETSC_OWN_POINTER, &haloRows_));
    PetscFunctionReturn(0);
}

PetscErrorCode ShellProduct::connectHalo(MPI_Comm comm, std::int64_t D) {
    PetscFunctionBegin;
    OwnedVec layout;
    PetscCall(VecCreateMPIWithArray(comm, 1, static_cast<PetscInt>(rows_.size()), static_cast<PetscInt>(D), nullptr,
                                    &layout.v));
    PetscCall(VecScatterCreate(layout.v, haloRows_, haloValues_, nullptr, &gather_));
    PetscCall(ISDestroy(&haloRows_));
    PetscFunctionReturn(0);
}

PetscErrorCode ShellProduct::apply(Op op, Vec x, Vec y, PetscReal beta) const {
    PetscFunctionBegin;
    if (gather_ != nullptr) {
        PetscCall(VecScatterBegin(gather_, x, haloValues_, INSERT_VALUES, SCATTER_FORWARD));
        PetscCall(VecScatterEnd(gather_, x, haloValues_, INSERT_VALUES, SCATTER_FORWARD));
    }
    const std::int64_t m = rows_.size();
    if (m == 0) {
        PetscFunctionReturn(0);
    }
    const ReadArray own(x);
    PetscCall(own.failed());
    std::optional<ReadArray> halo;
    if (haloValues_ != nullptr) {
        halo.emplace(haloValues_);
        PetscCall(halo->failed());
    }
    const WriteArray out(y, beta != 0);
    PetscCall(out.failed());
    const PetscScalar none[1] = {0};
    const PetscScalar* h = halo ? halo->get() : nullptr;
    const std::int64_t before = halo_.before.size(), after = halo_.after.size();
    const PanelIn<PetscReal> X = columnIn(own.get(), m, none);
    const PanelIn<PetscReal> hb = columnIn(h, before, none);
    const PanelIn<PetscReal> ha = columnIn(h != nullptr ? h + before : nullptr, after, none);
    const PanelOut<PetscReal> Y{scalarTarget(out.get()), m, 1, m};
    PetscCall(inCore([&] { product_.apply(op, rows_, hb, X, ha, Y, beta, threads_); }));
    PetscFunctionReturn(0);
}

PetscErrorCode ShellProduct::diagonal(Vec d) const {
    PetscFunctionBegin;
    if (rows_.size() == 0) {
        PetscFunctionReturn(0);
    }
    const WriteArray out(d, false);
    PetscCall(out.failed());
    PetscCall(inCore([&] { product_.diagonal(Op::Plain, rows_, scalarTarget(out.get())); }));
    PetscFunctionReturn(0);
}

PetscErrorCode makeShell(MPI_Comm comm, std::int64_t D, std::unique_ptr<ShellProduct> product, Mat* B) {
    PetscFunctionBegin;
    int size = 1;
    PetscCallMPI(MPI_Comm_size(comm, &size));
    /* one rank holds all of x: no halo */
    if (size > 1) {
        PetscCall(product->connectHalo(comm, D));
    }
    const PetscInt m = static_cast<PetscInt>(product->rows().size()), order = static_cast<PetscInt>(D);
    PetscCall(MatCreateShell(comm, m, m, order, order, product.get(), B));
    /* from here on the shell frees the product */
    PetscCall(MatShellSetContextDestroy(*B, destroyProduct));
    (void)product.release();
    using Operation = void (*)(void);
    const std::pair<MatOperation, Operation> operations[] = {
        {MATOP_MULT, reinterpret_cast<Operation>(multiply<Op::Plain>)},
        {MATOP_MULT_ADD, reinterpret_cast<Operation>(multiplyAdd<Op::Plain>)},
        {MATOP_MULT_TRANSPOSE, reinterpret_cast<Operation>(multiply<Op::Transpose>)},
        {MATOP_MULT_TRANSPOSE_ADD, reinterpret_cast<Operation>(multiplyAdd<Op::Transpose>)},
        {MATOP_MULT_HERMITIAN_TRANSPOSE, reinterpret_cast<Operation>(multiply<Op::Adjoint>)},
        {MATOP_MULT_HERMITIAN_TRANS_ADD, reinterpret_cast<Operation>(multiplyAdd<Op::Adjoint>)},
        {MATOP_GET_DIAGONAL, reinterpret_cast<Operation>(getDiagonal)},
    };
    for (const auto& [operation, function] : operations) {
        PetscCall(MatShellSetOperation(*B, operation, function));
    }
    PetscFunctionReturn(0);
}

}  // namespace bandtile::petsc::detail
