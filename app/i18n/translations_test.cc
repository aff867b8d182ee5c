// The app as a user of another language sees it. CTest runs this program
// once per language with LANGUAGE set, as a desktop session sets it, and
// QUIMBLE_EXPECT_LANGUAGE naming the translation that should win (empty:
// none, English throughout). Each run reads the panel's, the icon menu's
// and a dialog's texts through the widgets and their accessible names,
// checks that the sound names and the value text stay as written, and that
// every text of the panel fits its room in the 250-wide panel.
#include "app/i18n/translations.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPair>
#include <QSettings>
#include <QSlider>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "app/panel/content_view.h"
#include "app/panel/plain_button.h"
#include "app/panel/toggle_switch.h"
#include "app/shell/platform.h"
#include "app/state/menu_bar_view_model.h"
#include "app/state/panel_status.h"
#include "app/state/settings.h"
#include "app/state/sound_library.h"
#include "app/testing/app_test_support.h"
#include "app/update/updater_service.h"

namespace {

// A few of each language's words, as a user of it expects to read them.
struct Words {
  const char* language;
  const char* active;
  const char* pause;
  const char* sound;
  const char* sensitivity;
  const char* update;
  const char* quit;
  const char* startAtLogin;
  const char* replaceTitle;
  const char* yes;  // Qt's own button, from Qt's translations
  const char* updateError;
};

const Words AllWords[] = {
    {"", "Active", "Pause sensing", "Sound", "Sensitivity", "Update", "Quit", "Start at Login",
     "Replace Sound", "&Yes", "Update Error!"},
    {"de", "Aktiv", "Erkennung pausieren", "Klang", "Empfindlichkeit", "Aktualisieren", "Beenden",
     "Beim Anmelden starten", "Klang ersetzen", "&Ja", "Aktualisierungsfehler!"},
    {"fr", "Actif", "Suspendre la détection", "Son", "Sensibilité", "Mettre à jour", "Quitter",
     "Lancer à la connexion", "Remplacer le son", "&Oui", "Erreur de mise à jour\u00a0!"},
    {"es", "Activo", "Pausar la detección", "Sonido", "Sensibilidad", "Actualizar", "Salir",
     "Ejecutar al iniciar sesión", "Reemplazar sonido", "&Sí", "¡Error de actualización!"},
};

// The text a label shows where a control names it (QLabel's buddy).
QString labelOf(QWidget& panel, QWidget* control) {
  for (QLabel* label : panel.findChildren<QLabel*>()) {
    if (label->buddy() == control) return label->text();
  }
  return QStringLiteral("<no label>");
}

template <typename T>
T* find(QWidget& panel, const char* name) {
  T* w = panel.findChild<T*>(QString::fromLatin1(name));
  if (w == nullptr) qFatal("no %s in the panel", name);
  return w;
}

// Empty where `text` fits `label` (on the lines a wrapping label has room
// for), else what it needs.
QString overflow(QLabel* label, const QString& text) {
  const QRect room = label->contentsRect();
  const QFontMetrics metrics(label->font());
  const QRect needed =
      label->wordWrap() ? metrics.boundingRect(room.adjusted(0, 0, 0, 1000), Qt::TextWordWrap, text)
                        : QRect(0, 0, metrics.horizontalAdvance(text), metrics.height());
  if (needed.width() <= room.width() && needed.height() <= room.height()) return {};
  return QStringLiteral("\"%1\" needs %2x%3 px, has %4x%5")
      .arg(text)
      .arg(needed.width())
      .arg(needed.height())
      .arg(room.width())
      .arg(room.height());
}

// Row `row` of `list` as its delegate draws it `width` pixels wide.
QImage drawnItem(QAbstractItemView* list, int row, int width) {
  QImage image(width, 40, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  QStyleOptionViewItem option;
  option.initFrom(list);
  option.font = list->font();
  option.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
  option.rect = QRect(0, 0, width, 40);
  list->itemDelegate()->paint(&painter, option, list->model()->index(row, 0));
  return image;
}

// The picker's own items (its actions) in a new panel's open list, each
// with whether the list shows it whole: the item drawn at the list's width
// looks as it does with room to spare (a shortened text has an ellipsis
// where the rest would be).
QList<QPair<QString, bool>> pickerActions(UpdaterService* updater) {
  ContentView panel(updater);
  panel.show();
  auto* picker = find<QComboBox>(panel, "soundPicker");
  picker->showPopup();
  QAbstractItemView* list = picker->view();
  if (!QTest::qWaitForWindowExposed(list->window())) qFatal("the sound list did not open");
  QList<QPair<QString, bool>> actions;
  for (int i = 0; i < picker->count(); ++i) {
    if (!picker->itemData(i).toString().isEmpty() || picker->itemText(i).isEmpty()) continue;
    const int width = list->viewport()->width();
    actions.append({picker->itemText(i), drawnItem(list, i, width) ==
                                             drawnItem(list, i, 4 * width).copy(0, 0, width, 40)});
  }
  picker->hidePopup();
  return actions;
}

}  // namespace

class TranslationsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void panelAndIconMenuSpeakTheLanguage();
  void soundNamesAndTheValueStayAsWritten();
  void dialogsSpeakTheLanguage();
  void everyTextFitsItsRoom();
  void pickerActionsShowWhole();

