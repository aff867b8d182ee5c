# The application's core: daemon client, view model, settings, updater and the
# console log, as the static library quimble_app_core; plus, with the tests,
# the fake daemon and the helpers the application's tests share.

# glibc declares pipe2 only with _GNU_SOURCE, which g++ and clang++ define for
# every C++ file; probe it the way the C++ source sees it. macOS has no pipe2.
include(CheckCXXSymbolExists)
check_cxx_symbol_exists(pipe2 "fcntl.h;unistd.h" QUIMBLE_CXX_HAS_PIPE2)

# Where "Update" looks for new versions (an appcast). Empty: this build has
# none, e.g. because a package manager updates it; the button is then dimmed.
# Written into the bundle's Info.plist on macOS and into a generated header
# elsewhere; a "SUFeedURL" user setting overrides it.
set(QUIMBLE_UPDATE_FEED_URL "" CACHE STRING "update feed (appcast) URL; empty for none")
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${CMAKE_CURRENT_BINARY_DIR}/generated/app/build_settings.h @ONLY)

add_library(quimble_app_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/bundle_info-${QUIMBLE_PLATFORM}.cc
  ${CMAKE_CURRENT_LIST_DIR}/console.cc
  ${CMAKE_CURRENT_LIST_DIR}/daemon_location.cc
  ${CMAKE_CURRENT_LIST_DIR}/daemon_process-posix.cc
  ${CMAKE_CURRENT_LIST_DIR}/ipc_client.cc
  ${CMAKE_CURRENT_LIST_DIR}/menu_bar_view_model.cc
  ${CMAKE_CURRENT_LIST_DIR}/autostart.cc
  ${CMAKE_CURRENT_LIST_DIR}/restart_backoff.cc
  ${CMAKE_CURRENT_LIST_DIR}/settings.cc
  ${CMAKE_CURRENT_LIST_DIR}/single_instance.cc
  ${CMAKE_CURRENT_LIST_DIR}/standard_fds-posix.cc
  ${CMAKE_CURRENT_LIST_DIR}/appcast.cc
  ${CMAKE_CURRENT_LIST_DIR}/updater_service.cc
  ${CMAKE_CURRENT_LIST_DIR}/menu_bar_view_model.h
  ${CMAKE_CURRENT_LIST_DIR}/updater_service.h)
target_include_directories(quimble_app_core PUBLIC ${PROJECT_SOURCE_DIR}
                           PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_link_libraries(quimble_app_core PUBLIC quimble_app_wire quimble_base Qt6::Widgets Qt6::Network Threads::Threads
                      PRIVATE quimble_warnings)
# The application's version for update checks; main() sets it as
# QCoreApplication::applicationVersion.
target_compile_definitions(quimble_app_core PUBLIC QUIMBLE_APP_VERSION="${PROJECT_VERSION}")
# An installed app finds its daemon in libexec/quimble, seen from bin.
file(RELATIVE_PATH quimble_daemon_from_bindir ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBEXECDIR}/quimble)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/daemon_location.cc PROPERTIES
  COMPILE_DEFINITIONS QUIMBLE_DAEMON_FROM_BINDIR="${quimble_daemon_from_bindir}")
if(QUIMBLE_CXX_HAS_PIPE2)
  target_compile_definitions(quimble_app_core PRIVATE QUIMBLE_HAVE_PIPE2=1)
endif()

if(QUIMBLE_BUILD_TESTS)
  # The fake daemon, also laid out as vorple-core-daemon in a bundle-like
  # resources folder of its own so tests can point the client at it.
  set(QUIMBLE_FAKE_RESOURCES_DIR ${CMAKE_CURRENT_BINARY_DIR}/fake_bundle/Resources)
  add_executable(quimble_fake_daemon ${CMAKE_CURRENT_LIST_DIR}/testing/fake_daemon.cc)
  target_link_libraries(quimble_fake_daemon PRIVATE Threads::Threads quimble_warnings)
  add_custom_command(TARGET quimble_fake_daemon POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QUIMBLE_FAKE_RESOURCES_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:quimble_fake_daemon> ${QUIMBLE_FAKE_RESOURCES_DIR}/vorple-core-daemon)

  # Test helpers and a main() with an offscreen QApplication and private settings.
  add_library(quimble_app_testing STATIC ${CMAKE_CURRENT_LIST_DIR}/testing/app_test_support.cc)
  target_link_libraries(quimble_app_testing PUBLIC quimble_app_core Qt6::Test PRIVATE quimble_warnings)
  target_compile_definitions(quimble_app_testing PUBLIC
    QUIMBLE_FAKE_RESOURCES_DIR="${QUIMBLE_FAKE_RESOURCES_DIR}"
    QUIMBLE_FAKE_DAEMON="$<TARGET_FILE:quimble_fake_daemon>")
  add_dependencies(quimble_app_testing quimble_fake_daemon)
  add_library(quimble_app_test_main OBJECT ${CMAKE_CURRENT_LIST_DIR}/testing/qt_gtest_main.cc)
  target_link_libraries(quimble_app_test_main PUBLIC quimble_app_core GTest::gtest PRIVATE quimble_warnings)

  quimble_add_test(app_wire_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/decimal_text_test.cc
            ${CMAKE_CURRENT_LIST_DIR}/inbound_event_test.cc
            ${CMAKE_CURRENT_LIST_DIR}/line_cutter_test.cc
            ${CMAKE_CURRENT_LIST_DIR}/outbound_command_test.cc
    LIBS quimble_app_wire)
  quimble_add_test(app_settings_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_test.cc
    LIBS quimble_app_test_main quimble_app_testing
    LABELS unit gui)
  quimble_add_test(app_ipc_client_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ipc_client_test.cc
    LIBS quimble_app_test_main quimble_app_testing
    LABELS e2e gui)
  quimble_add_test(app_view_model_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/menu_bar_view_model_test.cc
    LIBS quimble_app_test_main quimble_app_testing
    LABELS e2e gui)
  quimble_add_test(app_daemon_location_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/daemon_location_test.cc
    LIBS quimble_app_core)
  quimble_add_test(app_restart_backoff_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/restart_backoff_test.cc
    LIBS quimble_app_core)
  quimble_add_test(app_updater_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/updater_service_test.cc
    LIBS quimble_app_test_main quimble_app_testing
    LABELS unit gui)
endif()

quimble_add_benchmark(app_wire_benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wire_benchmark.cc
  LIBS quimble_app_wire)
