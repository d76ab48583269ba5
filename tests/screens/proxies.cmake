# The proxy screens: rules, view-models and delay tests without a window.
if(TARGET screens_client)
  orv_add_test(tst_ProxyRules SOURCES proxies/tst_ProxyRules.cpp LIBS screens_client)
  orv_add_test(tst_ProxyModels SOURCES proxies/tst_ProxyModels.cpp proxies/RecordingProxyActions.h LIBS screens_client)
endif()
# The node sheet in a real window over the client's home harness, with its screenshots.
if(TARGET screens_client AND TARGET screens_settings)
  orv_add_test(tst_ProxyNodeSheetQuick
    SOURCES proxies/tst_ProxyNodeSheetQuick.cpp proxies/RecordingProxyActions.h client/ClientTestSupport.h
            client/HomeWindow.h
    LIBS screens_client screens_settings appcore Qt6::Quick GUI)
  orv_path_definitions(tst_ProxyNodeSheetQuick
    ORV_CLIENT_QML ${CMAKE_CURRENT_SOURCE_DIR}/client/qml
    ORV_CLIENT_SCREENSHOTS ${CMAKE_BINARY_DIR}/screenshots/client)
endif()
