# What users get: liborrivox.a, liborrivox.so and the program, and their installation.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# What a program must link beside the static library: as targets, the packages that define those, and for pkg-config.
set(static_targets Threads::Threads)
set(static_packages Threads)
set(static_flags -lstdc++ -lm -pthread)
if(ORRIVOX_WITH_ALSA)
  find_package(ALSA REQUIRED)
  list(APPEND static_targets ALSA::ALSA)
  list(APPEND static_packages ALSA)
  list(APPEND static_flags -lasound)
endif()
find_library(FASTTEXT_LIBRARY fasttext REQUIRED)
list(APPEND static_targets ${FASTTEXT_LIBRARY})
list(APPEND static_flags -lfasttext)
if(ORRIVOX_WITH_ONNX AND CMAKE_DL_LIBS)
  list(APPEND static_targets ${CMAKE_DL_LIBS})
  list(APPEND static_flags -l${CMAKE_DL_LIBS})
endif()

# Both libraries are made of the modules' own object files, so a static link still takes only those that it needs.
get_property(modules GLOBAL PROPERTY VRN_MODULES)
list(TRANSFORM modules REPLACE ".+" "$<TARGET_OBJECTS:\\0>" OUTPUT_VARIABLE objects)

foreach(kind static shared)
  string(TOUPPER ${kind} type)
  add_library(orrivox_${kind} ${type} ${objects})
  add_library(Orrivox::${kind} ALIAS orrivox_${kind})
  add_dependencies(orrivox_${kind} ${modules})
  set_target_properties(orrivox_${kind} PROPERTIES OUTPUT_NAME orrivox EXPORT_NAME ${kind} LINKER_LANGUAGE CXX
                        ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib
                        LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
  target_include_directories(orrivox_${kind} INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)
  target_link_libraries(orrivox_${kind} PRIVATE ${static_targets})
  if(ORRIVOX_SANITIZERS)
    # An instrumented library works only in a program that brings the sanitizer's runtime.
    set(public_flags -fsanitize=${ORRIVOX_SANITIZERS})
    target_link_options(orrivox_${kind} INTERFACE ${public_flags})
  endif()
endforeach()

# A C program's link does not bring these by itself.
target_link_libraries(orrivox_static PRIVATE stdc++ m)

set(exports ${CMAKE_CURRENT_LIST_DIR}/exports.map)
target_link_options(orrivox_shared PRIVATE LINKER:--version-script=${exports})
set_target_properties(orrivox_shared PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
                      LINK_DEPENDS ${exports})

# The program is given no include path but that of vrn.h, and of the way every program writes its files.
file(GLOB program_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/app/*.cpp)
add_executable(orrivox ${program_sources})
target_link_libraries(orrivox PRIVATE Orrivox::static replaced_file)

# The installed tree can be moved: its files find each other by relative paths.
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Orrivox)
file(RELATIVE_PATH include_from_lib ${CMAKE_INSTALL_FULL_LIBDIR} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
list(JOIN static_flags " " static_flags)
configure_file(${CMAKE_CURRENT_LIST_DIR}/orrivox.pc.in orrivox.pc @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/OrrivoxConfig.cmake.in OrrivoxConfig.cmake @ONLY)
write_basic_package_version_file(OrrivoxConfigVersion.cmake COMPATIBILITY SameMajorVersion)

install(TARGETS orrivox)
install(TARGETS orrivox_static orrivox_shared EXPORT OrrivoxTargets INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT OrrivoxTargets NAMESPACE Orrivox:: DESTINATION ${package_dir})
install(FILES ${PROJECT_SOURCE_DIR}/include/vrn.h TYPE INCLUDE)
install(FILES ${PROJECT_BINARY_DIR}/orrivox.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
install(FILES ${PROJECT_BINARY_DIR}/OrrivoxConfig.cmake ${PROJECT_BINARY_DIR}/OrrivoxConfigVersion.cmake
        DESTINATION ${package_dir})
