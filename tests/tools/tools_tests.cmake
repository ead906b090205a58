# Effect packer: syntax and layout natively, packed effects drawn on the test bed.
nexil_native_test(NAME fxpack_syntax_test SOURCES FxSyntaxTest.cpp LIBS nexil_fxpack_syntax)
nexil_windows_test(NAME fxpack_bed_test SOURCES FxPackBedTest.cpp LIBS nexil_fxpack d3d9 d3dx9 user32 SCREEN 800x600)
nexil_native_test(NAME smaa_tables_test SOURCES SmaaTablesTest.cpp LIBS nexil_smaatables nexil_smaatables_def)
nexil_fuzz_target(NAME fxpack_parser_fuzz SOURCES FxParserFuzz.cpp LIBS nexil_fxpack_syntax
                  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fxpack_corpus)
if(NEXIL_WINDOWS)
  add_test(NAME win.fxpack_cli COMMAND ${CMAKE_CURRENT_LIST_DIR}/fxpack_cli_check.sh ${NEXIL_RUNNER}
           $<TARGET_FILE:fxpack> ${CMAKE_SOURCE_DIR}/assets/shaders/smaa.fx ${CMAKE_CURRENT_BINARY_DIR}/fxpack_cli)
  set_tests_properties(win.fxpack_cli PROPERTIES TIMEOUT 480 LABELS windows RESOURCE_LOCK wineprefix)
endif()
