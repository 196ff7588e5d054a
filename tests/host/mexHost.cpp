// The test host's arrays and operations. Unlike the module, a host has state:
// the arrays it has handed out, the printed text, the record of calls.

#include "testHost.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>
#include <utility>

using testhost::ClassId;

// The body behind the opaque mxArray of mex.h. dims must hold at least the row count, since mxGetM
// reads dims[0] and columnsOf starts from the entry after it. The buffers are owned here, so
// deleting the struct frees them. pi stays null for real arrays and, in the interleaved build, for
// complex ones too, whose pairs all sit in pr.
struct mxArray_tag {
    ClassId cls = ClassId::Double;
    std::vector<std::uint64_t> dims;
    bool sparse = false;
    bool complex = false;
    // May be 0 although one position is allocated. readSparse reports this raw number, while
    // mxGetNzmax reports at least 1.
    std::uint64_t capacity = 0;  /* sparse: entries asked for at creation */
    std::unique_ptr<double[]> pr, pi;
    std::unique_ptr<mwIndex[]> ir, jc;
};

namespace {

struct HostState {
    // Raised in newArray and lowered in mxDestroyArray, so equal readings before and after a block
    // mean that every array made in it was destroyed.
    long live = 0;
    std::string printed;
    bool recording = false;
    std::vector<std::string> calls;
    // Good for one creation: mxCreateSparse swaps it back to None as it reads it.
    testhost::CreationFailure nextCreation = testhost::CreationFailure::None;
    testhost::SparseRequest lastRequest;
    // Read by mxCreateSparse alone; full arrays are zero-filled whatever this says.
    testhost::FreshStorage fresh = testhost::FreshStorage::Garbage;
    /* TESTHOST_NO_UNWIND: where a raised error jumps back to, and what it raised */
    std::jmp_buf* landing = nullptr;
    bool raisedByHost = false;
    std::string raisedIdentifier, raisedText;
};

// The state is built on first use, so code running during static initialisation in another source
// file can already call the host.
HostState& host() {
    static HostState state;
    return state;
}

// Costs one test while recording is off. mxDestroyArray does not call it, so destructions do not
// appear in the record.
void note(const char* name) {
    if (host().recording) {
        host().calls.emplace_back(name);
    }
}

// Formats in two passes: the first measures, the second writes. The measuring pass uses up the
// argument list it is given, hence the copy. "k=%d" with 12 measures 4, and the second pass may
// write 5 bytes, the last being the terminator that the string already has room for. A negative
// length, which vsnprintf returns on an encoding error, is taken as 0.
std::string format(const char* fmt, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text(static_cast<std::size_t>(std::max(length, 0)), '\0');
    std::vsnprintf(text.data(), text.size() + 1, fmt, args);
    return text;
}

// Every array starts here, so the live count covers inputs made by tests as well as outputs made
// by the module. No storage is allocated: the pointers stay null until the caller fills them.
mxArray* newArray(ClassId cls, std::vector<std::uint64_t> dims, bool sparse, bool complex) {
    auto* a = new mxArray_tag;
    a->cls = cls;
    a->dims = std::move(dims);
    a->sparse = sparse;
    a->complex = complex;
    ++host().live;
    return a;
}

/* the host's column count: every dimension after the first, multiplied */
std::uint64_t columnsOf(const std::vector<std::uint64_t>& dims) {
    // Dimensions {2, 2, 2} give 4 columns. The start value is a 64-bit one because accumulate
    // keeps its running product in that type; a plain 1 would cut the product down to int. dims
    // must not be empty.
    return std::accumulate(dims.begin() + 1, dims.end(), std::uint64_t{1}, std::multiplies<>());
}

// A zero dimension makes this 0, so storeValues rounds its room up to one.
std::uint64_t elements(const mxArray* a) {
    return std::accumulate(a->dims.begin(), a->dims.end(), std::uint64_t{1}, std::multiplies<>());
}

/* Doubles per element: interleaved complex keeps (real, imag) pairs in pr. */
std::uint64_t doublesPer(bool complex) {
    // The condition groups as (interleaved and complex), so the separate build gets 1 for complex
    // arrays too and keeps the imaginary parts in pi.
    return MX_HAS_INTERLEAVED_COMPLEX && complex ? 2 : 1;
}

/* what a fresh sparse array holds before it is written: nothing to rely on */
constexpr mwIndex kGarbageIndex = static_cast<mwIndex>(0xDEADBEEFDEADBEEFull);
// Finite and far from ordinary test values, so an entry left unwritten reads back as a plainly
// wrong number.
constexpr double kGarbageValue = -1.2345e300;

}  // namespace

