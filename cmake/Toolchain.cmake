# Compiler settings that hold for every target.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 99)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_C_FLAGS_SANITIZE "-O1 -g1")
set(CMAKE_CXX_FLAGS_SANITIZE "-O1 -g1 -D_GLIBCXX_ASSERTIONS")

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# Results must not depend on the processor, so no product is ever fused into a sum.
add_compile_options(-ffp-contract=off -ffunction-sections -fdata-sections)
add_compile_options(-Wall -Wextra -Wformat=2 -Wno-missing-field-initializers)
add_compile_definitions(_FILE_OFFSET_BITS=64)
add_link_options(LINKER:--gc-sections)

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # At -O2 GCC vectorises only loops of a known length.
  add_compile_options(-fvect-cost-model=dynamic)
  # GCC 12 reports overlaps that cannot happen inside std::basic_string.
  add_compile_options(-Wno-restrict)
  if(ORRIVOX_SANITIZERS)
    # Instrumented code misleads the flow analysis behind these; the release build keeps them.
    add_compile_options(-Wno-maybe-uninitialized -Wno-array-bounds -Wno-stringop-overflow -Wno-format-overflow)
  endif()
endif()

if(ORRIVOX_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()

if(ORRIVOX_SANITIZERS)
  add_compile_options(-fsanitize=${ORRIVOX_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${ORRIVOX_SANITIZERS})
endif()
