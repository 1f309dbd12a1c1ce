# Shared build settings and helpers of the project.

set(VERIGLOW_WARNINGS -Wall -Wextra)

# A fuzz build instruments every library for coverage, not only the fuzz entry points: without it
# libFuzzer sees none of the parsers' branches.
if(VERIGLOW_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(VERIGLOW_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# veriglow_library(NAME <target> [SOURCES ...] [HEADERS <folder>] [DEPS ...] [PRIVATE_DEPS ...])
# One static library per subsystem; an empty source list makes an INTERFACE target, whose folder
# HEADERS names. A target exports the headers of its own folders and nothing else, so a file that
# includes a header of a target it does not build on fails to compile.
function(veriglow_library)
  cmake_parse_arguments(A "" "NAME;HEADERS" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  set(folders ${A_HEADERS})
  foreach(src IN LISTS A_SOURCES)
    get_filename_component(dir ${CMAKE_CURRENT_SOURCE_DIR}/${src} DIRECTORY)
    list(APPEND folders ${dir})
  endforeach()
  set(inc ${CMAKE_BINARY_DIR}/include/${A_NAME})
  veriglow_export_folders(${inc} ${folders})
  if(A_SOURCES)
    add_library(${A_NAME} STATIC ${A_SOURCES})
    target_include_directories(${A_NAME} PUBLIC ${inc})
    target_compile_options(${A_NAME} PRIVATE ${VERIGLOW_WARNINGS})
    target_link_libraries(${A_NAME} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  else()
    add_library(${A_NAME} INTERFACE)
    target_include_directories(${A_NAME} INTERFACE ${inc})
    target_link_libraries(${A_NAME} INTERFACE ${A_DEPS})
  endif()
  add_library(veriglow::${A_NAME} ALIAS ${A_NAME})
endfunction()

# Fills the include folder `inc` with links to the headers of the given source folders, under
# their paths from the source root: "engine/color_space.h" is found through the link
# inc/engine/color_space.h. A subfolder with a CMakeLists.txt of its own is another target's and
# is left out; any other subfolder (image/tiff/) is the folder's own.
function(veriglow_export_folders inc)
  set(done)
  foreach(dir IN LISTS ARGN)
    get_filename_component(dir ${dir} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
    if(rel IN_LIST done)
      continue()
    endif()
    list(APPEND done ${rel})
    file(MAKE_DIRECTORY ${inc}/${rel})
    file(GLOB entries CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE ${dir} ${dir}/*)
    foreach(e IN LISTS entries)
      if(IS_DIRECTORY ${dir}/${e})
        if(EXISTS ${dir}/${e}/CMakeLists.txt OR rel STREQUAL "")
          continue()
        endif()
      elseif(NOT e MATCHES "\\.h$")
        continue()
      endif()
      if(NOT EXISTS ${inc}/${rel}/${e})
        file(CREATE_LINK ${dir}/${e} ${inc}/${rel}/${e} SYMBOLIC)
      endif()
    endforeach()
  endforeach()
endfunction()

# Tests, fuzz targets and benchmarks include their own support headers as "tests/…" and "bench/…".
set(VERIGLOW_TEST_INCLUDE ${CMAKE_BINARY_DIR}/include/tests)
file(MAKE_DIRECTORY ${VERIGLOW_TEST_INCLUDE})
foreach(_vg_folder tests bench)
  if(NOT EXISTS ${VERIGLOW_TEST_INCLUDE}/${_vg_folder})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${_vg_folder} ${VERIGLOW_TEST_INCLUDE}/${_vg_folder} SYMBOLIC)
  endif()
endforeach()

# The timeout of a test that names none. Every test of the project comes through
# veriglow_add_test, so none runs without one; a test that needs longer says so.
set(VERIGLOW_TEST_TIMEOUT 300 CACHE STRING "Seconds a test may run unless it sets its own timeout")

# veriglow_add_test(NAME <test> COMMAND ... [LABELS ...] [ENV ...] [TIMEOUT <seconds>])
# add_test with the project's properties; the tests it made are checked by
# veriglow_check_test_timeouts.
function(veriglow_add_test)
  cmake_parse_arguments(A "" "NAME;TIMEOUT" "COMMAND;LABELS;ENV" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT ${VERIGLOW_TEST_TIMEOUT})
  endif()
  add_test(NAME ${A_NAME} COMMAND ${A_COMMAND})
  set_tests_properties(${A_NAME} PROPERTIES LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT})
  if(A_ENV)
    set_tests_properties(${A_NAME} PROPERTIES ENVIRONMENT "${A_ENV}")
  endif()
  set_property(GLOBAL APPEND PROPERTY VERIGLOW_TIMED_TESTS ${A_NAME})
endfunction()

# Fails the configuration when a test of the folder or below was made by a plain add_test:
# CMake cannot set properties of another folder's tests, so a missing timeout is caught here.
function(veriglow_check_test_timeouts dir)
  get_property(timed GLOBAL PROPERTY VERIGLOW_TIMED_TESTS)
  get_property(tests DIRECTORY ${dir} PROPERTY TESTS)
  foreach(t IN LISTS tests)
    if(NOT t IN_LIST timed)
      message(FATAL_ERROR "Test ${t} (${dir}) has no timeout: register it with veriglow_add_test")
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    veriglow_check_test_timeouts(${sub})
  endforeach()
endfunction()

# veriglow_test(NAME <test> LABEL <subsystem> SOURCES ... [LIBS ...] [ENV ...] [ARGS ...] [TIMEOUT <s>])
# A GoogleTest binary registered with ctest under its subsystem's label; it runs with the
# source tree as working directory's anchor through VERIGLOW_SOURCE_DIR.
function(veriglow_test)
  cmake_parse_arguments(A "" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS;ENV;ARGS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_compile_options(${A_NAME} PRIVATE ${VERIGLOW_WARNINGS})
  target_compile_definitions(${A_NAME} PRIVATE
    VERIGLOW_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VERIGLOW_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_include_directories(${A_NAME} PRIVATE ${VERIGLOW_TEST_INCLUDE})
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main)
  set_target_properties(${A_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  veriglow_add_test(NAME ${A_NAME} COMMAND ${A_NAME} ${A_ARGS} LABELS ${A_LABEL} ENV ${A_ENV}
    TIMEOUT ${A_TIMEOUT})
endfunction()

# veriglow_fuzz_target(NAME <name> LABEL <subsystem> SOURCE <file> LIBS ... CORPUS <dir> ...)
# The same LLVMFuzzerTestOneInput serves twice: as a libFuzzer binary when VERIGLOW_FUZZ is on,
# and always as a ctest that replays every file of the corpus folders (seeds and crashers).
function(veriglow_fuzz_target)
  cmake_parse_arguments(A "" "NAME;LABEL;SOURCE" "LIBS;CORPUS" ${ARGN})
  add_executable(replay_${A_NAME} ${A_SOURCE} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
  target_compile_options(replay_${A_NAME} PRIVATE ${VERIGLOW_WARNINGS})
  target_include_directories(replay_${A_NAME} PRIVATE ${VERIGLOW_TEST_INCLUDE})
  target_link_libraries(replay_${A_NAME} PRIVATE ${A_LIBS})
  set_target_properties(replay_${A_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(dirs)
  foreach(d IN LISTS A_CORPUS)
    list(APPEND dirs ${CMAKE_SOURCE_DIR}/${d})
  endforeach()
  # Whole corpora under the sanitizers take longer than one test binary.
  veriglow_add_test(NAME replay_${A_NAME} COMMAND replay_${A_NAME} ${dirs} LABELS ${A_LABEL} fuzz TIMEOUT 900)
  if(VERIGLOW_FUZZ)
    add_executable(fuzz_${A_NAME} ${A_SOURCE})
    target_compile_options(fuzz_${A_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${A_NAME} PRIVATE -fsanitize=fuzzer)
    target_include_directories(fuzz_${A_NAME} PRIVATE ${VERIGLOW_TEST_INCLUDE})
    target_link_libraries(fuzz_${A_NAME} PRIVATE ${A_LIBS})
    set_target_properties(fuzz_${A_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  endif()
endfunction()

# veriglow_benchmark(NAME <name> SOURCES ... LIBS ...)
function(veriglow_benchmark)
  cmake_parse_arguments(A "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_compile_options(${A_NAME} PRIVATE ${VERIGLOW_WARNINGS})
  target_compile_definitions(${A_NAME} PRIVATE
    VERIGLOW_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VERIGLOW_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_include_directories(${A_NAME} PRIVATE ${VERIGLOW_TEST_INCLUDE})
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} benchmark::benchmark)
  set_target_properties(${A_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# Adds every immediate subfolder of the current source folder that holds a CMakeLists.txt.
macro(veriglow_add_subfolders)
  file(GLOB _vg_children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _vg_children)
  foreach(_vg_child IN LISTS _vg_children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_vg_child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_vg_child}/CMakeLists.txt)
      add_subdirectory(${_vg_child})
    endif()
  endforeach()
endmacro()
