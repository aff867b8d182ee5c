# The application's core: daemon client, view model, settings, updater and the
# console log, as the static library quimble_app_core; plus, with the tests,
# the fake daemon and the helpers the application's tests share.

# glibc declares pipe2 only with _GNU_SOURCE, which g++ and clang++ define for
# every C++ file; probe it the way the C++ source sees it. macOS has no pipe2.
include(CheckCXXSymbolExists)
check_cxx_symbol_exists(pipe2 "fcntl.h;unistd.h" QUIMBLE_CXX_HAS_PIPE2)

add_library(quimble_app_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/bundle_info-${QUIMBLE_PLATFORM}.cc
  ${CMAKE_CURRENT_LIST_DIR}/console.cc
  ${CMAKE_CURRENT_LIST_DIR}/daemon_process-posix.cc
  ${CMAKE_CURRENT_LIST_DIR}/ipc_client.cc
  ${CMAKE_CURRENT_LIST_DIR}/menu_bar_view_model.cc
  ${CMAKE_CURRENT_LIST_DIR}/settings.cc
  ${CMAKE_CURRENT_LIST_DIR}/appcast.cc
  ${CMAKE_CURRENT_LIST_DIR}/updater_service.cc
  ${CMAKE_CURRENT_LIST_DIR}/menu_bar_view_model.h
  ${CMAKE_CURRENT_LIST_DIR}/updater_service.h)
target_include_directories(quimble_app_core PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(quimble_app_core PUBLIC quimble_app_wire quimble_base Qt6::Widgets Qt6::Network Threads::Threads
                      PRIVATE quimble_warnings)
# The application's version for update checks; main() sets it as
# QCoreApplication::applicationVersion.
target_compile_definitions(quimble_app_core PUBLIC QUIMBLE_APP_VERSION="${PROJECT_VERSION}")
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
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/wire_test.cc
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
  quimble_add_test(app_updater_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/updater_service_test.cc
    LIBS quimble_app_test_main quimble_app_testing
    LABELS unit gui)
endif()

quimble_add_benchmark(app_wire_benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wire_benchmark.cc
  LIBS quimble_app_wire)
