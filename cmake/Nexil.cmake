# Build conventions shared by every folder.
#
#   nexil_common            interface target: include root, warnings, sanitizers
#   nexil_native_test(NAME n SOURCES ... [LIBS ...])
#   nexil_windows_test(NAME n SOURCES ... [LIBS ...] [TIMEOUT s] [SCREEN WxH] [ENV NAME=VALUE ...]
#                      [ARGS ...] [NO_GTEST] [RUNS part=GTEST_FILTER ...])
#   nexil_fuzz_target(NAME n SOURCES ... [LIBS ...] CORPUS dir)
#   nexil_benchmark(NAME n COMMAND ... [PROGRAMS target ...])   prints "name: value" lines

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(NEXIL_WINDOWS ON)
else()
  set(NEXIL_WINDOWS OFF)
endif()

option(NEXIL_WERROR "Treat warnings in project code as errors" ON)
set(NEXIL_CACHE "/var/cache/nexil" CACHE PATH "Dependency cache made by scripts/setup.sh")
set(NEXIL_RUNNER "${CMAKE_SOURCE_DIR}/scripts/winrun")
# How many times slower than natively the test bed runs Windows code, rounded
# up: scripts/test.sh measures it (scripts/bed-factor) and configures it here
# before the tests run. The time limits of the Windows tests and benchmarks
# are scaled by it; the runner scales its own the same way.
set(NEXIL_BED_FACTOR 1 CACHE STRING "Time limits of the Windows tests are scaled by this whole number")

add_library(nexil_common INTERFACE)
target_include_directories(nexil_common INTERFACE ${CMAKE_SOURCE_DIR})
target_compile_options(nexil_common INTERFACE -Wall -Wextra $<$<BOOL:${NEXIL_WERROR}>:-Werror>)

if(NEXIL_WINDOWS)
  # Everything Windows-side lands in one folder, as a player lays it out
  # beside the game: ddraw.dll, nexil_assets/, and the programs that load them.
  set(NEXIL_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
  # Programs that create many devices (test programs, the host) need more
  # than 2 GB of address space for the software rasteriser's code and buffers.
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -Wl,--large-address-aware")
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${NEXIL_BIN_DIR})
  set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${NEXIL_BIN_DIR})
  target_compile_definitions(nexil_common INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601
                             DIRECTINPUT_VERSION=0x0800)

  # Dependency prefixes built by scripts/setup.sh.
  set(_prefixes "${NEXIL_CACHE}/win/prefixes.txt")
  if(NOT EXISTS ${_prefixes})
    message(FATAL_ERROR "No dependency cache at ${NEXIL_CACHE}: run scripts/setup.sh (or make)")
  endif()
  file(STRINGS ${_prefixes} NEXIL_DEP_PREFIXES)
  list(APPEND CMAKE_PREFIX_PATH ${NEXIL_DEP_PREFIXES})
  foreach(p ${NEXIL_DEP_PREFIXES})
    get_filename_component(_n ${p} NAME)
    if(_n MATCHES "^imgui-")
      add_library(nexil_imgui STATIC IMPORTED GLOBAL)
      set_target_properties(nexil_imgui PROPERTIES IMPORTED_LOCATION ${p}/lib/libimgui.a
                            INTERFACE_INCLUDE_DIRECTORIES ${p}/include/imgui
                            INTERFACE_LINK_LIBRARIES "d3d9;dwmapi;imm32;gdi32")
    elseif(_n MATCHES "^zydis-")
      add_library(nexil_zydis STATIC IMPORTED GLOBAL)
      set_target_properties(nexil_zydis PROPERTIES IMPORTED_LOCATION ${p}/lib/libZydis.a
                            INTERFACE_INCLUDE_DIRECTORIES ${p}/include
                            INTERFACE_COMPILE_DEFINITIONS
                            "ZYDIS_STATIC_BUILD;ZYCORE_STATIC_BUILD;ZYDIS_DISABLE_FORMATTER;ZYDIS_DISABLE_ENCODER")
    elseif(_n MATCHES "^nlohmann-json-")
      add_library(nexil_json INTERFACE IMPORTED GLOBAL)
      set_target_properties(nexil_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${p}/include)
    elseif(_n MATCHES "^curl-")
      # Static libcurl on Schannel: CURL_STATICLIB where it is included.
      add_library(nexil_curl STATIC IMPORTED GLOBAL)
      set_target_properties(nexil_curl PROPERTIES IMPORTED_LOCATION ${p}/lib/libcurl.a
                            INTERFACE_INCLUDE_DIRECTORIES ${p}/include INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
                            INTERFACE_LINK_LIBRARIES "ws2_32;crypt32;secur32;bcrypt;advapi32")
    elseif(_n MATCHES "^googletest-")
      set(_gtest_prefix ${p})
    endif()
  endforeach()
  add_library(nexil_gtest STATIC IMPORTED GLOBAL)
  set_target_properties(nexil_gtest PROPERTIES IMPORTED_LOCATION ${_gtest_prefix}/lib/libgtest.a
                        INTERFACE_INCLUDE_DIRECTORIES ${_gtest_prefix}/include)
  add_library(nexil_gtest_main STATIC IMPORTED GLOBAL)
  set_target_properties(nexil_gtest_main PROPERTIES IMPORTED_LOCATION ${_gtest_prefix}/lib/libgtest_main.a
                        INTERFACE_LINK_LIBRARIES nexil_gtest)
  add_library(nexil_gmock STATIC IMPORTED GLOBAL)
  set_target_properties(nexil_gmock PROPERTIES IMPORTED_LOCATION ${_gtest_prefix}/lib/libgmock.a
                        INTERFACE_LINK_LIBRARIES nexil_gtest)
