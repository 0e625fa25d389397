# Options of the code that walks every pixel of a frame: the full
# vectoriser (baseline instruction set, no fast-math, so results do not
# change). The benchmarks' reference read pass is built with the same.
set(KS_PIXEL_LOOP_OPTIONS $<$<NOT:$<CONFIG:Debug>>:-O3>)

# Helpers every folder uses to declare its targets.

# ks_library_folder(name core)
# A library's code names its own headers by the library's folder
# ("ksfg32/FrameGrabber.h"). That folder is a private include folder of the
# library, reached through a root of its own in the build tree that holds
# only a link to it, so that no other folder comes along. <name>_internal,
# an interface target, hands the same folder and the library's objects to
# its tests and to the few that build on its insides (the camera API on its
# driver, the simulators on their seams, the tools that make its data).
set(KS_LIBRARY_FOLDERS ${CMAKE_BINARY_DIR}/library-folders)
function(ks_library_folder name core)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(root ${KS_LIBRARY_FOLDERS}/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  target_include_directories(${core} PRIVATE ${root})
  add_library(${name}_internal INTERFACE)
  target_include_directories(${name}_internal INTERFACE ${root})
  target_link_libraries(${name}_internal INTERFACE ${core})
endfunction()

# ks_shared_library(name SOURCES ... [LIBS ...])
# Builds <name>_core, a static library with every object of the deliverable,
# <name>_internal over it (what unit tests link against), and the shared
# library <name>, which exports only the flat functions marked KS_EXPORT.
function(ks_shared_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_library(${name}_core STATIC ${A_SOURCES})
  target_include_directories(${name}_core PUBLIC ${CMAKE_SOURCE_DIR}/include ${A_INCLUDES})
  target_link_libraries(${name}_core PUBLIC ${A_LIBS})
  ks_library_folder(${name} ${name}_core)
  add_library(${name} SHARED ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  target_link_libraries(${name} PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,${name}_core>)
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/include)
  set_target_properties(${name} PROPERTIES PREFIX "lib")
  # Sources the shared library alone compiles see the folder as its core does.
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  target_include_directories(${name} PRIVATE ${KS_LIBRARY_FOLDERS}/${folder})
endfunction()

# ks_relative_run_paths(folder)
# Each program and shared library of the folder and the folders below it
# finds the program folder's libraries through a run path relative to its
# own place ($ORIGIN, or $ORIGIN/../bin for a test program in tests/), never
# an absolute path into the build folder: a copy of the program folder, or
# an installed one, loads its own libraries and simulators, never the
# build's. The simulated USB camera's search follows the same run path. Run
# once every target is declared, when each output folder is final. There is
# no install step: the build's run paths are the ones that ship.
function(ks_relative_run_paths folder)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      get_target_property(out ${t} RUNTIME_OUTPUT_DIRECTORY)
    elseif(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      get_target_property(out ${t} LIBRARY_OUTPUT_DIRECTORY)
    else()
      continue()
    endif()
    if(NOT out)
      get_property(out DIRECTORY ${folder} PROPERTY BINARY_DIR)
    endif()
    if(out MATCHES "\\$<")
      message(FATAL_ERROR "${t}: an output folder that is a generator expression has no run path from here")
    endif()
    file(RELATIVE_PATH up ${out} ${KS_BIN_DIR})
    if(up STREQUAL "")
      set_target_properties(${t} PROPERTIES BUILD_RPATH "$ORIGIN")
    else()
      set_target_properties(${t} PROPERTIES BUILD_RPATH "$ORIGIN/${up}")
    endif()
  endforeach()
  get_property(folders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(f ${folders})
    ks_relative_run_paths(${f})
  endforeach()
endfunction()

# The legs of the suite. Each leg builds one target that depends on the test
# programs it runs, and joins a test by its CTest labels once the folder that
# registered it has set them:
#   ks_leg_sanitize   every test not labelled "gui" (./test --sanitize)
#   ks_leg_threads    every test labelled "threads"  (./test --tsan)
# A program a test needs at run time (the demo frames, a simulator loaded by
# name) is a dependency of the test's own target, so the leg brings it along.
add_custom_target(ks_leg_sanitize)
add_custom_target(ks_leg_threads)

function(ks_join_legs test target)
  get_test_property(${test} LABELS labels)
  if(NOT "gui" IN_LIST labels)
    add_dependencies(ks_leg_sanitize ${target})
  endif()
  if("threads" IN_LIST labels)
    add_dependencies(ks_leg_threads ${target})
  endif()
endfunction()

# Test programs keep line tables only: enough for a failure's backtrace and a
# sanitizer's report, at a fraction of the compile time of full debug
# information for the test framework's templates.
set(KS_TEST_COMPILE_OPTIONS -g1)

# ks_test(name SOURCES ... [LIBS ...] [GUI] [TIMEOUT s])
# One GoogleTest program, registered with CTest as one test. GUI tests run
# under xvfb-run and carry the label "gui"; the others carry "unit".
function(ks_test name)
  cmake_parse_arguments(A "GUI" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_options(${name} PRIVATE ${KS_TEST_COMPILE_OPTIONS})
  if(A_GUI)
    add_test(NAME ${name} COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS gui)
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS unit)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "KS_TEST_OUTPUT=${KS_TEST_OUTPUT_DIR};KS_BIN_DIR=${KS_BIN_DIR};KS_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  # The folder may still label the test: join the legs once it is read.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL ks_join_legs [[${name}]] [[${name}]])")
endfunction()

# ks_gui_test_on_screen(name screen)
# Runs the GUI test program of ks_test(name ...) once more, on an X screen
# of another size ("1920x1080"), as the test <name>_<screen>.
function(ks_gui_test_on_screen name screen)
  add_test(NAME ${name}_${screen} COMMAND xvfb-run -a -s "-screen 0 ${screen}x24" $<TARGET_FILE:${name}>)
  get_test_property(${name} TIMEOUT timeout)
  get_test_property(${name} ENVIRONMENT environment)
  set_tests_properties(${name}_${screen} PROPERTIES LABELS gui TIMEOUT ${timeout} ENVIRONMENT "${environment}")
endfunction()

# ks_bench(name SOURCES ... [LIBS ...])
function(ks_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE ks_bench_reference ${A_LIBS} benchmark::benchmark)
  target_compile_options(${name} PRIVATE ${KS_TEST_COMPILE_OPTIONS})
endfunction()

# ks_fuzz(name SOURCES ... [LIBS ...] [INCLUDES ...] [DEFINITIONS ...] CORPUS folder)
# A libFuzzer target over one reader: SOURCES define LLVMFuzzerTestOneInput.
# With clang and -DKS_FUZZ=ON it is built as <name> (the fuzzer,
# AddressSanitizer and UBSan; the whole tree is then instrumented). Every
# build also makes <name>_replay, the same entry point under a plain driver,
# and the suite runs it over the seed corpus ("<name>_corpus"), so that an
# input once found stays fixed without needing clang.
function(ks_fuzz name)
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;LIBS;INCLUDES;DEFINITIONS" ${ARGN})
  set(variants ${name}_replay)
  if(KS_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    list(APPEND variants ${name})
  endif()
  foreach(t ${variants})
    if(t STREQUAL name)
      add_executable(${t} ${A_SOURCES})
      target_link_options(${t} PRIVATE -fsanitize=fuzzer)
    else()
      add_executable(${t} ${A_SOURCES} ${CMAKE_SOURCE_DIR}/tests/FuzzReplay.cpp)
    endif()
    set_target_properties(${t} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_include_directories(${t} PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/tests ${A_INCLUDES})
    target_compile_definitions(${t} PRIVATE ${A_DEFINITIONS})
    target_link_libraries(${t} PRIVATE ${A_LIBS} Threads::Threads)
    target_compile_options(${t} PRIVATE ${KS_TEST_COMPILE_OPTIONS})
  endforeach()
  add_test(NAME ${name}_corpus COMMAND ${name}_replay ${A_CORPUS})
  set_tests_properties(${name}_corpus PROPERTIES LABELS unit TIMEOUT 120)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL ks_join_legs [[${name}_corpus]] [[${name}_replay]])")
endfunction()
