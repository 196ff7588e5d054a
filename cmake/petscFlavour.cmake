# bandtile_petsc_flavour(<include dirs> <out>): the flavour of the PETSc whose
# headers the first of <include dirs> that holds petscconf.h has, read from
# that file as the compiler will see it. Sets
#   <out>_FOUND      whether a petscconf.h was found
#   <out>_SCALAR     real or complex
#   <out>_INT_BITS   32 or 64 (PetscInt)
#   <out>_PREFIX     the folder above that include folder, as the file system names it
#   <out>_TEXT       e.g. "complex scalars, 64-bit PetscInt"
# Used where bandtile is built and again by its installed package, to compare
# a consumer's PETSc with the one bandtile::petsc was built with.
function(bandtile_petsc_flavour include_dirs out)
  set(${out}_FOUND FALSE PARENT_SCOPE)
  foreach(dir IN LISTS include_dirs)
    if(dir AND EXISTS ${dir}/petscconf.h)
      file(STRINGS ${dir}/petscconf.h defines REGEX "^#define PETSC_USE_(COMPLEX|64BIT_INDICES) ")
      set(scalar real)
      set(bits 32)
      foreach(line IN LISTS defines)
        if(line MATCHES "PETSC_USE_COMPLEX 1")
          set(scalar complex)
        elseif(line MATCHES "PETSC_USE_64BIT_INDICES 1")
          set(bits 64)
        endif()
      endforeach()
      file(REAL_PATH ${dir}/.. prefix)
      set(${out}_FOUND TRUE PARENT_SCOPE)
      set(${out}_SCALAR ${scalar} PARENT_SCOPE)
      set(${out}_INT_BITS ${bits} PARENT_SCOPE)
      set(${out}_PREFIX ${prefix} PARENT_SCOPE)
      set(${out}_TEXT "${scalar} scalars, ${bits}-bit PetscInt" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()
