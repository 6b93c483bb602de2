# vrn_module(<folder> [<dependency>...])
#
# Makes one target of the sources below <folder>, except those of the folders in VRN_NESTED_MODULES; core/base becomes
# core_base. The dependencies state the module's layer. vrn::<top folder> stands for all the modules of a top folder,
# and VRN_MODULES lists those that hold code.
function(vrn_module folder)
  string(REPLACE "/" "_" target ${folder})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  foreach(nested IN LISTS VRN_NESTED_MODULES)
    if(NOT nested STREQUAL folder)
      list(FILTER sources EXCLUDE REGEX "/${nested}/")
    endif()
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    set_property(GLOBAL APPEND PROPERTY VRN_MODULES ${target})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(${target} ${scope} ${ARGN})

  string(REGEX REPLACE "/.*" "" top ${folder})
  if(NOT TARGET all_${top})
    add_library(all_${top} INTERFACE)
    add_library(vrn::${top} ALIAS all_${top})
  endif()
  target_link_libraries(all_${top} INTERFACE ${target})
endfunction()

# vrn_test(<folder> [<dependency>...])
#
# Makes <folder>_test of the sources below tests/<folder>, and tells CTest of its cases.
function(vrn_test folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${folder}_test ${sources})
  target_link_libraries(${folder}_test PRIVATE test_support ${ARGN} GTest::gmock_main)
  gtest_discover_tests(${folder}_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES TIMEOUT 300)
endfunction()

# vrn_benchmark(<name> [<dependency>...])
#
# Makes <name>_bench of bench/<name>_bench.cpp. The target `benchmarks` builds them all.
function(vrn_benchmark name)
  add_executable(${name}_bench ${name}_bench.cpp)
  target_link_libraries(${name}_bench PRIVATE test_support ${ARGN} benchmark::benchmark)
  add_dependencies(benchmarks ${name}_bench)
endfunction()
