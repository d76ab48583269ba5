# The live chat: its rules and script in a script engine without a window, and the page in a
# real window with the web view's process against the demo panel's chat stand-ins.
if(TARGET screens_panel)
  set(chat_tests_dir ${CMAKE_CURRENT_SOURCE_DIR}/chat)
  orv_add_test(tst_ChatRules SOURCES ${chat_tests_dir}/tst_ChatRules.cpp LIBS screens_panel)
endif()
if(TARGET screens_panel AND TARGET OrvaneChatView AND TARGET shell)
  orv_add_test(tst_ChatWindow SOURCES ${chat_tests_dir}/tst_ChatWindow.cpp LIBS shell screens_panel Qt6::Quick GUI)
  orv_path_definitions(tst_ChatWindow ORV_CHAT_SCREENSHOTS ${CMAKE_BINARY_DIR}/screenshots/chat)
  add_dependencies(tst_ChatWindow demo-panel OrvaneChatView)
endif()
