# BANDTILE_SANITIZE: every native target built with AddressSanitizer (and its
# LeakSanitizer) and UndefinedBehaviorSanitizer; any report ends the test.

option(BANDTILE_SANITIZE "Build the native tests with ASan, LSan and UBSan" OFF)

if(BANDTILE_SANITIZE)
  set(BANDTILE_SANITIZER_FLAGS
    -fsanitize=address,undefined
    -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  add_compile_options(${BANDTILE_SANITIZER_FLAGS} -g)
  add_link_options(${BANDTILE_SANITIZER_FLAGS})
endif()

# BANDTILE_TSAN: ThreadSanitizer instead, for the parallel fill.
option(BANDTILE_TSAN "Build the native tests with ThreadSanitizer" OFF)
if(BANDTILE_TSAN)
  add_compile_options(-fsanitize=thread -g)
  add_link_options(-fsanitize=thread)
endif()

# libFuzzer comes with clang only; elsewhere the fuzz target replays its corpus.
if(BANDTILE_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(BANDTILE_LIBFUZZER ON)
else()
  set(BANDTILE_LIBFUZZER OFF)
endif()