 private:
  QTemporaryDir dir_;
  std::unique_ptr<testing_support::UseFakeDaemon> fakeDaemon_;
  std::unique_ptr<UpdaterService> updater_;
  const Words* words_ = nullptr;
};

void TranslationsTest::initTestCase() {
  QVERIFY(dir_.isValid());
  testing_support::useTestIdentity(dir_.filePath("settings"));
  QSettings().clear();
  const QString expected = qEnvironmentVariable("QUIMBLE_EXPECT_LANGUAGE");
  // As the app does at start, from the system's locale.
  QCOMPARE(translations::install(), expected);
  for (const Words& w : AllWords) {
    if (expected == QLatin1String(w.language)) words_ = &w;
  }
  QVERIFY2(words_ != nullptr, qPrintable("no words for " + expected));
  fakeDaemon_ = std::make_unique<testing_support::UseFakeDaemon>();
  updater_ = std::make_unique<UpdaterService>();
  MenuBarViewModel::shared();
  QVERIFY(testing_support::waitUntil([] { return MenuBarViewModel::shared().daemonRunning(); }));
}

void TranslationsTest::init() { QSettings().clear(); }

void TranslationsTest::panelAndIconMenuSpeakTheLanguage() {
  ContentView panel(updater_.get());
  panel.show();
  QCOMPARE(find<QLabel>(panel, "statusText")->text(), QString::fromUtf8(words_->active));

  struct Row {
    const char* control;
    const char* words;
  };
  for (const Row& row : {Row{"pauseSwitch", words_->pause}, Row{"soundPicker", words_->sound},
                         Row{"sensitivitySlider", words_->sensitivity}}) {
    auto* control = find<QWidget>(panel, row.control);
    QCOMPARE(labelOf(panel, control), QString::fromUtf8(row.words));
    QCOMPARE(control->accessibleName(), QString::fromUtf8(row.words));
  }
  QCOMPARE(find<PlainButton>(panel, "updateButton")->text(), QString::fromUtf8(words_->update));
  QCOMPARE(find<PlainButton>(panel, "quitButton")->text(), QString::fromUtf8(words_->quit));

  // The icon's menu, where the platform has one.
  if (std::unique_ptr<QMenu> menu = platform::createIconMenu()) {
    auto* login = menu->findChild<QAction*>(QStringLiteral("startAtLogin"));
    auto* quit = menu->findChild<QAction*>(QStringLiteral("quit"));
    QVERIFY(login != nullptr && quit != nullptr);
    QCOMPARE(login->text(), QString::fromUtf8(words_->startAtLogin));
    QCOMPARE(quit->text(), QString::fromUtf8(words_->quit));
  }
  // Where the panel holds it instead (macOS).
  panel.addStartAtLogin([] { return false; }, [](bool) { return true; });
  auto* loginSwitch = find<ToggleSwitch>(panel, "startAtLogin");
  QCOMPARE(labelOf(panel, loginSwitch), QString::fromUtf8(words_->startAtLogin));
}

void TranslationsTest::soundNamesAndTheValueStayAsWritten() {
  // A user's own sound with a name that a translation has a word for.
  testing_support::writeFile(SoundLibrary::folder() + "/Sound.wav", "RIFF");
  SoundLibrary::shared().refresh();
  settings::setSensitivity(1.5);
  ContentView panel(updater_.get());
  panel.show();
  auto* picker = find<QComboBox>(panel, "soundPicker");
  QStringList names;
  for (int i = 0; i < picker->count(); ++i) {
    if (!picker->itemData(i).toString().isEmpty()) names << picker->itemText(i);
  }
  QCOMPARE(names, ContentView::availableSounds() + QStringList{QStringLiteral("Sound")});
  QCOMPARE(picker->currentText(), QStringLiteral("default"));
  // One digit after a point, never the language's decimal comma.
  QCOMPARE(find<QLabel>(panel, "sensitivityText")->text(), QStringLiteral("1.5"));
  QFile::remove(SoundLibrary::folder() + "/Sound.wav");
  SoundLibrary::shared().refresh();
}