else()
  # Native build: code that needs no Windows API, under ASan and UBSan. The
  # coverage instrumentation lets libFuzzer targets see into the libraries.
  set(NEXIL_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(NEXIL_FUZZ_INSTR -fsanitize=fuzzer-no-link)
  endif()
  add_compile_options(${NEXIL_SANITIZE} ${NEXIL_FUZZ_INSTR})
  add_link_options(${NEXIL_SANITIZE})
  add_library(nexil_json INTERFACE)
  find_package(nlohmann_json 3.11 REQUIRED)
  target_link_libraries(nexil_json INTERFACE nlohmann_json::nlohmann_json)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_library(nexil_gtest ALIAS gtest)
  add_library(nexil_gtest_main ALIAS gtest_main)
  add_library(nexil_gmock ALIAS gmock)
endif()

# The time limits of the Windows tests and benchmarks of the calling folder are
# scaled by the bed's factor once the folder is read, hand-written tests
# included.
function(nexil_scale_bed_timeouts)
  get_property(_tests DIRECTORY PROPERTY TESTS)
  foreach(_t ${_tests})
    get_test_property(${_t} LABELS _labels)
    get_test_property(${_t} TIMEOUT _timeout)
    if(_timeout AND (_labels MATCHES "windows" OR _labels MATCHES "bench"))
      math(EXPR _timeout "${_timeout} * ${NEXIL_BED_FACTOR}")
      set_tests_properties(${_t} PROPERTIES TIMEOUT ${_timeout})
    endif()
  endforeach()
endfunction()
function(_nexil_scale_bed_timeouts_later)
  get_property(_armed DIRECTORY PROPERTY NEXIL_BED_TIMEOUTS_ARMED)
  if(NOT _armed AND NOT NEXIL_BED_FACTOR EQUAL 1)
    set_property(DIRECTORY PROPERTY NEXIL_BED_TIMEOUTS_ARMED ON)
    cmake_language(DEFER CALL nexil_scale_bed_timeouts)
  endif()
endfunction()

function(nexil_native_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NEXIL_WINDOWS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE nexil_common ${T_LIBS} nexil_gmock nexil_gtest_main)
  add_test(NAME native.${T_NAME} COMMAND ${T_NAME} --gtest_brief=1)
  set_tests_properties(native.${T_NAME} PROPERTIES TIMEOUT 600 LABELS native)
endfunction()

# A Windows test program runs on the Wine test bed through the runner, from
# the bin folder (beside ddraw.dll and nexil_assets/). Tests that share the
# Wine prefix run one at a time.
function(nexil_windows_test)
  cmake_parse_arguments(T "NO_GTEST;PLATFORM_DDRAW" "NAME;TIMEOUT;SCREEN" "SOURCES;LIBS;ARGS;DEPENDS;ENV;RUNS"
                        ${ARGN})
  if(NOT NEXIL_WINDOWS)
    return()
  endif()
  set(_env_args)
  # PLATFORM_DDRAW: system components the program uses load ddraw.dll by
  # name, and must get the platform's rather than the module beside it.
  if(T_PLATFORM_DDRAW)
    list(APPEND _env_args --wine-ddraw)
  endif()
  foreach(_e ${T_ENV})
    list(APPEND _env_args --env ${_e})
  endforeach()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(NOT T_SCREEN)
    set(T_SCREEN 1024x768)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  # Every program ends its run with the shutdown line the runner looks for.
  target_link_libraries(${T_NAME} PRIVATE nexil_exit_line_loader)
  add_dependencies(${T_NAME} nexil_exitline)
  if(T_NO_GTEST)
    target_link_libraries(${T_NAME} PRIVATE nexil_common ${T_LIBS})
    set(_args ${T_ARGS})
  else()
    target_link_libraries(${T_NAME} PRIVATE nexil_common ${T_LIBS} nexil_gmock nexil_gtest_main)
    set(_args --gtest_brief=1 ${T_ARGS})
  endif()
  if(T_DEPENDS)
    add_dependencies(${T_NAME} ${T_DEPENDS})
  endif()
  # GoogleTest's closing line is the verdict the runner checks beside the
  # exit code; a program of its own prints "verdict: pass" (see winrun).
  if(T_NO_GTEST)
    set(_expect "^verdict: pass")
  else()
    set(_expect "^\\[  PASSED  \\] [0-9]+ test")
  endif()
  # RUNS: the program's tests in several processes, one a part, each given
  # a GoogleTest filter. A 32-bit process has 4 GB of address space, and the
  # platform's Direct3D keeps some of it for every device ever made: a
  # program making hundreds of devices splits its runs.
  set(_runs)
  set(_filters)
  foreach(_r ${T_RUNS})
    string(REGEX MATCH "^([^=]+)=(.+)$" _m "${_r}")
    list(APPEND _runs win.${T_NAME}.${CMAKE_MATCH_1})
    list(APPEND _filters --gtest_filter=${CMAKE_MATCH_2})
  endforeach()
  if(NOT _runs)
    set(_runs win.${T_NAME})
    set(_filters "")
  endif()
  math(EXPR _ctest_timeout "${T_TIMEOUT} + 120")
  foreach(_run ${_runs})
    list(FIND _runs ${_run} _i)
    set(_filter)
    if(T_RUNS)
      list(GET _filters ${_i} _filter)
    endif()
    add_test(NAME ${_run}
             COMMAND ${NEXIL_RUNNER} ${_env_args} --timeout ${T_TIMEOUT} --screen ${T_SCREEN} --cwd ${NEXIL_BIN_DIR}
                     --expect ${_expect} -- $<TARGET_FILE:${T_NAME}> ${_args} ${_filter})
    set_tests_properties(${_run} PROPERTIES TIMEOUT ${_ctest_timeout} LABELS windows RESOURCE_LOCK wineprefix)
  endforeach()
  _nexil_scale_bed_timeouts_later()
endfunction()

# A shell script that checks programs on the Wine test bed, started through
# the runner it is given first; like the test programs, checks that share the
# Wine prefix run one at a time.
function(nexil_windows_check)
  cmake_parse_arguments(T "" "NAME;SCRIPT;TIMEOUT" "ARGS" ${ARGN})
  if(NOT NEXIL_WINDOWS)
    return()
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_SCRIPT} ${NEXIL_RUNNER} ${T_ARGS})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS windows RESOURCE_LOCK wineprefix)
  _nexil_scale_bed_timeouts_later()
