# pellan_test(<name> LABEL <label> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable in build/bin, its cases registered with CTest under one label.
if(BUILD_TESTING)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

function(pellan_test name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # A test program: what a test registers with the shell may replace the update setup and
  # the install's file steps (see app/src/updates).
  set_target_properties(${name} PROPERTIES PELLAN_TEST_HOOKS ON)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT})
endfunction()

# pellan_benchmark(<name> SOURCES <files...> LIBS <targets...>): never run by CTest.
function(pellan_benchmark name)
  if(NOT PELLAN_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# pellan_folder_tests(LABEL <label> LIBS <targets...>): every *_test.cpp of the calling
# folder as one pellan_test program, named after its file.
function(pellan_folder_tests)
  cmake_parse_arguments(F "" "LABEL" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(test_source IN LISTS tests)
    get_filename_component(test_name ${test_source} NAME_WE)
    pellan_test(${test_name} LABEL ${F_LABEL} SOURCES ${test_source} LIBS ${F_LIBS})
  endforeach()
endfunction()

# pellan_rig_test(<name> LABEL <label> [TIMEOUT <seconds>] COMMAND <command...>): a
# real-window test, its command run under the kit's rig (a private X display with a window
# manager and a D-Bus session, and the kit's rigkit package on PYTHONPATH), one at a time.
find_program(PELLAN_XVFB Xvfb)
find_program(PELLAN_WEBDRIVER WebKitWebDriver)
function(pellan_rig_test name)
  if(NOT BUILD_TESTING OR NOT PELLAN_XVFB OR NOT PELLAN_WEBDRIVER)
    return()
  endif()
  cmake_parse_arguments(R "" "LABEL;TIMEOUT" "COMMAND" ${ARGN})
  if(NOT R_TIMEOUT)
    set(R_TIMEOUT 180)
  endif()
  add_test(NAME ${name} COMMAND bash ${PROJECT_SOURCE_DIR}/app/rig/rig.sh ${R_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS ${R_LABEL} TIMEOUT ${R_TIMEOUT} RUN_SERIAL TRUE)
endfunction()
