# How much slower than an idle debug build this tree's tests may run (a
# sanitizer build, a loaded machine): the bounds that only catch a hang (the
# test support's waits, ctest's per-test time-out) are scaled by it, through
# MARLIN_TEST_TIME_FACTOR in every test's environment.
set(MARLIN_TEST_TIME_FACTOR 1 CACHE STRING "Scales the tests' hang bounds (a whole number, at least 1)")
if(NOT MARLIN_TEST_TIME_FACTOR MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "MARLIN_TEST_TIME_FACTOR must be a whole number of at least 1")
endif()
math(EXPR MARLIN_TEST_TIMEOUT "120 * ${MARLIN_TEST_TIME_FACTOR}")
math(EXPR MARLIN_TEST_DISCOVERY_TIMEOUT "60 * ${MARLIN_TEST_TIME_FACTOR}")
