// B of a real A, n = 100: the sum of B * ones, or createMat's error.
#include <bandtile/petsc.hpp>

#include <cstdio>

int main(int argc, char** argv) {
    PetscCall(PetscInitialize(&argc, &argv, nullptr, nullptr));
    /* the error is reported below, not by PETSc's traceback */
    PetscCall(PetscPushErrorHandler(PetscReturnErrorHandler, nullptr));
    const double a[2 * 6] = {-1, 0, 0, -1, 4, -1, -1, 4, -1, 0, 0, -1};
    const auto A = bandtile::columnMajorView<double>(2, 6, bandtile::realValues(a));
    Mat B = nullptr;
    const PetscErrorCode e = bandtile::petsc::createMat(PETSC_COMM_WORLD, A, 100, 1, &B);
    PetscCall(PetscPopErrorHandler());
    if (e != 0) {
        const char* generic = nullptr;
        char* specific = nullptr;
        PetscErrorMessage(e, &generic, &specific);
        PetscCall(PetscPrintf(PETSC_COMM_WORLD, "createMat: error %d: %s\n", static_cast<int>(e),
                              specific != nullptr ? specific : generic));
        PetscCall(PetscFinalize());
        return 0;
    }
    Vec x, y;
    PetscCall(MatCreateVecs(B, &x, &y));
    PetscCall(VecSet(x, 1.0));
    PetscCall(MatMult(B, x, y));
    PetscScalar sum;
    PetscCall(VecSum(y, &sum));
    PetscCall(PetscPrintf(PETSC_COMM_WORLD, "the sum of B * ones: %.1f\n", static_cast<double>(PetscRealPart(sum))));
    PetscCall(VecDestroy(&x));
    PetscCall(VecDestroy(&y));
    PetscCall(MatDestroy(&B));
    PetscCall(PetscFinalize());
    return 0;
}
