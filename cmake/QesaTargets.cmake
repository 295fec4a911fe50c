# Helpers that keep each layer's CMake short: sources are found by glob, so a new
# file in a layer's folders joins its library without touching the build files.

# qesa_glob(<out> <root> DIRS <dir>... [EXCLUDE <dir>...] PATTERNS <glob>...)
# Files under root/dir for each dir, less those under root/exclude: two layers may
# share a parent folder.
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

set(QESA_UNITY_BATCH 16 CACHE STRING "Test sources of one folder compiled as one unit, at most (0: each on its own)")

# qesa_unity(<target>)
# Test sources are mostly GoogleTest and project headers: compiled a few at a time, those headers
# are parsed and their inline code instrumented once per unit instead of once per file, which
# more than halves the build. A unit takes files of one folder only, in name order, so a new
# file changes the units of its own folder alone; names at file scope (anonymous namespaces
# included) must differ between the files of a folder. QESA_UNITY_ALONE (set by tests/) names
# the files and folders, relative to tests/, whose file-scope names still clash: they are
# compiled on their own until renamed.
function(qesa_unity target)
  if(NOT QESA_UNITY_BATCH GREATER 0)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(folders)
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR}/tests ${source})
    set(alone FALSE)
    foreach(entry IN LISTS QESA_UNITY_ALONE)
      if(path STREQUAL entry OR path MATCHES "^${entry}/")
        set(alone TRUE)
      endif()
    endforeach()
    if(alone)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      continue()
    endif()
    get_filename_component(folder ${source} DIRECTORY)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${folder})
    string(MAKE_C_IDENTIFIER "${folder}" folder)
    if(NOT folder IN_LIST folders)
      list(APPEND folders ${folder})
      set(count_${folder} 0)
    endif()
    math(EXPR unit "${count_${folder}} / ${QESA_UNITY_BATCH}")
    math(EXPR count_${folder} "${count_${folder}} + 1")
    set_source_files_properties(${source} PROPERTIES UNITY_GROUP ${folder}_${unit})
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # A unit includes the test sources, so g++ takes a fixture in a file's anonymous namespace
    # for one in a header and warns about every TEST_F derived from it.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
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
  qesa_unity(${exe})
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} qesa_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  if(QESA_TEST_OPT_LEVEL)
    # Comes after the build type's flags, so it wins for the test sources only.
    target_compile_options(${exe} PRIVATE ${QESA_TEST_OPT_LEVEL})
  endif()
  qesa_gtest_add(${exe} LABEL ${ARG_LABEL} SOURCES ${sources}
    ENVIRONMENT "QESA_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "QESA_TEST_PKI_DIR=${PROJECT_BINARY_DIR}/test-pki")
endfunction()

option(QESA_TEST_PER_CASE "One ctest entry per GoogleTest case (else a few shards per executable)" OFF)
set(QESA_TEST_CASES_PER_SHARD 60 CACHE STRING "Test cases per ctest shard of a GoogleTest executable")

# qesa_gtest_add(<exe> LABEL <label> SOURCES <file>... [ENVIRONMENT <var=value>...])
# Registers a GoogleTest executable with ctest. A process per case pays the sanitizer
# start-up for each of ~1500 cases, so by default each executable runs as a few shards
# (GoogleTest's GTEST_TOTAL_SHARDS / GTEST_SHARD_INDEX: every case lands in exactly one
# shard, whatever their number). The number of shards follows the number of cases found in
# the sources, so a growing suite spreads over more processes. -DQESA_TEST_PER_CASE=ON
# gives one entry per case (ctest -R <case>) for chasing a failure.
function(qesa_gtest_add exe)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;ENVIRONMENT" ${ARGN})
  if(QESA_TEST_PER_CASE)
    # The discovery splits a list value, so each property carries one variable: the
    # first through ENVIRONMENT, a second through ENVIRONMENT_MODIFICATION.
    set(env_args)
    list(LENGTH ARG_ENVIRONMENT count)
    if(count GREATER 2)
      message(FATAL_ERROR "qesa_gtest_add: at most two ENVIRONMENT variables with QESA_TEST_PER_CASE")
    endif()
    if(count GREATER 0)
      list(GET ARG_ENVIRONMENT 0 first)
      list(APPEND env_args ENVIRONMENT "${first}")
    endif()
    if(count GREATER 1)
      list(GET ARG_ENVIRONMENT 1 second)
      string(REGEX REPLACE "^([^=]*)=(.*)$" "\\1=set:\\2" modification "${second}")
      list(APPEND env_args ENVIRONMENT_MODIFICATION "${modification}")
    endif()
    gtest_discover_tests(${exe} PROPERTIES LABELS ${ARG_LABEL} ${env_args} DISCOVERY_TIMEOUT 60)
    return()
  endif()
  set(cases 0)
  foreach(source IN LISTS ARG_SOURCES)
    file(STRINGS ${source} found REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)[ \t]*\\(")
    list(LENGTH found count)
    math(EXPR cases "${cases} + ${count}")
  endforeach()
  math(EXPR shards "(${cases} + ${QESA_TEST_CASES_PER_SHARD} - 1) / ${QESA_TEST_CASES_PER_SHARD}")
  if(shards LESS 1)
    set(shards 1)
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    set(name ${exe}.shard${index}of${shards})
    add_test(NAME ${name} COMMAND ${exe} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES
      LABELS ${ARG_LABEL}
      ENVIRONMENT "${ARG_ENVIRONMENT};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()

# qesa_benchmark(<exe> SOURCES <file>... LIBS <lib>...)
function(qesa_benchmark exe)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${exe} ${ARG_SOURCES})
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