endfunction()

function(nexil_fuzz_target)
  cmake_parse_arguments(T "" "NAME;CORPUS;SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NEXIL_WINDOWS OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  if(NOT T_SECONDS)
    set(T_SECONDS 5)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE nexil_common ${T_LIBS})
  target_link_options(${T_NAME} PRIVATE -fsanitize=fuzzer)
  set(_work ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}.corpus)
  file(MAKE_DIRECTORY ${_work})
  # New inputs go to the work folder; the committed seeds are only read.
  add_test(NAME fuzz.${T_NAME} COMMAND ${T_NAME} -max_total_time=${T_SECONDS} -print_final_stats=1
           ${_work} ${T_CORPUS})
  set_tests_properties(fuzz.${T_NAME} PROPERTIES TIMEOUT 300 LABELS fuzz)
endfunction()

function(nexil_benchmark)
  cmake_parse_arguments(T "" "NAME" "COMMAND;PROGRAMS" ${ARGN})
  # The Windows programs it runs end with the runner's shutdown line, so a
  # run counts only when it went to the end of its shutdown.
  foreach(_p ${T_PROGRAMS})
    target_link_libraries(${_p} PRIVATE nexil_exit_line_loader)
    add_dependencies(${_p} nexil_exitline)
  endforeach()
  add_test(NAME bench.${T_NAME} COMMAND ${T_COMMAND})
  set_tests_properties(bench.${T_NAME} PROPERTIES LABELS bench TIMEOUT 1800 RESOURCE_LOCK wineprefix)
  _nexil_scale_bed_timeouts_later()
endfunction()
