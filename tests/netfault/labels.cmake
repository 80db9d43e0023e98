# Run by ctest after the discovered cases of netfault_tests are added: each
# carries the label e2e (its name begins with E2E) and netfault (left out of
# the sanitizer runs).
if(netfault_tests_TESTS)
  set_tests_properties(${netfault_tests_TESTS} PROPERTIES LABELS "e2e;netfault")
endif()
