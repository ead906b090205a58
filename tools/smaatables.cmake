# Lookup tables of the anti-aliasing post-process, generated at build time
# from their definitions. The generator runs on the build machine: in the
# native tree as a target of its own, in the Windows tree built with the
# build machine's compiler.
add_library(nexil_smaatables_def STATIC smaatables/SmaaTables.cpp)
target_link_libraries(nexil_smaatables_def PUBLIC nexil_common)

set(NEXIL_SMAA_TABLES_CPP ${CMAKE_BINARY_DIR}/generated/SmaaTableData.cpp)
set(_smaa_gen_sources ${CMAKE_CURRENT_SOURCE_DIR}/smaatables/SmaaTables.cpp
                      ${CMAKE_CURRENT_SOURCE_DIR}/smaatables/SmaaTablesMain.cpp)
if(NEXIL_WINDOWS)
  find_program(NEXIL_HOST_CXX NAMES c++ g++ clang++ REQUIRED)
  set(_smaa_gen ${CMAKE_BINARY_DIR}/generated/smaatables_host)
  add_custom_command(OUTPUT ${NEXIL_SMAA_TABLES_CPP}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
    COMMAND ${NEXIL_HOST_CXX} -std=c++17 -O2 -I${CMAKE_SOURCE_DIR} ${_smaa_gen_sources} -o ${_smaa_gen}
    COMMAND ${_smaa_gen} ${NEXIL_SMAA_TABLES_CPP}
    DEPENDS ${_smaa_gen_sources} ${CMAKE_CURRENT_SOURCE_DIR}/smaatables/SmaaTables.h
    COMMENT "Generating the anti-aliasing lookup tables")
else()
  add_executable(smaatables smaatables/SmaaTablesMain.cpp)
  target_link_libraries(smaatables PRIVATE nexil_smaatables_def)
  add_custom_command(OUTPUT ${NEXIL_SMAA_TABLES_CPP}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
    COMMAND smaatables ${NEXIL_SMAA_TABLES_CPP}
    DEPENDS smaatables
    COMMENT "Generating the anti-aliasing lookup tables")
endif()
# The generated constant data, for the module and for tests.
add_library(nexil_smaatables STATIC ${NEXIL_SMAA_TABLES_CPP} smaatables/SmaaTableData.h)
target_link_libraries(nexil_smaatables PUBLIC nexil_common)
set_source_files_properties(${NEXIL_SMAA_TABLES_CPP} PROPERTIES GENERATED TRUE)
