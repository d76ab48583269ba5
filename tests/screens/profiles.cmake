# The profile screens: rules and view-models without a window (against the demo panel), and the
# pages in a real window with their screenshots.
if(TARGET screens_client AND TARGET shell)
  set(profiles_test_dir ${CMAKE_CURRENT_SOURCE_DIR}/profiles)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Multimedia)
  orv_add_test(tst_ProfileRules
    SOURCES ${profiles_test_dir}/tst_ProfileRules.cpp ${profiles_test_dir}/ProfilesTestSupport.h
    LIBS screens_client widgets Qt6::Multimedia)
  add_dependencies(tst_ProfileRules demo-panel)
  orv_add_test(tst_ProfilesWindow
    SOURCES ${profiles_test_dir}/tst_ProfilesWindow.cpp ${profiles_test_dir}/ProfilesTestSupport.h
    LIBS shell screens_client widgets Qt6::Quick Qt6::Multimedia GUI)
  orv_path_definitions(tst_ProfilesWindow
    ORV_PROFILES_QML ${profiles_test_dir}/qml
    ORV_PROFILES_SCREENSHOTS ${CMAKE_BINARY_DIR}/screenshots/profiles)
  add_dependencies(tst_ProfilesWindow demo-panel)
endif()
