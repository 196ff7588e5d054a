#ifndef BANDTILE_GUARDED_HPP
#define BANDTILE_GUARDED_HPP

#include "CallOutcome.hpp"
#include "errorTable.hpp"

#include <exception>
#include <new>
#include <stdexcept>

namespace bandtile {

/* Runs the module's own work, which calls no host function, and turns what
   it throws into the error to raise: nothing of ours leaves an entry point
   as a C++ exception. Never wrap a host call in it: a host's own failure is
   the host's to report. */
template <typename Work>
CallOutcome guarded(const Work& work) noexcept {
    try {
        work();
        return CallOutcome::success();
    } catch (const std::bad_alloc&) {
        return failure(ErrorKind::OutOfMemory);
    } catch (const std::length_error&) {
        return failure(ErrorKind::OutOfMemory);  /* a reservation no memory could hold */
    } catch (const std::exception& e) {
        return internalFailure(e.what());
    } catch (...) {
        return internalFailure("unknown exception");
    }
}

}  // namespace bandtile

#endif
