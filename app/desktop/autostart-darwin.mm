// Start at Login on macOS: the app itself registered as a login item through
// ServiceManagement's SMAppService (macOS 13 and later). System Settings
// lists it under General > Login Items, where the user may turn it off again
// or may first have to allow it.
#include "app/desktop/autostart.h"

#import <Foundation/Foundation.h>
#import <ServiceManagement/ServiceManagement.h>

#include <QString>

#include "app/desktop/console.h"

namespace autostart {

bool isEnabled() {
  @autoreleasepool {
    return [SMAppService mainAppService].status == SMAppServiceStatusEnabled;
  }
}

bool setEnabled(bool enabled) {
  @autoreleasepool {
    SMAppService* service = [SMAppService mainAppService];
    // Unregistering what was never registered is an error to the service,
    // not to the user.
    if (!enabled && service.status == SMAppServiceStatusNotRegistered) return true;
    NSError* error = nil;
    const BOOL done = enabled ? [service registerAndReturnError:&error]
                              : [service unregisterAndReturnError:&error];
    if (!done) {
      const QString why = error != nil ? QString::fromNSString(error.localizedDescription)
                                       : QStringLiteral("no reason given");
      consoleLog(
          enabled ? QStringLiteral("Failed to add Quimble to the login items: %1").arg(why)
                  : QStringLiteral("Failed to remove Quimble from the login items: %1").arg(why));
      return false;
    }
    if (enabled && service.status == SMAppServiceStatusRequiresApproval) {
      // Registered, but macOS waits for the user's consent: take them there.
      consoleLog(QStringLiteral("Quimble starts at login once allowed in System Settings, "
                                "General, Login Items."));
      [SMAppService openSystemSettingsLoginItems];
    }
    return true;
  }
}

}  // namespace autostart
