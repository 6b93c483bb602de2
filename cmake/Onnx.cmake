# Finds ONNX Runtime: an installed one, or the one that scripts/setup.sh unpacks. Nothing links it; it is loaded by
# its file name when a model first needs it, and so must be where the dynamic loader looks.

set(unpacked ${PROJECT_SOURCE_DIR}/third_party/onnxruntime)
find_path(ONNXRUNTIME_INCLUDE_DIR onnxruntime_c_api.h PATH_SUFFIXES onnxruntime PATHS ${unpacked}/include)
find_library(ONNXRUNTIME_LIBRARY NAMES libonnxruntime.so.1 onnxruntime PATHS ${unpacked}/lib)

include(CMakeDependentOption)
cmake_dependent_option(ORRIVOX_WITH_ONNX "Run ONNX models, for speech-to-text" ON
                       "ONNXRUNTIME_INCLUDE_DIR;ONNXRUNTIME_LIBRARY" OFF)
message(STATUS "ONNX Runtime: ${ORRIVOX_WITH_ONNX}")

if(ORRIVOX_WITH_ONNX)
  cmake_path(GET ONNXRUNTIME_LIBRARY FILENAME ONNXRUNTIME_FILE_NAME)
  cmake_path(GET ONNXRUNTIME_LIBRARY PARENT_PATH CMAKE_BUILD_RPATH)
  if(ORRIVOX_SANITIZERS)
    # A sanitizer makes the call to dlopen itself, and then only a program's old-style search path counts.
    add_link_options(LINKER:--disable-new-dtags)
  endif()
endif()
