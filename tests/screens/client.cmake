# The client screens: view-models without pixels, the home shell and dashboard in real windows.
if(TARGET screens_client AND TARGET screens_settings)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Quick Test)
  set(client_test_dir ${CMAKE_CURRENT_SOURCE_DIR}/client)
  orv_add_test(tst_clientviewmodels
    SOURCES ${client_test_dir}/tst_clientviewmodels.cpp ${client_test_dir}/ClientTestSupport.h
    LIBS screens_client screens_settings appcore)
  orv_add_test(tst_clientquick
    SOURCES ${client_test_dir}/tst_clientquick.cpp ${client_test_dir}/ClientTestSupport.h
    LIBS screens_client screens_settings appcore Qt6::Quick GUI)
  orv_path_definitions(tst_clientquick
    ORV_CLIENT_QML ${client_test_dir}/qml
    ORV_CLIENT_SCREENSHOTS ${CMAKE_BINARY_DIR}/screenshots/client)
endif()
# The dashboard with the subscription card against the demo panel, in a real window.
if(TARGET screens_client AND TARGET screens_settings AND TARGET screens_panel)
  orv_add_test(tst_dashboardwindow
    SOURCES ${client_test_dir}/tst_dashboardwindow.cpp ${client_test_dir}/ClientTestSupport.h
            ${client_test_dir}/HomeWindow.h
    LIBS screens_client screens_panel screens_settings appcore Qt6::Quick GUI)
  orv_path_definitions(tst_dashboardwindow
    ORV_CLIENT_QML ${client_test_dir}/qml
    ORV_CLIENT_SCREENSHOTS ${CMAKE_BINARY_DIR}/screenshots/client)
  add_dependencies(tst_dashboardwindow demo-panel)
endif()
