# The menu panel, the tray entry and the Quimble executable.
# Included from app/CMakeLists.txt after core.cmake (quimble_app_core).

add_library(quimble_app_ui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/accessibility.cc
  ${CMAKE_CURRENT_LIST_DIR}/content_view.cc
  ${CMAKE_CURRENT_LIST_DIR}/focus_ring.cc
  ${CMAKE_CURRENT_LIST_DIR}/icons.cc
  ${CMAKE_CURRENT_LIST_DIR}/panel_style.cc
  ${CMAKE_CURRENT_LIST_DIR}/plain_button.cc
  ${CMAKE_CURRENT_LIST_DIR}/platform-${QUIMBLE_PLATFORM}.cc
  ${CMAKE_CURRENT_LIST_DIR}/quimble_app.cc
  ${CMAKE_CURRENT_LIST_DIR}/quit_on_signal.cc
  ${CMAKE_CURRENT_LIST_DIR}/status_dot.cc
  ${CMAKE_CURRENT_LIST_DIR}/toggle_switch.cc
)
target_include_directories(quimble_app_ui PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(quimble_app_ui PUBLIC quimble_app_core Qt6::Widgets PRIVATE quimble_warnings)
if(NOT APPLE)
  # The platform seam opens the X display itself: to test it before Qt does
  # (Qt aborts on one it cannot open) and to watch the tray's selection.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(QUIMBLE_XCB REQUIRED IMPORTED_TARGET xcb)
  target_link_libraries(quimble_app_ui PRIVATE PkgConfig::QUIMBLE_XCB)
endif()

# The executable sits in the bundle's MacOS folder, next to Resources where
# the daemon is. On macOS CMake makes the real bundle around it.
if(APPLE)
  set(QUIMBLE_INFO_PLIST ${CMAKE_CURRENT_BINARY_DIR}/Info.plist)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/macos/Info.plist.in ${QUIMBLE_INFO_PLIST} @ONLY)
  add_executable(Quimble MACOSX_BUNDLE ${CMAKE_CURRENT_LIST_DIR}/main.cc)
  set_target_properties(Quimble PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
    MACOSX_BUNDLE_INFO_PLIST ${QUIMBLE_INFO_PLIST}
    XCODE_ATTRIBUTE_CODE_SIGN_ENTITLEMENTS ${CMAKE_CURRENT_LIST_DIR}/macos/Quimble.entitlements)
  # Optional signing, e.g. -DQUIMBLE_CODESIGN_IDENTITY=- for an ad-hoc signature.
  set(QUIMBLE_CODESIGN_IDENTITY "" CACHE STRING "codesign identity for Quimble.app (empty: don't sign)")
  if(QUIMBLE_CODESIGN_IDENTITY)
    add_custom_command(TARGET Quimble POST_BUILD
      COMMAND codesign --force --sign ${QUIMBLE_CODESIGN_IDENTITY}
              --entitlements ${CMAKE_CURRENT_LIST_DIR}/macos/Quimble.entitlements
              ${QUIMBLE_BUNDLE_DIR}
      VERBATIM)
  endif()
else()
  add_executable(Quimble ${CMAKE_CURRENT_LIST_DIR}/main.cc)
  set_target_properties(Quimble PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QUIMBLE_MACOS_DIR})
  # Same bundle layout everywhere, so lay the property list down too.
  configure_file(${CMAKE_CURRENT_LIST_DIR}/macos/Info.plist.in
                 ${QUIMBLE_BUNDLE_DIR}/Contents/Info.plist @ONLY)
endif()
target_link_libraries(Quimble PRIVATE quimble_app_ui quimble_warnings)

quimble_add_qt_test(content_view_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/content_view_test.cc
  LIBS quimble_app_ui quimble_app_testing
  LABELS gui)
quimble_add_qt_test(icons_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/icons_test.cc
  LIBS quimble_app_ui
  LABELS gui)
quimble_add_qt_test(focus_ring_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/focus_ring_test.cc
  LIBS quimble_app_ui
  LABELS gui)
if(NOT APPLE)
  quimble_add_qt_test(autostart_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/autostart_test.cc
    LIBS quimble_app_ui quimble_app_testing
    LABELS gui)
endif()
quimble_add_qt_test(quimble_app_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/quimble_app_test.cc
  LIBS quimble_app_ui quimble_app_testing
  LABELS gui)

# The real app with the real daemon, driven through its panel under Xvfb.
if(QUIMBLE_BUILD_TESTS)
  add_test(NAME app_e2e
           COMMAND ${PROJECT_SOURCE_DIR}/e2e/app_e2e.sh ${QUIMBLE_BUNDLE_DIR})
  # The daemon's shared-memory ring has one fixed name: no other daemon may
  # run at the same time.
  set_tests_properties(app_e2e PROPERTIES LABELS e2e TIMEOUT 120 RESOURCE_LOCK quimble_accel)
  # Closed descriptors, unreachable displays, a second launch, a late tray.
  add_test(NAME app_desktop_e2e
           COMMAND ${PROJECT_SOURCE_DIR}/e2e/app_desktop_e2e.sh ${QUIMBLE_BUNDLE_DIR})
  set_tests_properties(app_desktop_e2e PROPERTIES LABELS e2e TIMEOUT 180 RESOURCE_LOCK quimble_accel)
  # The open panel as assistive technology sees it, over AT-SPI.
  add_test(NAME app_accessibility_e2e
           COMMAND ${PROJECT_SOURCE_DIR}/e2e/app_accessibility_e2e.sh ${QUIMBLE_BUNDLE_DIR})
  set_tests_properties(app_accessibility_e2e PROPERTIES LABELS e2e TIMEOUT 120
                       RESOURCE_LOCK quimble_accel)
endif()
