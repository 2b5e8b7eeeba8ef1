# vellum_add_test(NAME SOURCES src... [LIBS lib...] [QT])
# Registers one GoogleTest program with CTest. QT tests run on the offscreen platform.
include(GoogleTest)
function(vellum_add_test name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE vellum_libs vellum_test_support GTest::gtest GTest::gtest_main
                        ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE
    VELLUM_SAMPLES_DIR="${PROJECT_SOURCE_DIR}/../shared/samples")
  set(env "")
  if(ARG_QT)
    set(env "QT_QPA_PLATFORM=offscreen")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300)
endfunction()
