#ifndef BANDTILE_CONVERSION_ERROR_HPP
#define BANDTILE_CONVERSION_ERROR_HPP

#include <exception>

namespace bandtile {

/* Why an argument could not be converted; each front end says what the
   user reads for each. */
enum class ConversionReason {
    None,
    ScalarNotDouble,
    ScalarNotOneByOne,
    ScalarNotInteger,  /* a value that is no integer where one is taken (Python's bool) */
    MatrixNotDouble,
    MatrixNotTwoDimensional,
    MatrixBeyond32Bits,
    MatrixMalformed,  /* column starts or row indices no matrix can have */
    MatrixStrideNotWhole,  /* a stride that is not a whole number of elements */
};

/* Thrown by the readers of a front end for an argument they cannot take. */
class ConversionError : public std::exception {
public:
    explicit ConversionError(ConversionReason reason) : reason_(reason) {}
    ConversionReason reason() const { return reason_; }
    const char* what() const noexcept override { return "bandtile: argument cannot be converted"; }

private:
    ConversionReason reason_;
};

}  // namespace bandtile

#endif
