# The daemon executable, placed in the bundle's resources folder.
add_executable(vorple-core-daemon ${CMAKE_CURRENT_SOURCE_DIR}/main.cc)
target_link_libraries(vorple-core-daemon PRIVATE vorple_listen vorple_detector vorple_audio vorple_sounds vorple_io vorple_ipc quimble_base
                      quimble_warnings)
# A generator expression keeps multi-configuration generators (Xcode) from
# adding a /<Config> folder: the app looks for the daemon in exactly this one.
set_target_properties(vorple-core-daemon PROPERTIES RUNTIME_OUTPUT_DIRECTORY $<1:${QUIMBLE_RESOURCES_DIR}>)
# On Linux the motion reader binds the sensor stand-in at start when it finds
# one; the build tree's daemon always has it next to it in the bundle.
if(QUIMBLE_PLATFORM STREQUAL "linux")
  add_dependencies(vorple-core-daemon quimble_spu_standin)
endif()

# Every end-to-end test feeds the daemon through the Linux sensor stand-in or
# a Linux sound server (PulseAudio, PipeWire, a fake logind on D-Bus).
if(QUIMBLE_BUILD_TESTS AND QUIMBLE_PLATFORM STREQUAL "linux")
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  # The scripts are modules of the e2e package at the top of the tree.
  add_test(NAME daemon_e2e
           COMMAND Python3::Interpreter -m e2e.daemon_e2e_test $<TARGET_FILE:vorple-core-daemon>
           WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(daemon_e2e PROPERTIES LABELS "e2e" TIMEOUT 300 RESOURCE_LOCK quimble_accel)
  add_test(NAME daemon_pulse_e2e
           COMMAND Python3::Interpreter -m e2e.daemon_pulse_e2e_test $<TARGET_FILE:vorple-core-daemon>
           WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(daemon_pulse_e2e PROPERTIES LABELS "e2e;pulse" TIMEOUT 300 RESOURCE_LOCK quimble_accel)
  add_test(NAME daemon_sleep_e2e
           COMMAND Python3::Interpreter -m e2e.daemon_sleep_e2e_test $<TARGET_FILE:vorple-core-daemon>
           WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(daemon_sleep_e2e PROPERTIES LABELS "e2e;pulse" TIMEOUT 300 RESOURCE_LOCK quimble_accel)
  add_test(NAME daemon_user_sounds_e2e
           COMMAND Python3::Interpreter -m e2e.daemon_user_sounds_e2e_test $<TARGET_FILE:vorple-core-daemon>
           WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(daemon_user_sounds_e2e PROPERTIES LABELS "e2e;pulse" TIMEOUT 300
                       RESOURCE_LOCK quimble_accel)
  # The same sound tests against PipeWire's PulseAudio server, a private one
  # that the script starts inside the test.
  foreach(script daemon_pulse_e2e_test daemon_sleep_e2e_test)
    string(REPLACE "_test" "" name ${script})
    add_test(NAME ${name}_pipewire
             COMMAND ${PROJECT_SOURCE_DIR}/testing/with-pipewire.sh ${Python3_EXECUTABLE} -m e2e.${script}
                     $<TARGET_FILE:vorple-core-daemon>
             WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
    set_tests_properties(${name}_pipewire PROPERTIES LABELS "e2e;pulse;pipewire" TIMEOUT 300
                         RESOURCE_LOCK quimble_accel)
  endforeach()
  # A copy of the daemon outside the build tree, as installed: no stand-in
  # unless a test names one.
  add_test(NAME daemon_standin_e2e
           COMMAND Python3::Interpreter -m e2e.daemon_standin_e2e_test $<TARGET_FILE:vorple-core-daemon>
           WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(daemon_standin_e2e PROPERTIES LABELS "e2e" TIMEOUT 120 RESOURCE_LOCK quimble_accel)
  # Slaps heard through the private server's default source, the monitor
  # of the sink the clips and the daemon's own sounds play into.
  add_test(NAME daemon_microphone_e2e
           COMMAND Python3::Interpreter -m e2e.daemon_microphone_e2e_test $<TARGET_FILE:vorple-core-daemon>
           WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(daemon_microphone_e2e PROPERTIES LABELS "e2e;pulse" TIMEOUT 300
                       RESOURCE_LOCK quimble_accel)
  add_test(NAME daemon_linux_sensor_e2e
           COMMAND Python3::Interpreter -m e2e.linux_sensor_e2e_test $<TARGET_FILE:vorple-core-daemon>
           WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  # Threaded too: the source's thread writes the ring that Stop detaches.
  set_tests_properties(daemon_linux_sensor_e2e PROPERTIES LABELS "e2e;threaded" TIMEOUT 300
                       RESOURCE_LOCK quimble_accel)
endif()
