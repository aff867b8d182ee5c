#include "app/i18n/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace translations {
namespace {

// Owned by the application, so they go with it.
QPointer<QTranslator>& ours() {
  static QPointer<QTranslator> translator;
  return translator;
}
QPointer<QTranslator>& qts() {
  static QPointer<QTranslator> translator;
  return translator;
}

void remove(QPointer<QTranslator>& translator) {
  if (translator.isNull()) return;
  QCoreApplication::removeTranslator(translator);
  delete translator.data();
}

}  // namespace

QString install(const QLocale& locale) {
  remove(ours());
  remove(qts());
  auto* own = new QTranslator(QCoreApplication::instance());
  // Tries each UI language in the user's order, each also without its
  // region ("de_AT", then "de").
  if (!own->load(locale, QStringLiteral("quimble"), QStringLiteral("_"),
                 QStringLiteral(":/i18n"))) {
    delete own;
    return {};
  }
  QCoreApplication::installTranslator(own);
  ours() = own;
  const QString language = own->language();

  // Qt's own texts ("Yes", "Cancel") in the same language, where the
  // system has them (Debian: qt6-translations-l10n). Only then: where
  // Quimble has no translation its dialogs stay English throughout rather
  // than mix two languages.
  auto* qt = new QTranslator(QCoreApplication::instance());
  if (qt->load(QStringLiteral("qtbase_") + language,
               QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(qt);
    qts() = qt;
  } else {
    delete qt;
  }
  return language;
}

}  // namespace translations
