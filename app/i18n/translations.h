// The app's texts in the user's language: installs the translation of
// Quimble's own texts, and Qt's for its standard dialogs' buttons, for the
// first of the locale's UI languages (LANGUAGE, then LC_MESSAGES on Linux)
// that Quimble has a translation for. Without one every text stays English;
// a text the translation lacks stays English alone.
//
// The value text, the sound names and the console lines are never run
// through a translator.
//
// Call on the GUI thread after the QApplication exists and before any widget
// is made: widgets take their texts when they are built.
#ifndef QUIMBLE_APP_I18N_TRANSLATIONS_H_
#define QUIMBLE_APP_I18N_TRANSLATIONS_H_

#include <QLocale>
#include <QString>

namespace translations {

// Replaces the translators an earlier call installed. Returns the language
// whose translation was installed ("de", "fr", ...), empty for none.
QString install(const QLocale& locale = QLocale::system());

}  // namespace translations

#endif  // QUIMBLE_APP_I18N_TRANSLATIONS_H_
