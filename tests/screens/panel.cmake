# Sign-in, subscription import and subscription card: view-models against the demo panel
# process, and the sign-in and account pages in a real window.
set(panel_tests_dir ${CMAKE_CURRENT_SOURCE_DIR}/panel)
if(TARGET screens_panel)
  orv_add_test(tst_LoginViewModel SOURCES ${panel_tests_dir}/tst_LoginViewModel.cpp LIBS screens_panel)
  add_dependencies(tst_LoginViewModel demo-panel)
  orv_add_test(tst_SubscriptionCard SOURCES ${panel_tests_dir}/tst_SubscriptionCard.cpp LIBS screens_panel)
  add_dependencies(tst_SubscriptionCard demo-panel)
  orv_add_test(tst_LoginPageQuick SOURCES ${panel_tests_dir}/tst_LoginPageQuick.cpp LIBS screens_panel GUI)
  add_dependencies(tst_LoginPageQuick demo-panel)
  orv_add_test(tst_AccountPagesQuick SOURCES ${panel_tests_dir}/tst_AccountPagesQuick.cpp LIBS screens_panel GUI)
  add_dependencies(tst_AccountPagesQuick demo-panel)
endif()
if(TARGET screens_panel)
  # The import's own sources, so its test does not wait on the rest of the client module.
  set(import_dir ${PROJECT_SOURCE_DIR}/src/screens/client/import)
  orv_add_test(tst_SubscriptionImport SOURCES ${panel_tests_dir}/tst_SubscriptionImport.cpp
               ${import_dir}/SubscriptionImport.cpp ${import_dir}/SubscriptionImport.h
               ${import_dir}/ImportPorts.h ${import_dir}/SubscriptionStatus.h
               LIBS screens_panel)
  set_target_properties(tst_SubscriptionImport PROPERTIES AUTOMOC ON)
  add_dependencies(tst_SubscriptionImport demo-panel)
endif()
