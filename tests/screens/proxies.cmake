# The proxy screens: rules, view-models and delay tests without a window.
if(TARGET screens_client)
  orv_add_test(tst_ProxyRules SOURCES proxies/tst_ProxyRules.cpp LIBS screens_client)
  orv_add_test(tst_ProxyModels SOURCES proxies/tst_ProxyModels.cpp proxies/RecordingProxyActions.h LIBS screens_client)
endif()
