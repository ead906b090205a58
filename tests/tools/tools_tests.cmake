# Effect packer: syntax and layout natively, packed effects drawn on the test bed.
nexil_native_test(NAME fxpack_syntax_test SOURCES FxSyntaxTest.cpp LIBS nexil_fxpack_syntax)
nexil_windows_test(NAME fxpack_bed_test SOURCES FxPackBedTest.cpp LIBS nexil_fxpack d3d9 d3dx9 user32 SCREEN 800x600)
nexil_native_test(NAME smaa_tables_test SOURCES SmaaTablesTest.cpp LIBS nexil_smaatables nexil_smaatables_def)
nexil_fuzz_target(NAME fxpack_parser_fuzz SOURCES FxParserFuzz.cpp LIBS nexil_fxpack_syntax
                  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fxpack_corpus)