extern "C" {

#ifdef TESTHOST_NO_UNWIND
}  // extern "C"

namespace {

/* As a C host may: the call ends with a longjmp, so nothing in the module's
   frames is unwound. */
[[noreturn]] void jumpOut(bool byHost) {
    host().raisedByHost = byHost;
    // Clearing the target before the jump means that each landing is used once; a further error
    // outside a call finds null and aborts instead of jumping into a frame that has ended.
    std::jmp_buf* landing = std::exchange(host().landing, nullptr);
    if (landing == nullptr) {
        std::abort();  /* an error outside a call: no host would survive it */
    }
    // The 1 is what setjmp returns the second time, which sends raisedByJump into its raised
    // branch.
    std::longjmp(*landing, 1);
}

}  // namespace

extern "C" {

// The jump can carry no more than an int, so the text and identifier are parked in the host state,
// from which call() takes them after landing. The inner block ends before the jump because
// skipping a destructor with longjmp is undefined behaviour.
void mexErrMsgIdAndTxt(const char* identifier, const char* fmt, ...) {
    note("mexErrMsgIdAndTxt");
    {
        va_list args;
        va_start(args, fmt);
        host().raisedText = format(fmt, args);
        va_end(args);
        host().raisedIdentifier = identifier;
    }
    // false marks this as the module's error, so hostFailed stays false in the result.
    jumpOut(false);  /* locals are gone before the jump */
}
#else
// The argument list is closed before the throw, since nothing after the throw would run.
void mexErrMsgIdAndTxt(const char* identifier, const char* fmt, ...) {
    note("mexErrMsgIdAndTxt");
    va_list args;
    va_start(args, fmt);
    std::string text = format(fmt, args);
    va_end(args);
    throw testhost::HostError(identifier, text);
}
#endif

// Text gathers in the host state across prints; call() empties it beforehand and moves it to the
// result. Returns the number of bytes added.
int mexPrintf(const char* fmt, ...) {
    note("mexPrintf");
    va_list args;
    va_start(args, fmt);
    const std::string text = format(fmt, args);
    va_end(args);
    host().printed += text;
    return static_cast<int>(text.size());
}

mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag) {
    note("mxCreateDoubleMatrix");
    mxArray* a = newArray(ClassId::Double, {m, n}, false, flag == mxCOMPLEX);
    // The trailing () zero-fills. A complex 2 x 3 array gets 12 doubles in pr when interleaved, or
    // 6 in pr and 6 in pi otherwise; an empty one still gets room for one element.
    a->pr.reset(new double[std::max<std::uint64_t>(m * n, 1) * doublesPer(a->complex)]());
    if (a->complex && !MX_HAS_INTERLEAVED_COMPLEX) {
        a->pi.reset(new double[std::max<std::uint64_t>(m * n, 1)]());
    }
    return a;
}

mxArray* mxCreateSparse(mwSize m, mwSize n, mwSize nzmax, mxComplexity flag) {
    note("mxCreateSparse");
    // Noted before the failure is decided and before anything is allocated, so a refused request
    // can still be inspected.
    host().lastRequest = {m, n, nzmax, flag == mxCOMPLEX};
    switch (std::exchange(host().nextCreation, testhost::CreationFailure::None)) {
        case testhost::CreationFailure::HostError:
#ifdef TESTHOST_NO_UNWIND
            host().raisedIdentifier = "testhost:outOfMemory";
            host().raisedText = "the host could not create the array";
            // Does not return, so control cannot fall into the next case.
            jumpOut(true);
#else
            throw testhost::HostFailure{"testhost:outOfMemory", "the host could not create the array"};
#endif
        // Leaves as a C++ exception in both builds. call() has no handler for it, so the test
        // itself receives it.
        case testhost::CreationFailure::BadAlloc: throw std::bad_alloc();
        case testhost::CreationFailure::None: break;
    }
    mxArray* a = newArray(ClassId::Double, {m, n}, true, flag == mxCOMPLEX);
    a->capacity = nzmax;
    /* exact sizes, so a write past them is caught by the sanitizers */
    const std::uint64_t room = std::max<std::uint64_t>(nzmax, 1);
    // Counted in doubles: 5 complex entries need 10 here when interleaved and 5 otherwise.
    const std::uint64_t values = room * doublesPer(a->complex);
    // One start per column plus the final count. These allocations have no trailing (), so the
    // memory stays unwritten, as FreshStorage::Untouched requires.
    a->jc.reset(new mwIndex[n + 1]);
    a->ir.reset(new mwIndex[room]);
    a->pr.reset(new double[values]);
    const bool garbage = host().fresh == testhost::FreshStorage::Garbage;
    // jc is filled too, so the module has to write every column start, jc[0] included.
    if (garbage) {
        std::fill_n(a->jc.get(), n + 1, kGarbageIndex);
        std::fill_n(a->ir.get(), room, kGarbageIndex);
        std::fill_n(a->pr.get(), values, kGarbageValue);
    }
    if (a->complex && !MX_HAS_INTERLEAVED_COMPLEX) {
        a->pi.reset(new double[room]);
        if (garbage) {
            std::fill_n(a->pi.get(), room, kGarbageValue);
        }
    }
    return a;
}

