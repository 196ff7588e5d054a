#ifndef BANDTILE_GUARDED_HPP
#define BANDTILE_GUARDED_HPP

#include "call/CallFailure.hpp"

#include <exception>
#include <new>
#include <stdexcept>

namespace bandtile {

/* Runs the module's own work, which calls no host function, and turns what
   it throws into the failure to report: nothing of ours leaves an entry
   point as a C++ exception. Never wrap a host call in it: a host's own
   failure is the host's to report. */
template <typename Work>
CallFailure guarded(const Work& work) noexcept {
    try {
        work();
        return CallFailure::none();
    } catch (const std::bad_alloc&) {
        return CallFailure::of(ErrorKind::OutOfMemory);
    } catch (const std::length_error&) {
        return CallFailure::of(ErrorKind::OutOfMemory);  /* a reservation no memory could hold */
    } catch (const std::overflow_error&) {
        return CallFailure::of(ErrorKind::BTooLarge);
    } catch (const std::exception& e) {
        return CallFailure::internal(e.what());
    } catch (...) {
        return CallFailure::internal("unknown exception");
    }
}

}  // namespace bandtile

#endif
