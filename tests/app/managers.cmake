# The managers: core events, system proxy, hot keys, tray, lifecycle and connectivity.
find_package(Qt6 REQUIRED COMPONENTS Network)
set(mgr_dir ${CMAKE_CURRENT_SOURCE_DIR}/managers)
foreach(name tst_ClashManager tst_ProxyManager tst_HotKeyManager tst_ShellManagers)
  if(EXISTS ${mgr_dir}/${name}.cpp)
    orv_add_test(${name} SOURCES ${mgr_dir}/${name}.cpp LIBS appcore LABELS app)
  endif()
endforeach()

# Against the real core over the real socket.
if(EXISTS ${mgr_dir}/tst_ClashManagerLive.cpp)
  orv_add_test(tst_ClashManagerLive SOURCES ${mgr_dir}/tst_ClashManagerLive.cpp LIBS appcore Qt6::Network LABELS app)
  add_dependencies(tst_ClashManagerLive bridge_geo_assets)
  if(TARGET TarnvikCore)
    add_dependencies(tst_ClashManagerLive TarnvikCore)
  endif()
endif()

# Real key grabs on the X display the test runs under (xvfb-run).
if(EXISTS ${mgr_dir}/tst_HotKeyBackendX11.cpp)
  orv_add_test(tst_HotKeyBackendX11 SOURCES ${mgr_dir}/tst_HotKeyBackendX11.cpp LIBS appcore ${CMAKE_DL_LIBS} GUI LABELS app)
endif()
