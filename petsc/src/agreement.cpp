/*
 * One maximum reduction tells the ranks both whether one of them refused and whether their values
 * differ. Every rank reads the same reduced array, so all of them enter the broadcast or none
 * does. The communicator is checked locally first, since a reduction needs a valid one.
 */
#include "agreement.hpp"

namespace bandtile::petsc::detail {

int agreeAcrossRanks(MPI_Comm comm, int rank, int size, bool refused, const std::uint64_t* values, int count,
                     void* payload, int bytes, Agreement* out) {
    /* the lowest refusing rank as the greatest size - rank; each value as
       its halves h and -h, alike on every rank when max(h) == -max(-h) */
    std::int64_t v[1 + 4 * kMostAgreed] = {};
    // With 4 ranks of which 1 and 3 refuse, they send 3 and 1; the maximum 3 gives back rank 4 - 3
    // = 1.
    v[0] = refused ? size - rank : 0;
    for (int i = 0; i < count && i < kMostAgreed; ++i) {
        const std::int64_t high = static_cast<std::int64_t>(values[i] >> 32);
        const std::int64_t low = static_cast<std::int64_t>(values[i] & 0xFFFFFFFFu);
        v[1 + 4 * i] = high;
        v[2 + 4 * i] = -high;
        v[3 + 4 * i] = low;
        v[4 + 4 * i] = -low;
    }
    // The length is fixed and unused slots stay zero, so the reduction matches even between ranks
    // passing different counts.
    if (const int e = MPI_Allreduce(MPI_IN_PLACE, v, 1 + 4 * kMostAgreed, MPI_INT64_T, MPI_MAX, comm);
        e != MPI_SUCCESS) {
        return e;
    }
    *out = Agreement{};
    if (v[0] > 0) {
        out->refusing = size - static_cast<int>(v[0]);
        return MPI_Bcast(payload, bytes, MPI_BYTE, out->refusing, comm);
    }
    // If ranks hold 5 and 7, the maxima are 7 and -5, and 7 != 5 shows the difference.
    for (int i = 0; i < count && i < kMostAgreed; ++i) {
        if (v[1 + 4 * i] != -v[2 + 4 * i] || v[3 + 4 * i] != -v[4 + 4 * i]) {
            out->differing = i;
            break;
        }
    }
    return MPI_SUCCESS;
}

PetscErrorCode checkCommunicator(MPI_Comm comm) {
    PetscFunctionBegin;
    PetscCheck(comm != MPI_COMM_NULL, PETSC_COMM_SELF, PETSC_ERR_ARG_WRONG,
               "bandtile: the communicator is MPI_COMM_NULL; give the ranks' own communicator");
    int inter = 0;
    PetscCallMPI(MPI_Comm_test_inter(comm, &inter));
    PetscCheck(!inter, PETSC_COMM_SELF, PETSC_ERR_ARG_WRONG,
               "bandtile: the communicator is an intercommunicator; give an intracommunicator");
    PetscFunctionReturn(0);
}

PetscErrorCode openCall(MPI_Comm comm, Mat* B, PetscMPIInt* rank, PetscMPIInt* size) {
    PetscFunctionBegin;
    if (B != nullptr) {
        *B = nullptr;
    }
    PetscCall(checkCommunicator(comm));
    PetscCallMPI(MPI_Comm_rank(comm, rank));
    PetscCallMPI(MPI_Comm_size(comm, size));
    PetscFunctionReturn(0);
}

}  // namespace bandtile::petsc::detail
