# The purchase path: its rules without a window, and its pages in a real window against the
# demo panel, with screenshots.
if(TARGET screens_panel)
  set(purchase_tests_dir ${CMAKE_CURRENT_SOURCE_DIR}/panel)
  orv_add_test(tst_PurchaseRules SOURCES ${purchase_tests_dir}/tst_PurchaseRules.cpp LIBS screens_panel)
  find_package(ZXing REQUIRED)
  orv_add_test(tst_PurchaseWindow
    SOURCES ${purchase_tests_dir}/tst_PurchaseWindow.cpp ${purchase_tests_dir}/PurchaseWindow.h
            ${purchase_tests_dir}/PanelScreenTestSupport.h
    LIBS screens_panel Qt6::Quick ZXing::ZXing GUI)
  orv_path_definitions(tst_PurchaseWindow
    ORV_PANEL_QML ${purchase_tests_dir}/qml
    ORV_PANEL_SCREENSHOTS ${CMAKE_BINARY_DIR}/screenshots/panel)
  add_dependencies(tst_PurchaseWindow demo-panel)
endif()
