# Helpers that keep each layer's CMake short: sources are found by glob, so a new
# file in a layer's folders joins its library without touching the build files.

# qesa_library(<name> DIRS <dir>... [DEPS <lib>...] [SYSTEM_LIBS <lib>...])
function(qesa_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS;SYSTEM_LIBS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/src/${dir}/*.c)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    # A layer whose first files have not landed yet still gives a target to link.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} ${ARG_SYSTEM_LIBS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  # libqesa_crypto.a, not libcrypto.a: never shadow a system library's file name.
  set_target_properties(${name} PROPERTIES OUTPUT_NAME qesa_${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} ${ARG_SYSTEM_LIBS})
endfunction()

# qesa_test_suite(<exe> LABEL <label> DIRS <dir>... LIBS <lib>...)
# One GoogleTest executable per library; tests/<dir>/**/*_test.cpp plus tests/common.
function(qesa_test_suite exe)
  cmake_parse_arguments(ARG "" "LABEL" "DIRS;LIBS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${exe} ${sources})
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} qesa_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${exe}
    PROPERTIES LABELS ${ARG_LABEL}
    ENVIRONMENT "QESA_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# qesa_benchmark(<exe> SOURCES <file>... LIBS <lib>...)
function(qesa_benchmark exe)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${exe} ${ARG_SOURCES})
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
