# The account page: its rules without a window, and the page in the real root window against
# the demo panel, with screenshots.
set(profile_tests_dir ${CMAKE_CURRENT_SOURCE_DIR}/profile)
if(TARGET screens_panel)
  orv_add_test(tst_AccountPageRules SOURCES ${profile_tests_dir}/tst_AccountPageRules.cpp LIBS screens_panel)
endif()
if(TARGET shell)
  orv_add_test(tst_AccountPageWindow SOURCES ${profile_tests_dir}/tst_AccountPageWindow.cpp LIBS shell GUI)
  orv_path_definitions(tst_AccountPageWindow ORV_PROFILE_SCREENSHOTS ${CMAKE_BINARY_DIR}/screenshots/profile)
  add_dependencies(tst_AccountPageWindow demo-panel)
endif()
