# The framework's values, context, plug-in loader and archives, natively
# under the sanitizers.
nexil_native_test(NAME framework_context_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ContextTest.cpp LIBS nexil_framework)
nexil_native_test(NAME framework_values_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ValuesTest.cpp LIBS nexil_framework)
nexil_native_test(NAME framework_plugin_loader_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/PluginLoaderTest.cpp
                  LIBS nexil_framework)
nexil_native_test(NAME framework_serialization_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/SerializationTest.cpp
                  LIBS nexil_framework)
