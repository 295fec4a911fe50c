# Helpers that keep each layer's CMake short: sources are found by glob, so a new
# file in a layer's folders joins its library without touching the build files.

# qesa_glob(<out> <root> DIRS <dir>... [EXCLUDE <dir>...] PATTERNS <glob>...)
# Files under root/dir for each dir, less those under root/exclude: two layers may
# share a parent folder (the foundation sits inside the connectivity library's tree).
function(qesa_glob out root)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;PATTERNS" ${ARGN})
  set(files)
  foreach(dir IN LISTS ARG_DIRS)
    set(globs)
    foreach(pattern IN LISTS ARG_PATTERNS)
      list(APPEND globs ${root}/${dir}/${pattern})
    endforeach()
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${globs})
    list(APPEND files ${found})
  endforeach()
  foreach(dir IN LISTS ARG_EXCLUDE)
    list(FILTER files EXCLUDE REGEX "^${root}/${dir}/")
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# qesa_library(<name> DIRS <dir>... [EXCLUDE <dir>...] [DEPS <lib>...] [SYSTEM_LIBS <lib>...])
function(qesa_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;DEPS;SYSTEM_LIBS" ${ARGN})
  qesa_glob(sources ${PROJECT_SOURCE_DIR}/src DIRS ${ARG_DIRS} EXCLUDE ${ARG_EXCLUDE} PATTERNS *.cpp *.c)
  if(NOT sources)
    # A layer whose first files have not landed yet still gives a target to link.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} ${ARG_SYSTEM_LIBS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  # libqesa_crypto.a, not libcrypto.a: never shadow a system library's file name.
  set_target_properties(${name} PROPERTIES OUTPUT_NAME qesa_${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} ${ARG_SYSTEM_LIBS})
endfunction()

# qesa_test_suite(<exe> LABEL <label> DIRS <dir>... [EXCLUDE <dir>...] LIBS <lib>...)
# One GoogleTest executable per library; tests/<dir>/**/*_test.cpp plus tests/common.
function(qesa_test_suite exe)
  cmake_parse_arguments(ARG "" "LABEL" "DIRS;EXCLUDE;LIBS" ${ARGN})
  qesa_glob(sources ${PROJECT_SOURCE_DIR}/tests DIRS ${ARG_DIRS} EXCLUDE ${ARG_EXCLUDE} PATTERNS *.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${exe} ${sources})
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} qesa_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  if(QESA_TEST_OPT_LEVEL)
    # Comes after the build type's flags, so it wins for the test sources only.
    target_compile_options(${exe} PRIVATE ${QESA_TEST_OPT_LEVEL})
  endif()
  gtest_discover_tests(${exe}
    PROPERTIES LABELS ${ARG_LABEL}
    ENVIRONMENT "QESA_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    # A second variable through its own property: a list in ENVIRONMENT would be split here.
    ENVIRONMENT_MODIFICATION "QESA_TEST_PKI_DIR=set:${PROJECT_BINARY_DIR}/test-pki"
    DISCOVERY_TIMEOUT 60)
endfunction()

# qesa_benchmark(<exe> SOURCES <file>... LIBS <lib>...)
function(qesa_benchmark exe)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${exe} ${ARG_SOURCES})
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
