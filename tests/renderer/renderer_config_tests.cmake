# render.json natively and on the Windows test bed (wide file names there;
# LANG lets Wine map the non-ASCII test folder to the Unix side).
set(_rc_sources ${CMAKE_CURRENT_LIST_DIR}/RendererConfigTest.cpp ${CMAKE_SOURCE_DIR}/tests/support/ScratchFolder.cpp)
nexil_native_test(NAME renderer_config_test SOURCES ${_rc_sources} LIBS nexil_renderer_config)
nexil_windows_test(NAME renderer_config_win_test SOURCES ${_rc_sources} LIBS nexil_renderer_config TIMEOUT 120
                   ENV LANG=C.UTF-8)
nexil_fuzz_target(NAME render_json_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/RendererConfigFuzz.cpp
                  LIBS nexil_renderer_config CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/render_json)
