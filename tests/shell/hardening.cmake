# Hardening of the whole client: no secret in any file it writes; killed at random points while
# it writes its files, and its core killed under traffic.
orv_add_test(tst_SecretsSearch SOURCES tst_SecretsSearch.cpp LIBS shell hostshell GUI KEYRING)
add_dependencies(tst_SecretsSearch demo-panel)
if(TARGET TarnvikCore)
  add_dependencies(tst_SecretsSearch TarnvikCore)
endif()
orv_add_test(tst_KillRuns SOURCES tst_KillRuns.cpp LIBS shell hostshell GUI)
add_dependencies(tst_KillRuns demo-panel Orvane)
if(TARGET TarnvikCore)
  add_dependencies(tst_KillRuns TarnvikCore)
endif()
set_tests_properties(tst_KillRuns PROPERTIES COST 80)
# Killed inside each of its writes, at pause points the writers keep for this test.
orv_add_test(tst_KillInsideWrites SOURCES tst_KillInsideWrites.cpp LIBS appcore)
