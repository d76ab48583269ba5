# Notices and tickets: their rules, their view-models against the demo panel process, and the
# pages in the real root window.
set(support_tests_dir ${CMAKE_CURRENT_SOURCE_DIR}/support)
if(TARGET screens_panel)
  orv_add_test(tst_SupportRules SOURCES ${support_tests_dir}/tst_SupportRules.cpp LIBS screens_panel)
  orv_add_test(tst_SupportViewModels SOURCES ${support_tests_dir}/tst_SupportViewModels.cpp
               ${support_tests_dir}/SupportTestSupport.h LIBS screens_panel)
  add_dependencies(tst_SupportViewModels demo-panel)
endif()
if(TARGET shell)
  orv_add_test(tst_SupportWindow SOURCES ${support_tests_dir}/tst_SupportWindow.cpp
               ${support_tests_dir}/SupportTestSupport.h LIBS shell GUI)
  add_dependencies(tst_SupportWindow demo-panel)
endif()
