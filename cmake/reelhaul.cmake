# reelhaul_module_tests(<library> <label> [EXTRA_LIBS ...])
# Builds one test executable per tests/*.cc file of the calling module, so a failing or
# half-written test file never hides the others, and registers each with CTest.
function(reelhaul_module_tests lib label)
  cmake_parse_arguments(ARG "" "" "EXTRA_LIBS" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cc)
  file(GLOB test_helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cc)
  if(test_helpers)
    add_library(${lib}_test_support STATIC ${test_helpers})
    target_link_libraries(${lib}_test_support PUBLIC ${lib} reelhaul_testing GTest::gtest GTest::gmock)
    target_include_directories(${lib}_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    set(support ${lib}_test_support)
  else()
    set(support "")
  endif()
  foreach(src ${test_sources})
    get_filename_component(name ${src} NAME_WE)
    set(target ${lib}_${name})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${lib} ${support} reelhaul_testing ${ARG_EXTRA_LIBS}
                          GTest::gtest GTest::gmock GTest::gtest_main)
    add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
    set_tests_properties(${target} PROPERTIES LABELS ${label} TIMEOUT 600)
  endforeach()
endfunction()

# reelhaul_long_tests(<test>...)
# The tests whose work grows with the largest replies the program takes (64 and 256 MiB at
# the caps): the longest of the suite (the uploader's reply memory test took 37 s in a release
# build and 145 s under the sanitizers, each beside eight busy loops and the other tests), and
# a machine running every test at once stretches them several times over (673 s of wall time
# at load 35, before their work was cut). Their waits are bounded by the work itself; this
# limit only ends a run that is stuck, so it is set well above the stretched time rather than
# at the default's 600 s.
function(reelhaul_long_tests)
  foreach(test ${ARGN})
    if(TEST ${test})
      set_tests_properties(${test} PROPERTIES TIMEOUT 3600)
    endif()
  endforeach()
endfunction()

# reelhaul_test_costs(<test> <seconds> [<test> <seconds>]...)
# A parallel ctest starts its tests in the order of their COST until the build directory holds
# timings of its own runs, which a fresh build (every CI run) never does; without costs the
# longest tests may start last and leave the run waiting on one of them while the other cores
# idle. The seconds are each test's time in the sanitized build; only their order matters.
function(reelhaul_test_costs)
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args test seconds)
    if(TEST ${test})
      set_tests_properties(${test} PROPERTIES COST ${seconds})
    endif()
  endwhile()
endfunction()
