#ifndef BANDTILE_PETSC_PHASE_LOG_HPP
#define BANDTILE_PETSC_PHASE_LOG_HPP

#include <petscmat.h>

namespace bandtile::petsc::detail {

/* The call's phases as PETSc events, so that -log_view shows where a
   build's time goes: the checks and their agreement, this rank's rows and
   B's layout, the arrays' allocation and fill, and PETSc's assembly of the
   matrix from them. */
enum Phase { kChecks, kLayout, kFill, kAssembly, kPhases };

/* The phase the call is in; one event open at a time. The events are
   PETSc's, registered by name once per process (registering a name again
   gives its event back), so that nothing of ours outlives the call. */
class PhaseLog {
public:
    PhaseLog() {
        const char* names[kPhases] = {"bandtileChecks", "bandtileLayout", "bandtileFill", "bandtileAssembly"};
        /* MAT_CLASSID is set there, before any matrix exists */
        (void)MatInitializePackage();
        for (int p = 0; p < kPhases; ++p) {
            /* a failure leaves the event unregistered, logged as nothing */
            (void)PetscLogEventRegister(names[p], MAT_CLASSID, &events_[p]);
        }
        enter(kChecks);
    }
    PhaseLog(const PhaseLog&) = delete;
    PhaseLog& operator=(const PhaseLog&) = delete;
    ~PhaseLog() { leave(); }

    void enter(Phase phase) {
        leave();
        current_ = phase;
        (void)PetscLogEventBegin(events_[phase], 0, 0, 0, 0);
    }

private:
    void leave() {
        if (current_ != kPhases) {
            (void)PetscLogEventEnd(events_[current_], 0, 0, 0, 0);
        }
        current_ = kPhases;
    }
    PetscLogEvent events_[kPhases] = {};
    Phase current_ = kPhases;
};

}  // namespace bandtile::petsc::detail

#endif
