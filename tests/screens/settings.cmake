# The tools page and the core settings pages: their rules without a window, and the pages in the
# real window of the whole client, once with our core and once with the recording stand-in
# core beside a second link of the same program.
if(TARGET screens_settings)
  set(settings_test_dir ${CMAKE_CURRENT_SOURCE_DIR}/settings)
  orv_add_test(tst_SettingsRules SOURCES ${settings_test_dir}/tst_SettingsRules.cpp LIBS screens_settings appcore)
  orv_add_test(tst_PageDialogs SOURCES ${settings_test_dir}/tst_PageDialogs.cpp LIBS screens_settings)
  if(TARGET shell AND TARGET hostshell AND TARGET fakecore AND TARGET TarnvikCore)
    orv_add_test(tst_SettingsWindow SOURCES ${settings_test_dir}/tst_SettingsWindow.cpp
                 LIBS shell hostshell screens_client GUI)
    target_include_directories(tst_SettingsWindow PRIVATE ${PROJECT_SOURCE_DIR}/tests/system)
    orv_path_definitions(tst_SettingsWindow ORV_SETTINGS_SCREENSHOTS ${CMAKE_BINARY_DIR}/screenshots/settings)
    add_dependencies(tst_SettingsWindow demo-panel fakecore TarnvikCore)
    # The program finds its core beside itself: a second link of it sits beside the stand-in,
    # in a folder as deep as the programs' own, where the tools it starts are linked in too.
    set(bin ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
    set(standin_dir ${CMAKE_BINARY_DIR}/bin-settings-standin)
    add_custom_command(TARGET tst_SettingsWindow POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory ${standin_dir}
      COMMAND ${CMAKE_COMMAND} -E rm -f ${standin_dir}/tst_SettingsWindow ${standin_dir}/TarnvikCore
              ${standin_dir}/assets ${standin_dir}/demo-panel ${standin_dir}/fake-networksetup
      COMMAND ${CMAKE_COMMAND} -E create_hardlink $<TARGET_FILE:tst_SettingsWindow> ${standin_dir}/tst_SettingsWindow
      COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:fakecore> ${standin_dir}/TarnvikCore
      COMMAND ${CMAKE_COMMAND} -E create_symlink ${bin}/assets ${standin_dir}/assets
      COMMAND ${CMAKE_COMMAND} -E create_symlink ${bin}/demo-panel ${standin_dir}/demo-panel
      COMMAND ${CMAKE_COMMAND} -E create_symlink ${bin}/fake-networksetup ${standin_dir}/fake-networksetup
      VERBATIM)
    add_test(NAME tst_SettingsWindowStandIn
             COMMAND ${PROJECT_SOURCE_DIR}/tests/support/own-display ${standin_dir}/tst_SettingsWindow)
    set_tests_properties(tst_SettingsWindowStandIn PROPERTIES LABELS gui)
    if(DEFINED ORV_TEST_COST_tst_SettingsWindowStandIn)
      set_tests_properties(tst_SettingsWindowStandIn PROPERTIES COST ${ORV_TEST_COST_tst_SettingsWindowStandIn})
    endif()
  endif()
endif()
