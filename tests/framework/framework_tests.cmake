# The framework's values, context, plug-in loader and archives, natively
# under the sanitizers.
nexil_native_test(NAME framework_context_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ContextTest.cpp LIBS nexil_framework)
nexil_native_test(NAME framework_values_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ValuesTest.cpp LIBS nexil_framework)
nexil_native_test(NAME framework_plugin_loader_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/PluginLoaderTest.cpp
                  LIBS nexil_framework)
nexil_native_test(NAME framework_serialization_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/SerializationTest.cpp
                  LIBS nexil_framework)

# The context with real plug-in libraries on the Windows test bed. The game
# folder's name needs Wine's UTF-8 mapping of Unix file names (LANG).
nexil_windows_test(NAME framework_plugin_host_win_test
                   SOURCES ${CMAKE_CURRENT_LIST_DIR}/PluginHostWinTest.cpp
                           ${CMAKE_SOURCE_DIR}/tests/support/ScratchFolder.cpp
                   LIBS nexil_framework TIMEOUT 120 ENV LANG=C.UTF-8
                   DEPENDS nexil_test_plugin_full nexil_test_plugin_noname nexil_test_plugin_halfway)

nexil_fuzz_target(NAME plugins_ini_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/PluginListFuzz.cpp LIBS nexil_framework
                  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/plugins_ini)

# Event dispatch against a plain bus, on the target platform (no sanitizers).
if(NEXIL_WINDOWS)
  add_executable(framework_dispatch_benchmark ${CMAKE_CURRENT_LIST_DIR}/DispatchBenchmark.cpp)
  target_link_libraries(framework_dispatch_benchmark PRIVATE nexil_common nexil_framework)
  nexil_benchmark(NAME framework_dispatch
                  COMMAND ${NEXIL_RUNNER} --timeout 600 --cwd ${NEXIL_BIN_DIR} -- $<TARGET_FILE:framework_dispatch_benchmark>)
endif()
nexil_native_test(NAME framework_text_encoding_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/TextEncodingTest.cpp
                  LIBS nexil_framework)
nexil_native_test(NAME framework_com_ptr_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ComPtrTest.cpp)
