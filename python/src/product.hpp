#ifndef BANDTILE_PYTHON_PRODUCT_HPP
#define BANDTILE_PYTHON_PRODUCT_HPP

#include <pybind11/pybind11.h>

namespace bandtile::python {

/* bandtile._bandtile.Product: Y = op(B) X for B = bandtile(A, n, k) from
   A's central blocks alone (the core's BandProduct), for the package's
   bandtile.operator. A, n and k are checked as the fill's call checks
   them, with the same exceptions. */
void defineProduct(pybind11::module_& m);

}  // namespace bandtile::python

#endif
