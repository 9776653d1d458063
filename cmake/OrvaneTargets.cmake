# Helpers that keep every area's CMakeLists a few lines long.
#
# orv_library(<name> [DEPS <targets...>])
#   A static library of every .cpp in the calling folder. The include root is
#   src/, so code includes "base/log/Log.h".
# orv_tests(<name> [DEPS <targets...>] [WINDOW] [TIMEOUT <seconds>])
#   One GoogleTest executable of every *Test.cpp in the calling folder,
#   registered with CTest. WINDOW links the Xvfb support so the tests get a
#   display of their own. TIMEOUT is CTest's limit for each test (default
#   120 s), there only against hangs: a binary whose tests run whole games
#   sets one above the games' own hang limit.
# orv_benchmark(<name> [DEPS <targets...>])
#   One Google Benchmark executable of every .cpp in the calling folder,
#   also registered with CTest (label "bench") to run once, briefly.

function(orv_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    # An area that has only headers so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    if(ARG_DEPS)
      target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    endif()
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

function(orv_tests name)
  cmake_parse_arguments(ARG "WINDOW" "TIMEOUT" "DEPS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${ORV_TEST_COMPILE_OPTIONS})
  if(ARG_WINDOW)
    target_link_libraries(${name} PRIVATE test_support_window)
  else()
    target_link_libraries(${name} PRIVATE test_support)
  endif()
  if(ARG_DEPS)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  endif()
  target_compile_definitions(${name} PRIVATE
    ORV_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    ORV_BUILD_DIR="${PROJECT_BINARY_DIR}")
  # Window tests check leaks too: their main keeps Mesa's driver module
  # loaded (support/GLDriverKeeper), so the driver's one-time allocations
  # carry its name and the suppressions file leaves them out.
  set(test_env "${ORV_TEST_ENVIRONMENT}")
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${test_env}")
endfunction()

function(orv_benchmark name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE benchmark::benchmark benchmark::benchmark_main ${ARG_DEPS})
  # Every benchmark also runs in the test suite, once and briefly (label
  # "bench"), so that none rots: a crash, a benchmark that reports an error
  # or one that hangs fails its test. The figures themselves are read from
  # runs of their own (bench/ratios.sh).
  set(bench_env "${ORV_TEST_ENVIRONMENT}")
  if(ORV_SANITIZE)
    # As for the window tests: Mesa's one-time allocations show up as leaks.
    set(bench_env "ASAN_OPTIONS=detect_leaks=0")
  endif()
  add_test(NAME bench.${name} COMMAND ${name} --benchmark_min_time=0.001
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(bench.${name} PROPERTIES LABELS bench TIMEOUT 300
                       FAIL_REGULAR_EXPRESSION "ERROR OCCURRED" ENVIRONMENT "${bench_env}")
endfunction()

# The engine's areas in layer order, lowest first (scripts/check-layers.py
# keeps to it). src/ has a library of each; tests/ and bench/ mirror them.
set(ORV_AREAS
  platform/os
  platform/cg
  platform/physx
  base/log
  base/util
  base/math
  base/3d
  base/io
  base/net
  render
  scenegraph
  scenegraph/geometry
  scenegraph/anim
  scenegraph/renderer
  scenegraph/effects
  scenegraph/nav
  terrain
  scenefile
  physics
  audio
  script
  script/bindings
  app
)

# Adds a subfolder only when it has a CMakeLists.txt, so areas can land one by one.
function(orv_add_areas)
  foreach(area ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${area}/CMakeLists.txt)
      add_subdirectory(${area})
    endif()
  endforeach()
endfunction()

# orv_add_to_every_executable(<dir> <sources...>)
#   Adds the sources to every executable target of <dir> and its subfolders.
function(orv_add_to_every_executable dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE ${ARGN})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    orv_add_to_every_executable(${subdir} ${ARGN})
  endforeach()
endfunction()
