/*
 * Counts heap allocations and can make a chosen one fail while the wrapped mexFunction runs.
 * Allocations arrive through the replaced operator new or the __wrap_ functions, ask failsNow
 * whether to fail, and otherwise go on to the __real_ functions. They share one Injector: the
 * mexFunction wrapper resets its count and arms it, and HostScope suspends counting inside wrapped
 * host functions. The failure point must be set before the call, and the results are read after
 * it.
 */
#include "allocationInjector.hpp"

#include "mex.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

extern "C" {
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* ptr, std::size_t size);
void __real_free(void* ptr);
void __real_mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
mxArray* __real_mxCreateSparse(mwSize m, mwSize n, mwSize nzmax, mxComplexity flag);
mxArray* __real_mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag);
int __real_mexPrintf(const char* format, ...);
void __real_mexErrMsgIdAndTxt(const char* identifier, const char* format, ...);
}

namespace {

/* A test's hooks have state; the module they watch has none. */
struct Injector {
    bool inCall = false;
    int hostDepth = 0;
    long failAt = 0;
    long seen = 0;
    bool injected = false;
    long live = 0;
};

// A local static is ready on first use, which matters because operator new can run while other
// files' globals are still being constructed.
Injector& injector() {
    static Injector state;
    return state;
}

/* true when this allocation is the one to fail */
bool failsNow() {
    Injector& s = injector();
    if (!s.inCall || s.hostDepth > 0) {
        return false;
    }
    ++s.seen;
    // Only an exact match fails: with failAt 3, allocations 1 and 2 go ahead, the third fails, and
    // a fourth goes ahead and still raises seen to 4.
    if (s.failAt != 0 && s.seen == s.failAt) {
        s.injected = true;
        return true;
    }
    return false;
}

void* counted(void* p) {
    if (p != nullptr) {
        ++injector().live;
    }
    return p;
}

void* newBlock(std::size_t size) {
    if (failsNow()) {
        throw std::bad_alloc();
    }
    // Calling malloc here would go through __wrap_malloc and count the block twice. A size of 0
    // becomes 1 because malloc(0) may return null, which the next test would take for exhausted
    // memory.
    void* p = counted(__real_malloc(size == 0 ? 1 : size));
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void deleteBlock(void* p) {
    if (p != nullptr) {
        --injector().live;
        __real_free(p);
    }
}

/* the host's own work is never a failure point of the module */
struct HostScope {
    HostScope() { ++injector().hostDepth; }
    ~HostScope() { --injector().hostDepth; }
    HostScope(const HostScope&) = delete;
    HostScope& operator=(const HostScope&) = delete;
};

std::string formatted(const char* fmt, va_list args) {
    va_list copy;
    // The measuring pass uses up its argument list, so it works on a copy and args stays fresh for
    // the writing pass.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    std::vsnprintf(text.data(), text.size() + 1, fmt, args);
    return text;
}

}  // namespace

namespace injection {

void failAllocation(long nth) { injector().failAt = nth; }
long allocationsInCall() { return injector().seen; }
bool injected() { return injector().injected; }
long liveBlocks() { return injector().live; }

}  // namespace injection

extern "C" {

void* __wrap_malloc(std::size_t size) { return failsNow() ? nullptr : counted(__real_malloc(size)); }

void* __wrap_calloc(std::size_t count, std::size_t size) {
    return failsNow() ? nullptr : counted(__real_calloc(count, size));
}

void* __wrap_realloc(void* ptr, std::size_t size) {
    if (failsNow()) {
        return nullptr;
    }
    void* p = __real_realloc(ptr, size);
    // Resizing an existing block leaves the number of live blocks alone; only a null ptr makes
    // this a new allocation.
    if (ptr == nullptr) {
        counted(p);
    }
    return p;
}

void __wrap_free(void* ptr) { deleteBlock(ptr); }

void __wrap_mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    Injector& s = injector();
    s.seen = 0;
    s.injected = false;
    s.inCall = true;
    // The destructor also runs when an exception leaves the module, so neither the armed state nor
    // failAt carries over into a later call. seen and injected stay readable until the next call
    // resets them.
    struct Disarm {
        ~Disarm() {
            injector().inCall = false;
            injector().failAt = 0;
        }
    } disarm;
    __real_mexFunction(nlhs, plhs, nrhs, prhs);
}

mxArray* __wrap_mxCreateSparse(mwSize m, mwSize n, mwSize nzmax, mxComplexity flag) {
    const HostScope host;
    return __real_mxCreateSparse(m, n, nzmax, flag);
}

mxArray* __wrap_mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag) {
    const HostScope host;
    return __real_mxCreateDoubleMatrix(m, n, flag);
}

int __wrap_mexPrintf(const char* fmt, ...) {
    const HostScope host;
    va_list args;
    va_start(args, fmt);
    const std::string text = formatted(fmt, args);
    va_end(args);
    // The text is already formatted; passing it through %s keeps a percent sign in it from being
    // read as a conversion.
    return __real_mexPrintf("%s", text.c_str());
}

void __wrap_mexErrMsgIdAndTxt(const char* identifier, const char* fmt, ...) {
    const HostScope host;
    va_list args;
    va_start(args, fmt);
    const std::string text = formatted(fmt, args);
    va_end(args);
    __real_mexErrMsgIdAndTxt(identifier, "%s", text.c_str());
}

}  // extern "C"

/* Replaced global allocation functions: the standard library's containers
   and the test host allocate through these. */
void* operator new(std::size_t size) { return newBlock(size); }
void* operator new[](std::size_t size) { return newBlock(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // This form reports failure by returning null, and since it is noexcept, letting bad_alloc out
    // would end the program.
    try {
        return newBlock(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return newBlock(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { deleteBlock(p); }
void operator delete[](void* p) noexcept { deleteBlock(p); }
void operator delete(void* p, std::size_t) noexcept { deleteBlock(p); }
void operator delete[](void* p, std::size_t) noexcept { deleteBlock(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { deleteBlock(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { deleteBlock(p); }