void TranslationsTest::dialogsSpeakTheLanguage() {
  // The question before a sound is replaced: our words and Qt's buttons.
  testing_support::writeFile(SoundLibrary::folder() + "/thud.wav", "RIFF");
  SoundLibrary::shared().refresh();
  QTemporaryDir elsewhere;
  const QString again = elsewhere.filePath("thud.wav");
  testing_support::writeFile(again, "RIFF");
  ContentView panel(updater_.get());
  panel.show();
  QString title, text, yes;
  QTimer::singleShot(0, this, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    title = box->windowTitle();
    text = box->text();
    if (QAbstractButton* button = box->button(QMessageBox::Yes)) yes = button->text();
    box->done(QMessageBox::No);
  });
  panel.addSound(SoundLibrary::nativePath(again));
  QCOMPARE(title, QString::fromUtf8(words_->replaceTitle));
  QVERIFY2(text.contains(QStringLiteral("thud")), qPrintable(text));
  QCOMPARE(yes, QString::fromUtf8(words_->yes));
  QFile::remove(SoundLibrary::folder() + "/thud.wav");
  SoundLibrary::shared().refresh();

  // What a failed update check says: a feed on loopback where nothing
  // listens.
  QSettings().setValue("SUFeedURL", "http://127.0.0.1:1/appcast.xml");
  UpdaterController controller;
  QString result;
  controller.setPresenterForTesting([&](const UpdateCheckResult& r) { result = r.title; });
  controller.checkForUpdates();
  QVERIFY(testing_support::waitUntil([&] { return !result.isEmpty(); }));
  QCOMPARE(result, QString::fromUtf8(words_->updateError));
}

void TranslationsTest::everyTextFitsItsRoom() {
  ContentView panel(updater_.get());
  panel.addStartAtLogin([] { return false; }, [](bool) { return true; });
  panel.show();
  QVERIFY(QTest::qWaitForWindowExposed(&panel));
  QCOMPARE(panel.width(), ContentView::Width);

  QStringList tooLong;
  for (QLabel* label : panel.findChildren<QLabel*>()) {
    if (label->text().isEmpty() || !label->isVisibleTo(&panel)) continue;
    tooLong << overflow(label, label->text());
  }
  // Every status the row can show, in the room it keeps for them.
  auto* status = find<QLabel>(panel, "statusText");
  for (int bits = 0; bits < 32; ++bits) {
    const panel_status::Facts facts{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0,
                                    (bits & 8) != 0, (bits & 16) != 0};
    tooLong << overflow(status, panel_status::describe(facts).text);
  }
  tooLong.removeAll(QString());
  tooLong.removeDuplicates();
  QVERIFY2(tooLong.isEmpty(), qPrintable(tooLong.join(QStringLiteral("; "))));

  // A row whose texts need more than the panel's width pushes its control
  // past the edge even where each label has its own width.
  QStringList squeezed;
  for (QLayout* layout : panel.findChildren<QLayout*>()) {
    QWidget* owner = layout->parentWidget();
    if (layout->geometry().isEmpty() || owner == nullptr || !owner->isVisibleTo(&panel)) continue;
    if (layout->minimumSize().width() <= layout->geometry().width()) continue;
    QString row = QStringLiteral("a section");
    for (int i = 0; i < layout->count(); ++i) {
      if (auto* label = qobject_cast<QLabel*>(layout->itemAt(i)->widget())) {
        row = QStringLiteral("the row of \"%1\"").arg(label->text());
        break;
      }
    }
    squeezed << QStringLiteral("%1 needs %2 px, has %3")
                    .arg(row)
                    .arg(layout->minimumSize().width())
                    .arg(layout->geometry().width());
  }
  QVERIFY2(squeezed.isEmpty(), qPrintable(squeezed.join(QStringLiteral("; "))));
  for (PlainButton* button : panel.findChildren<PlainButton*>()) {
    QVERIFY2(button->sizeHint().width() <= button->width(), qPrintable(button->text()));
  }
}

void TranslationsTest::pickerActionsShowWhole() {
  for (const auto& [text, whole] : pickerActions(updater_.get())) {
    QVERIFY2(whole, qPrintable(QStringLiteral("\"%1\" is shortened in the open list").arg(text)));
  }
}

QTEST_MAIN(TranslationsTest)
#include "translations_test.moc"
