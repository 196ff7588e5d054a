# What bandtile::petsc needs of a consumer's build, for bandtile's package
# configuration to include before its targets: MPI's C++ target and PETSc's
# pkg-config target, under the names the library was built against.
include(CMakeFindDependencyMacro)
find_dependency(MPI COMPONENTS CXX)
find_dependency(PkgConfig)
pkg_check_modules(PETSC REQUIRED IMPORTED_TARGET PETSc)
