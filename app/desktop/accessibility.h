// What assistive technology (screen readers, AT-SPI on Linux) is told about
// the app, where Qt's defaults fall short:
//  - the application's own node lists every visible top-level window,
//    popups included: Qt's leaves Qt::Popup windows out, and the panel under
//    the tray icon is one, so it would not be in the tree at all;
//  - a slider carrying the properties "accessibleValueOrigin" and
//    "accessibleValueStep" (doubles) reports its value, range and step in
//    those units (origin + step × position), e.g. 0.1 to 2.0 for the
//    sensitivity, instead of its raw positions 0 to 19.
//
// Call install() once, right after the QApplication is created and before
// anything asks for an accessible interface. Main thread only.
#ifndef QUIMBLE_APP_DESKTOP_ACCESSIBILITY_H_
#define QUIMBLE_APP_DESKTOP_ACCESSIBILITY_H_

namespace accessibility {

void install();

}  // namespace accessibility

#endif  // QUIMBLE_APP_DESKTOP_ACCESSIBILITY_H_
