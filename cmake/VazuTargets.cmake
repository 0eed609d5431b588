# Shared helpers for the project's targets.
#
# Every library takes the sources of its own folder (one class a file, so the
# folder is the list); tests and benchmarks do the same under tests/ and bench/.

function(vazu_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
  if(VAZU_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(VAZU_FUZZ)
  # Coverage for everything the fuzz targets reach; the targets add the driver.
  # Every sanitizer finding stops the run, so that libFuzzer reports it.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

if(VAZU_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# ThreadSanitizer cannot share a build with ASan (both own the shadow memory).
if(VAZU_TSAN)
  if(VAZU_SANITIZE OR VAZU_FUZZ)
    message(FATAL_ERROR "VAZU_TSAN builds apart from VAZU_SANITIZE and VAZU_FUZZ")
  endif()
  # g++ 12 reports "may be used uninitialized" for moves that the
  # instrumentation rewrites; the plain build keeps that warning.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-maybe-uninitialized)
  add_link_options(-fsanitize=thread)
endif()

# vazu_library(NAME DIR <dir> [INCLUDE_ROOT <dir>] [DEPS ...] [PRIVATE_DEPS ...])
# A static library of every .cpp in DIR (not its fuzz/ folder, nor a
# subfolder with a CMakeLists.txt of its own: that one is a target of its
# own); headers are reached as "<folder>/<Header>.h" from src/ or libs/.
# DEPS are what the public headers need (our own targets, the Qt modules
# they include); a third-party library that only the .cpp files use goes to
# PRIVATE_DEPS. Each library's files log in the category "vazu.<name>"
# (platform/Log.h), "vazu_" dropped and "_" read as ".": vazu_window_core
# logs in "vazu.window.core".
function(vazu_library name)
  cmake_parse_arguments(ARG "" "DIR;INCLUDE_ROOT" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h)
  list(FILTER sources EXCLUDE REGEX "/fuzz/")
  file(GLOB_RECURSE nested_lists CONFIGURE_DEPENDS ${ARG_DIR}/*/CMakeLists.txt)
  foreach(nested_list IN LISTS nested_lists)
    get_filename_component(nested_dir ${nested_list} DIRECTORY)
    foreach(source IN LISTS sources)
      string(FIND "${source}" "${nested_dir}/" at)
      if(at EQUAL 0)
        list(REMOVE_ITEM sources ${source})
      endif()
    endforeach()
  endforeach()
  if(NOT sources)
    # A subsystem not written yet: keep the target so its users link.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${ARG_INCLUDE_ROOT})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${ARG_INCLUDE_ROOT})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(ARG_PRIVATE_DEPS)
    target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_DEPS})
  endif()
  string(REGEX REPLACE "^vazu_" "" category ${name})
  string(REPLACE "_" "." category ${category})
  target_compile_definitions(${name} PRIVATE VAZU_LOG_CATEGORY="vazu.${category}")
  vazu_warnings(${name})
endfunction()

# vazu_test(NAME DIR <dir> DEPS ... [WRAPPER <program>] [RESOURCE_LOCK <name>] [LABELS ...])
# One GoogleTest executable of every *Test.cpp in DIR; each test case is its
# own ctest entry. The shared main gives every run a fresh HOME and XDG dirs.
# RESOURCE_LOCK names something the cases share outside their process (the
# launcher's well-known bus name, say), so ctest never runs two of them at once.
# Under VAZU_TSAN only the suites named in VAZU_TSAN_SUITES are made.
# Every case sees only the faces tests/fonts/fonts.conf names.
set(VAZU_TEST_FONTS_DIR ${CMAKE_CURRENT_LIST_DIR}/../tests/fonts)
function(vazu_test name)
  cmake_parse_arguments(ARG "" "DIR;RESOURCE_LOCK;WRAPPER" "DEPS;LABELS" ${ARGN})
  if(VAZU_TSAN AND NOT name IN_LIST VAZU_TSAN_SUITES)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  # A program every case runs under (for example one that starts a server).
  if(ARG_WRAPPER)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${ARG_WRAPPER})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} vazu_test_support GTest::gmock)
  target_compile_definitions(${name} PRIVATE VAZU_TEST_DATA_DIR="${ARG_DIR}/fixtures"
    VAZU_BINARY_DIR="${PROJECT_BINARY_DIR}")
  vazu_warnings(${name})
  set(properties TIMEOUT 120 ENVIRONMENT FONTCONFIG_FILE=${VAZU_TEST_FONTS_DIR}/fonts.conf)
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  if(ARG_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
endfunction()

# vazu_bench(NAME DIR <dir> DEPS ...)
function(vazu_bench name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} vazu_bench_support benchmark::benchmark)
  vazu_warnings(${name})
endfunction()

# vazu_fuzzer(NAME SOURCE <file> DEPS ... [OPTIONS -flag=value ...])
# A libFuzzer target, built only with VAZU_FUZZ under clang. OPTIONS are
# libFuzzer flags of this target (for example -max_len); they go to
# fuzzers/NAME.options, one a line, where scripts/run-fuzzers.sh reads them.
function(vazu_fuzzer name)
  cmake_parse_arguments(ARG "" "SOURCE" "DEPS;OPTIONS" ${ARGN})
  if(NOT VAZU_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCE})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzzers)
  list(JOIN ARG_OPTIONS "\n" options)
  file(WRITE ${PROJECT_BINARY_DIR}/fuzzers/${name}.options "${options}\n")
endfunction()