// Accepts null. The array's buffers go with it, so pointers obtained from the getters end here.
void mxDestroyArray(mxArray* array) {
    if (array != nullptr) {
        --host().live;
        delete array;
    }
}

size_t mxGetM(const mxArray* array) {
    note("mxGetM");
    return array->dims[0];
}

size_t mxGetN(const mxArray* array) {
    note("mxGetN");
    return columnsOf(array->dims);
}

mwSize mxGetNumberOfDimensions(const mxArray* array) {
    note("mxGetNumberOfDimensions");
    return array->dims.size();
}

bool mxIsDouble(const mxArray* array) {
    note("mxIsDouble");
    return array->cls == ClassId::Double;
}

bool mxIsSparse(const mxArray* array) {
    note("mxIsSparse");
    return array->sparse;
}

bool mxIsComplex(const mxArray* array) {
    note("mxIsComplex");
    return array->complex;
}

#if MX_HAS_INTERLEAVED_COMPLEX
/* as MATLAB's: null for an array of the other complexity */
mxDouble* mxGetDoubles(const mxArray* array) {
    note("mxGetDoubles");
    return array->cls == ClassId::Double && !array->complex ? array->pr.get() : nullptr;
}

// The cast relies on pr holding the real part of entry q at 2q and its imaginary part at 2q + 1,
// the layout storeValues writes.
mxComplexDouble* mxGetComplexDoubles(const mxArray* array) {
    note("mxGetComplexDoubles");
    return array->cls == ClassId::Double && array->complex ? reinterpret_cast<mxComplexDouble*>(array->pr.get())
                                                            : nullptr;
}
#else
double* mxGetPr(const mxArray* array) {
    note("mxGetPr");
    return array->pr.get();
}

double* mxGetPi(const mxArray* array) {
    note("mxGetPi");
    return array->complex ? array->pi.get() : nullptr;
}
#endif

// Null for a full array, which has no index storage. The array keeps ownership of what is
// returned.
mwIndex* mxGetIr(const mxArray* array) {
    note("mxGetIr");
    return array->ir.get();
}

mwIndex* mxGetJc(const mxArray* array) {
    note("mxGetJc");
    return array->jc.get();
}

mwSize mxGetNzmax(const mxArray* array) {
    note("mxGetNzmax");
    /* what is allocated: room for at least one entry, as MATLAB gives */
    return std::max<mwSize>(array->capacity, 1);
}

}  // extern "C"

