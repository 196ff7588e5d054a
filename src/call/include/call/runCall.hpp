#ifndef BANDTILE_RUN_CALL_HPP
#define BANDTILE_RUN_CALL_HPP

#include "call/CallFailure.hpp"
#include "call/FrontEnd.hpp"
#include "call/build.hpp"
#include "call/check.hpp"

namespace bandtile {

/* One call of bandtile, for every front end (see FrontEndBase): the checks
   in their fixed order, then B built in the front end's storage. Our own
   failures come back, every working object of the call released; the
   front end's entry point raises them. */
template <typename FrontEnd>
CallFailure runCall(FrontEnd& fe) {
    static_assert(isFrontEnd<FrontEnd>());
    CheckedOf<FrontEnd> checked;
    /* every process of a distributed call agrees here, passed or not, before
       any of them goes a way of its own */
    if (const CallFailure agreed = fe.agree(check(fe, checked)); agreed.failed()) {
        return agreed;
    }
    return build(checked, fe);
}

/* The call for arguments a reader of the caller's own has read and checked
   already (check(reader, checked)), with the same agreement after them:
   nothing is read again. */
template <typename FrontEnd, typename AView>
CallFailure runCall(FrontEnd& fe, const Checked<AView>& checked) {
    static_assert(isFrontEnd<FrontEnd>());
    if (const CallFailure agreed = fe.agree(CallFailure::none()); agreed.failed()) {
        return agreed;
    }
    return build(checked, fe);
}

}  // namespace bandtile

#endif
