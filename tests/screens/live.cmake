# The live views: their rules and view-models without a window, and the pages in the real
# window of the whole client against our core, with their screenshots.
set(live_tests_dir ${CMAKE_CURRENT_SOURCE_DIR}/live)
if(TARGET screens_client)
  orv_add_test(tst_LiveModels SOURCES ${live_tests_dir}/tst_LiveModels.cpp ${live_tests_dir}/LiveTestSupport.h
               LIBS screens_client appcore)
endif()
if(TARGET shell AND TARGET hostshell)
  orv_add_test(tst_LiveWindow
    SOURCES ${live_tests_dir}/tst_LiveWindow.cpp ${live_tests_dir}/LiveTestSupport.h
    LIBS shell hostshell GUI)
  orv_path_definitions(tst_LiveWindow ORV_LIVE_SCREENSHOTS ${CMAKE_BINARY_DIR}/screenshots/live)
  add_dependencies(tst_LiveWindow demo-panel)
  if(TARGET TarnvikCore)
    add_dependencies(tst_LiveWindow TarnvikCore)
  endif()
endif()
