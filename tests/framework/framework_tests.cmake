# The framework's values, context, plug-in loader and archives, natively
# under the sanitizers.
nexil_native_test(NAME framework_context_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ContextTest.cpp LIBS nexil_framework)
