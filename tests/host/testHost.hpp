#ifndef BANDTILE_TEST_HOST_HPP
#define BANDTILE_TEST_HOST_HPP

// What tests need of the test host beyond mex.h: making arrays of any class
// and shape, calling the entry point, and reading what the call left behind.

#include "mex.h"

#include <complex>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace testhost {

/* Raised by mexErrMsgIdAndTxt: the error the module raises to end a call. */
struct HostError : std::runtime_error {
    HostError(std::string id, const std::string& text)
        : std::runtime_error(text), identifier(std::move(id)) {}
    std::string identifier;
};

/* The host's own failure, as when it cannot create an array: deliberately
   not a std::exception, so no handler of the module's may take it. The
   non-unwinding host raises it with a jump instead. */
struct HostFailure {
    std::string identifier, message;
};

enum class ClassId {
    Double, Single, Logical, Char, Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, UInt64,
    Cell, Struct, FunctionHandle
};

struct ArrayDeleter {
    void operator()(mxArray* a) const { mxDestroyArray(a); }
};
using ArrayPtr = std::unique_ptr<mxArray, ArrayDeleter>;

/* Full double, column-major values; imag empty for a real array. */
ArrayPtr fullDouble(std::uint64_t rows, std::uint64_t cols, const std::vector<double>& real,
                    const std::vector<double>& imag = {});
ArrayPtr scalar(double value);
ArrayPtr complexScalar(double re, double im);

/* Sparse double from its compressed columns, capacity jc.back(); complex
   when imag is given or complex is set (an array may be complex and store
   nothing). */
ArrayPtr sparseDouble(std::uint64_t rows, std::uint64_t cols, const std::vector<mwIndex>& jc,
                      const std::vector<mwIndex>& ir, const std::vector<double>& real,
                      const std::vector<double>& imag = {}, bool complex = false);

/* Sparse double whose storage is exactly what is given, as a faulty MEX
   function or a hostile caller may hand one over: jc as given (cols + 1
   values, whatever they say), and ir and the values allocated to exactly
   ir.size() positions, the capacity mxGetNzmax reports (room for one when
   there are none, as MATLAB allocates), so that a read past them is
   caught by the sanitizers. Complex as for sparseDouble. */
ArrayPtr sparseFromStorage(std::uint64_t rows, std::uint64_t cols, const std::vector<mwIndex>& jc,
                           const std::vector<mwIndex>& ir, const std::vector<double>& real,
                           const std::vector<double>& imag = {}, bool complex = false);

/* An array of any class and any number of dimensions, zero-filled. */
ArrayPtr ofClass(ClassId cls, const std::vector<std::uint64_t>& dims, bool sparse = false,
                 bool complex = false);

/* Arrays whose sizes are real but whose data is never allocated: only for
   calls that must be rejected before a value is read. */
ArrayPtr fullWithoutData(std::uint64_t rows, std::uint64_t cols);
ArrayPtr sparseWithoutData(std::uint64_t rows, std::uint64_t cols, std::uint64_t claimedStored);

/* A copy of a host sparse array's contents, as far as they are defined. */
struct SparseContents {
    std::uint64_t rows = 0, cols = 0, capacity = 0;
    bool isDouble = false, isSparse = false, isComplex = false;
    std::vector<std::uint64_t> jc, ir;
    std::vector<double> pr, pi;
};
SparseContents readSparse(const mxArray* array);

struct CallResult {
    std::vector<ArrayPtr> outputs;  /* one per slot, null where nothing was stored */
    std::string printed;            /* all that mexPrintf showed */
    bool raised = false;
    bool hostFailed = false;        /* the host itself ended the call (HostFailure) */
    std::string identifier, message;
};

/* Calls mexFunction as a host would, catching its host error. Built with
   TESTHOST_NO_UNWIND, the host error ends the call with a longjmp back here
   instead of a C++ exception, as a C host may. */
CallResult call(int nlhs, const std::vector<const mxArray*>& inputs);

/* The arguments of a call, owned by the test: inputs(A, n, k). */
using Inputs = std::vector<ArrayPtr>;
template <typename... Arrays>
Inputs inputs(Arrays... arrays) {
    Inputs in;
    (in.push_back(std::move(arrays)), ...);
    return in;
}
CallResult callWith(int nlhs, const Inputs& inputs);

/* Arrays created and not yet destroyed. */
long liveArrays();

/* Makes the next mxCreateSparse fail instead of creating an array: with the
   host's own error (HostFailure, or a jump in the non-unwinding host), as
   MATLAB does, or by throwing a standard exception, as Octave may. */
enum class CreationFailure { None, HostError, BadAlloc };
void failNextSparseCreation(CreationFailure failure);

/* What the last mxCreateSparse was asked for, whether it created the array
   or failed as told: a B too large to create can be checked without it. */
struct SparseRequest {
    std::uint64_t rows = 0, cols = 0, capacity = 0;
    bool complex = false;
};
SparseRequest lastSparseRequest();

/* What a new array's storage holds: garbage, so that nothing relies on it
   (the default, for tests), or nothing written at all, so that its pages are
   first touched by whoever fills it (for benchmarks). */
enum class FreshStorage { Garbage, Untouched };
void setFreshStorage(FreshStorage storage);

/* Names of host operations in call order, recorded while enabled. */
void recordCalls(bool on);
std::vector<std::string> recordedCalls();

}  // namespace testhost

#endif
