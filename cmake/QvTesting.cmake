# qv_add_test_suite(NAME SOURCES ... [LIBS ...] [ENVIRONMENT ...])
# One GoogleTest executable per suite folder, its tests discovered into CTest.
include(GoogleTest)
function(qv_add_test_suite name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE
    QV_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QV_BUILD_DIR="${CMAKE_BINARY_DIR}"
    QV_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures"
    QV_BUNDLE_DIR="${QV_BUNDLE_DIR}")
  # The environment is one list-valued property: keep its separators through discovery.
  string(REPLACE ";" "\\;" environment "${ARG_ENVIRONMENT}")
  # A suite named ...Child is the other half of a test that runs it in a process of its own.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-*Child.*"
                       PROPERTIES ENVIRONMENT "${environment}")
endfunction()
