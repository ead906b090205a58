# config.json natively and on the Windows test bed, where the file names go
# through the wide functions. Wine maps non-ASCII file names to the Unix side
# only under a UTF-8 locale, hence LANG for that run; the program's own code
# page stays a single-byte one, which cannot spell the test's folder name.
set(_cfg_sources ${CMAKE_CURRENT_LIST_DIR}/NexilConfigTest.cpp ${CMAKE_SOURCE_DIR}/tests/support/ScratchFolder.cpp)
nexil_native_test(NAME overlay_nexil_config_test SOURCES ${_cfg_sources} LIBS nexil_config)
nexil_windows_test(NAME overlay_nexil_config_win_test SOURCES ${_cfg_sources} LIBS nexil_config TIMEOUT 120
                   ENV LANG=C.UTF-8)
nexil_fuzz_target(NAME config_json_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/NexilConfigFuzz.cpp LIBS nexil_config
                  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/config_json)
