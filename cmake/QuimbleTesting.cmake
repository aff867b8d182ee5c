# quimble_add_test(name SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [SHM])
#
# Builds a GoogleTest program and registers it with CTest as one test (the
# whole program), labelled so the test script can pick subsets:
#   unit      - fast, in-process (the default label)
#   threaded  - exercises concurrency; also run under ThreadSanitizer
#   e2e       - runs real processes, pipes, FIFOs
#   pulse     - needs the private PulseAudio server (testing/with-pulse.sh)
#   gui       - needs Qt (offscreen or Xvfb)
# SHM marks tests that use the fixed shared-memory name /quimble_accel (any
# test that starts the detector or a daemon). On Linux each runs inside
# testing/hermetic.sh, with a /dev/shm and a PulseAudio server of its own, so
# they run side by side; elsewhere CTest never runs two at once.
function(quimble_add_test name)
  if(NOT QUIMBLE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "SHM" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads
                        quimble_warnings)
  quimble_shm_command(command ${T_SHM} ${name})
  add_test(NAME ${name} COMMAND ${command})
  quimble_set_test_properties(${name} "${T_LABELS}" "${T_TIMEOUT}" ${T_SHM})
endfunction()

# quimble_add_script_test(name COMMAND command [args...] [WORKING_DIRECTORY dir]
#                         [LABELS ...] [TIMEOUT s] [SHM])
#
# Registers a test that runs a command, a script of e2e/ say, with the labels,
# timeout and SHM option of quimble_add_test.
function(quimble_add_script_test name)
  if(NOT QUIMBLE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "SHM" "TIMEOUT;WORKING_DIRECTORY" "COMMAND;LABELS" ${ARGN})
  if(NOT T_WORKING_DIRECTORY)
    set(T_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  quimble_shm_command(command ${T_SHM} ${T_COMMAND})
  add_test(NAME ${name} COMMAND ${command} WORKING_DIRECTORY ${T_WORKING_DIRECTORY})
  quimble_set_test_properties(${name} "${T_LABELS}" "${T_TIMEOUT}" ${T_SHM})
endfunction()

# quimble_shm_command(out shm command [args...]): the command, inside
# testing/hermetic.sh for an SHM test on Linux. An executable target first
# becomes its file, since add_test only resolves a target in first place.
function(quimble_shm_command out shm first)
  if(shm AND QUIMBLE_PLATFORM STREQUAL "linux")
    if(TARGET ${first})
      set(first $<TARGET_FILE:${first}>)
    endif()
    set(${out} ${PROJECT_SOURCE_DIR}/testing/hermetic.sh ${first} ${ARGN} PARENT_SCOPE)
  else()
    set(${out} ${first} ${ARGN} PARENT_SCOPE)
  endif()
endfunction()

# The properties both kinds of test share: labels (unit by default), a
# timeout (300 s by default) and, for SHM where no private /dev/shm is made,
# the lock on the ring's name.
function(quimble_set_test_properties name labels timeout shm)
  if(NOT labels)
    set(labels unit)
  endif()
  if(NOT timeout)
    set(timeout 300)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${timeout})
  if(shm AND NOT QUIMBLE_PLATFORM STREQUAL "linux")
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK quimble_accel)
  endif()
endfunction()

# quimble_test_costs(name seconds [name seconds ...])
#
# The seconds each named test takes, as CTest's COST. CTest starts the
# costliest tests first, but in a fresh build tree it has no timings of an
# earlier run and would start them in the order they were added; the long
# end-to-end tests, which mostly wait on real-time sound, then came last and
# ran alone at the end. Tests of this directory only; names not registered
# (an app test where no app is built) are skipped.
function(quimble_test_costs)
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args name seconds)
    if(TEST ${name})
      set_tests_properties(${name} PROPERTIES COST ${seconds})
    endif()
  endwhile()
endfunction()

# quimble_add_qt_test(name SOURCES ... [LIBS ...] [LABELS ...])
#
# Builds a QtTest program and registers it with CTest as one test, drawn
# offscreen.
function(quimble_add_qt_test name)
  if(NOT QUIMBLE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} Qt6::Test quimble_warnings)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT 300
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# quimble_add_benchmark(name SOURCES ... [LIBS ...])
function(quimble_add_benchmark name)
  if(NOT QUIMBLE_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main Threads::Threads
                        quimble_warnings)
endfunction()
