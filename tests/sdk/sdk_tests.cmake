# The plug-in contract: slot order and calling convention of every SDK
# interface, natively and on the Windows test bed.
nexil_native_test(NAME sdk_slot_order_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/SlotOrderTest.cpp LIBS nexil_sdk)
if(TARGET sdk_slot_order_test)
  # The hand-made tables carry no type information for the vptr check.
  target_compile_options(sdk_slot_order_test PRIVATE -fno-sanitize=vptr)
endif()
nexil_windows_test(NAME sdk_slot_order_win_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/SlotOrderTest.cpp LIBS nexil_sdk)
if(TARGET sdk_slot_order_win_test)
  # Objects made of hand-made tables are read through interface pointers.
  target_compile_options(sdk_slot_order_win_test PRIVATE -fno-strict-aliasing)
endif()