namespace testhost {

namespace {

/* Gives the array room for `count` values (at least one) and stores them, in
   the interface's form: separate pr and pi, or (real, imag) pairs in pr. */
void storeValues(mxArray* a, std::uint64_t count, const std::vector<double>& real,
                 const std::vector<double>& imag) {
    const std::uint64_t room = std::max<std::uint64_t>(count, 1);
    // Zero-filled first, which lets ofClass pass no values at all and still get zeros.
    a->pr.reset(new double[room * doublesPer(a->complex)]());
    if (a->complex && !MX_HAS_INTERLEAVED_COMPLEX) {
        a->pi.reset(new double[room]());
    }
    // Runs over the given values, not over count, so real must not be longer than count.
    for (std::size_t q = 0; q < real.size(); ++q) {
        const double im = q < imag.size() ? imag[q] : 0.0;
        if (MX_HAS_INTERLEAVED_COMPLEX && a->complex) {
            a->pr[2 * q] = real[q];
            a->pr[2 * q + 1] = im;
        } else {
            a->pr[q] = real[q];
            if (a->complex) {
                a->pi[q] = im;
            }
        }
    }
}

// Appends to both vectors and leaves imag untouched for a real array. count must not exceed the
// allocated entries.
void readValues(const mxArray* a, std::uint64_t count, std::vector<double>& real, std::vector<double>& imag) {
    for (std::uint64_t q = 0; q < count; ++q) {
        if (MX_HAS_INTERLEAVED_COMPLEX && a->complex) {
            real.push_back(a->pr[2 * q]);
            imag.push_back(a->pr[2 * q + 1]);
        } else {
            real.push_back(a->pr[q]);
            if (a->complex) {
                imag.push_back(a->pi[q]);
            }
        }
    }
}

}  // namespace

ArrayPtr fullDouble(std::uint64_t rows, std::uint64_t cols, const std::vector<double>& real,
                    const std::vector<double>& imag) {
    // Sizes with a zero pass when no values are given, as for a 0 x 3 array. An empty imag selects
    // a real array, so an empty complex one cannot be made here.
    if (real.size() != rows * cols || (!imag.empty() && imag.size() != real.size())) {
        throw std::invalid_argument("fullDouble: values do not match the size");
    }
    // Owned at once, so an allocation that throws in storeValues still destroys the array and
    // restores the live count.
    ArrayPtr a(newArray(ClassId::Double, {rows, cols}, false, !imag.empty()));
    storeValues(a.get(), real.size(), real, imag);
    return a;
}

ArrayPtr scalar(double value) { return fullDouble(1, 1, {value}); }

ArrayPtr complexScalar(double re, double im) { return fullDouble(1, 1, {re}, {im}); }

ArrayPtr sparseDouble(std::uint64_t rows, std::uint64_t cols, const std::vector<mwIndex>& jc,
                      const std::vector<mwIndex>& ir, const std::vector<double>& real,
                      const std::vector<double>& imag, bool complex) {
    // The size test comes first, so jc has a last element when back() is read. The last start is
    // the one value compared: {0, 1, 1, 1, 1, 1, 1} with the single row index 7 passes for a 2 x 6
    // array, which lets tests build malformed columns.
    if (jc.size() != cols + 1 || ir.size() != jc.back()) {
        throw std::invalid_argument("sparseDouble: inconsistent compressed columns");
    }
    return sparseFromStorage(rows, cols, jc, ir, real, imag, complex);
}

ArrayPtr sparseFromStorage(std::uint64_t rows, std::uint64_t cols, const std::vector<mwIndex>& jc,
                           const std::vector<mwIndex>& ir, const std::vector<double>& real,
                           const std::vector<double>& imag, bool complex) {
    complex = complex || !imag.empty();
    // With complex set, imag must match the values in number; both may be empty. What jc says is
    // not examined.
    if (jc.size() != cols + 1 || real.size() != ir.size() || (complex && imag.size() != real.size())) {
        throw std::invalid_argument("sparseFromStorage: jc needs cols + 1 values, ir as many as the values");
    }
    ArrayPtr a(newArray(ClassId::Double, {rows, cols}, true, complex));
    const std::size_t room = std::max<std::size_t>(ir.size(), 1);
    a->capacity = ir.size();
    a->jc.reset(new mwIndex[jc.size()]);
    a->ir.reset(new mwIndex[room]);
    std::copy(jc.begin(), jc.end(), a->jc.get());
    // Matters when there are no entries: the one spare position then holds garbage. Otherwise the
    // copy overwrites the whole of it.
    std::fill_n(a->ir.get(), room, kGarbageIndex);
    std::copy(ir.begin(), ir.end(), a->ir.get());
    storeValues(a.get(), ir.size(), real, imag);
    return a;
}

ArrayPtr ofClass(ClassId cls, const std::vector<std::uint64_t>& dims, bool sparse, bool complex) {
    ArrayPtr a(newArray(cls, dims, sparse, complex));
    if (sparse) {
        // All starts are 0, so each column is empty, and capacity stays 0.
        a->jc.reset(new mwIndex[columnsOf(dims) + 1]());
        a->ir.reset(new mwIndex[1]());
    }
    // Values are stored as doubles whatever the class; the class tag alone sets an Int32 array
    // apart from a Double one.
    storeValues(a.get(), sparse ? 1 : elements(a.get()), {}, {});
    return a;
}

ArrayPtr fullWithoutData(std::uint64_t rows, std::uint64_t cols) {
    return ArrayPtr(newArray(ClassId::Double, {rows, cols}, false, false));
}

ArrayPtr sparseWithoutData(std::uint64_t rows, std::uint64_t cols, std::uint64_t claimedStored) {
    ArrayPtr a(newArray(ClassId::Double, {rows, cols}, true, false));
    // The column starts are real storage, cols + 1 of them. A claim of 5 gives 0, ..., 0, 5,
    // placing all entries in the last column, while ir and pr stay null.
    a->jc.reset(new mwIndex[cols + 1]());
    a->jc[cols] = claimedStored;
    a->capacity = claimedStored;
    return a;
}

SparseContents readSparse(const mxArray* a) {
    SparseContents s;
    s.rows = a->dims[0];
    // Takes the second dimension by itself, which equals mxGetN for two-dimensional arrays.
    s.cols = a->dims.size() > 1 ? a->dims[1] : 1;
    s.isDouble = a->cls == ClassId::Double;
    s.isSparse = a->sparse;
    s.isComplex = a->complex;
    s.capacity = a->capacity;
    // A full array yields its shape and flags, without values.
    if (!a->sparse) {
        return s;
    }
    s.jc.assign(a->jc.get(), a->jc.get() + s.cols + 1);
    // Bounded by the capacity, so a last start that is garbage or too large cannot lead the copy
    // past the storage: a start of 9 with capacity 4 reads 4 entries.
    const std::uint64_t stored = std::min<std::uint64_t>(s.jc.back(), a->capacity);
    s.ir.assign(a->ir.get(), a->ir.get() + stored);
    readValues(a, stored, s.pr, s.pi);
    return s;
}

#ifdef TESTHOST_NO_UNWIND
namespace {

/* Only trivially destructible objects live in this frame, so the jump back
   into it skips no destructor. */
bool raisedByJump(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    std::jmp_buf landing;
    host().landing = &landing;
    if (setjmp(landing) != 0) {
        return true;
    }
    mexFunction(nlhs, plhs, nrhs, prhs);
    // After a normal return this frame is about to end, so the target is withdrawn; a raise has
    // already cleared it in jumpOut.
    host().landing = nullptr;
    return false;
}

}  // namespace
#endif

CallResult call(int nlhs, const std::vector<const mxArray*>& inputs) {
    // At least one slot even for nlhs = 0, because the module may store a result there. It also
    // lets tests read outputs[0] without checking the size.
    std::vector<mxArray*> slots(static_cast<std::size_t>(std::max(nlhs, 1)), nullptr);
    std::vector<const mxArray*> prhs(inputs);
    host().printed.clear();
    CallResult result;
#ifdef TESTHOST_NO_UNWIND
    if (raisedByJump(nlhs, slots.data(), static_cast<int>(prhs.size()), prhs.data())) {
        result.raised = true;
        // Swapped back to false so that the next call does not inherit it.
        result.hostFailed = std::exchange(host().raisedByHost, false);
        result.identifier = std::exchange(host().raisedIdentifier, std::string());
        result.message = std::exchange(host().raisedText, std::string());
    }
#else
    try {
        mexFunction(nlhs, slots.data(), static_cast<int>(prhs.size()), prhs.data());
    } catch (const HostError& e) {
        result.raised = true;
        result.identifier = e.identifier;
        result.message = e.what();
    } catch (const HostFailure& e) {
        result.raised = true;
        result.hostFailed = true;
        result.identifier = e.identifier;
        result.message = e.message;
    }
#endif
    // Runs after a raise as well, so an array stored before the error is owned and later
    // destroyed.
    for (mxArray* slot : slots) {
        result.outputs.emplace_back(slot);
    }
    result.printed = host().printed;
    host().printed.clear();
    return result;
}

void failNextSparseCreation(CreationFailure failure) { host().nextCreation = failure; }

SparseRequest lastSparseRequest() { return host().lastRequest; }

void setFreshStorage(FreshStorage storage) { host().fresh = storage; }

// Passes borrowed pointers: the inputs stay with the caller and can be used for another call.
CallResult callWith(int nlhs, const Inputs& inputs) {
    std::vector<const mxArray*> pointers;
    for (const ArrayPtr& a : inputs) {
        pointers.push_back(a.get());
    }
    return call(nlhs, pointers);
}

long liveArrays() { return host().live; }

// Switching either way empties the record, so copy it with recordedCalls before switching off.
void recordCalls(bool on) {
    host().recording = on;
    host().calls.clear();
}

std::vector<std::string> recordedCalls() { return host().calls; }

}  // namespace testhost
