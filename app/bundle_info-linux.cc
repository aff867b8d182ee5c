/*
 * Answers with an empty string whatever the argument.
 */
#include "app/bundle_info.h"

QString bundleInfoString(const QString&) { return {}; }
