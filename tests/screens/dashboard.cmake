# The dashboard's campus network tile and carousel: their rules and view-models without a window,
# and both on the dashboard of the whole client against the demo panel and our core, with
# screenshots.
set(dashboard_tests_dir ${CMAKE_CURRENT_SOURCE_DIR}/dashboard)
if(TARGET screens_panel)
  orv_add_test(tst_DashboardWidgets SOURCES ${dashboard_tests_dir}/tst_DashboardWidgets.cpp LIBS screens_panel appcore)
endif()
if(TARGET shell AND TARGET hostshell)
  orv_add_test(tst_DashboardWidgetsWindow SOURCES ${dashboard_tests_dir}/tst_DashboardWidgetsWindow.cpp
               LIBS shell hostshell GUI)
  orv_path_definitions(tst_DashboardWidgetsWindow ORV_DASHBOARD_SCREENSHOTS ${CMAKE_BINARY_DIR}/screenshots/dashboard)
  add_dependencies(tst_DashboardWidgetsWindow demo-panel)
  if(TARGET TarnvikCore)
    add_dependencies(tst_DashboardWidgetsWindow TarnvikCore)
  endif()
endif()
