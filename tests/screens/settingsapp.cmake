# The application's own settings pages (about, hot keys, geo data, application settings,
# backup and recovery, theme): their rules without a window, and the pages in the composed
# client's window against our core, the demo panel and a WebDAV server, with screenshots.
set(settingsapp_tests_dir ${CMAKE_CURRENT_SOURCE_DIR}/settingsapp)
if(TARGET screens_settings)
  orv_add_test(tst_SettingsAppRules SOURCES ${settingsapp_tests_dir}/tst_SettingsAppRules.cpp LIBS screens_settings)
endif()
if(TARGET shell AND TARGET hostshell)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets)
  orv_add_test(tst_SettingsAppWindow SOURCES ${settingsapp_tests_dir}/tst_SettingsAppWindow.cpp
               LIBS shell hostshell Qt6::Widgets ${CMAKE_DL_LIBS} GUI)
  orv_path_definitions(tst_SettingsAppWindow ORV_SETTINGS_SCREENSHOTS ${CMAKE_BINARY_DIR}/screenshots/settingsapp)
  add_dependencies(tst_SettingsAppWindow demo-panel)
  if(TARGET TarnvikCore)
    add_dependencies(tst_SettingsAppWindow TarnvikCore)
  endif()
endif()
