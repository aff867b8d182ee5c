// The panel's sound picker: choosing, the wheel and keys, Escape, the user's
// sounds folder, adding a sound, and a sound that cannot be played.
#include "app/panel/content_view_test.h"

using namespace content_view_test;
using testing_support::readLines;
using testing_support::waitUntil;

// Each row gives the sound stored beforehand and the one to pick. A null `stored` means the key is
// left unwritten, which is not the same as storing an empty string.
void ContentViewTest::pickingASoundStoresAndSends_data() {
  QTest::addColumn<QString>("stored");
  QTest::addColumn<QString>("pick");
  QTest::newRow("fart over an empty key") << QString() << "fart";
  // The row starts from "fart" because a combo box signals no change when set to the index it
  // already has, so picking "default" from "default" would exercise nothing.
  QTest::newRow("back to default, sent as the name") << "fart"
                                                     << "default";
  QTest::newRow("the longest name") << "anime-ahhh"
                                    << "what_da_dog_doing";
}

// Sensitivity 0.7 and paused are stored first because they differ from the defaults (0.5, not
// paused). The config compared at the end then shows that a pick sends the stored values along
// with the new sound.
void ContentViewTest::pickingASoundStoresAndSends() {
  QFETCH(QString, stored);
  QFETCH(QString, pick);
  if (!stored.isNull()) settings::setSelectedSound(stored);
  settings::setSensitivity(0.7);
  settings::setIsPaused(true);
  ContentView view(updater_.get());
  view.show();
  // Takes and drops the configs sent while the panel opened, so the comparison below sees just
  // what the pick caused. The other tests call it for the same reason.
  newConfigs();

  auto* picker = find<QComboBox>(view, "soundPicker");
  QStringList items;
  for (int i = 0; i < picker->count(); ++i) items << picker->itemText(i);
  // The empty text is the gap row between the sounds and the two actions. With no user sounds in
  // the folder, it follows the built-in ones directly.
  QCOMPARE(items, (QStringList{"default", "anime-ahhh", "fart", "what_da_dog_doing", "",
                               "Add Sound…", "Open Sounds Folder"}));

  picker->setCurrentIndex(picker->findText(pick));
  // Reads the raw key, so "default" must have been written as a name and not merely be what an
  // empty key falls back to.
  QCOMPARE(QSettings().value(settings::SelectedSound).toString(), pick);
  QCOMPARE(newConfigs(), (QList<Config>{{0.7, pick, true}}));
}

void ContentViewTest::wheelChangesTheSoundOnlyWithFocus() {
  ContentView view(updater_.get());
  view.show();
  newConfigs();
  auto* picker = find<QComboBox>(view, "soundPicker");
  auto wheel = [&] {
    const QPointF at(picker->width() / 2.0, picker->height() / 2.0);
    // An angle delta of -120 is one wheel notch towards the user, which is one row down. sendEvent
    // delivers it straight to the picker before returning, so the checks need no wait.
    QWheelEvent event(at, picker->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(picker, &event);
  };
  picker->clearFocus();
  wheel();
  QCOMPARE(picker->currentText(), QStringLiteral("default"));
  // Checks that the key is absent, since the text alone would still read "default" if the wheel
  // had written that value.
  QVERIFY(!QSettings().contains(settings::SelectedSound));
  QCOMPARE(newConfigs(), QList<Config>{});

  // A widget gets keyboard focus only in an active window, so the panel has to be active before
  // setFocus can count.
  view.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&view));
  picker->setFocus(Qt::TabFocusReason);
  QVERIFY(picker->hasFocus());
  wheel();
  QCOMPARE(picker->currentText(), QStringLiteral("anime-ahhh"));
  QCOMPARE(newConfigs(), (QList<Config>{{0.5, "anime-ahhh", false}}));
}

// Scrolling or pressing keys on the closed picker moves between sounds
// only: landing on an action would open a file dialog or a file manager
// the user never asked for.
void ContentViewTest::wheelAndKeysStayAmongTheSounds() {
  ContentView view(updater_.get());
  int chooserCalls = 0;
  // Returning an empty path acts as a cancelled dialog. If a step did reach "Add Sound…", the
  // count would show it and no modal dialog would hold up the test.
  view.setFileChooserForTesting([&] {
    ++chooserCalls;
    return QString();
  });
  view.show();
  view.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&view));
  newConfigs();
  auto* picker = find<QComboBox>(view, "soundPicker");
  picker->setFocus(Qt::TabFocusReason);
  QVERIFY(picker->hasFocus());
  auto wheel = [&](int dy) {
    const QPointF at(picker->width() / 2.0, picker->height() / 2.0);
    QWheelEvent event(at, picker->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(picker, &event);
  };
  auto type = [&](Qt::Key key) {
    // Letters typed apart are separate searches, not one word.
    QTest::qWait(QApplication::keyboardInputInterval() + 100);
    QTest::keyClick(picker, key);
  };
  // `what` names the step in a failure message, and `lands` is the sound expected both in the
  // picker and in the store after `act`.
  struct Step {
    const char* what;
    std::function<void()> act;
    const char* lands;
  };
  // The steps run in order on one picker, each starting where the one before ended, so moving or
  // removing one changes what the next proves. "End" reaches the last sound, and the four forward
  // moves after it must stay there although more rows follow. Both letters also begin an action's
  // text: "a" fits "Add Sound…" and "o" fits "Open Sounds Folder".
  const Step steps[] = {
      {"End", [&] { QTest::keyClick(picker, Qt::Key_End); }, "what_da_dog_doing"},
      {"Down past the last", [&] { QTest::keyClick(picker, Qt::Key_Down); }, "what_da_dog_doing"},
      {"PageDown", [&] { QTest::keyClick(picker, Qt::Key_PageDown); }, "what_da_dog_doing"},
      {"Right", [&] { QTest::keyClick(picker, Qt::Key_Right); }, "what_da_dog_doing"},
      {"wheel down", [&] { wheel(-120); }, "what_da_dog_doing"},
      {"typing a", [&] { type(Qt::Key_A); }, "anime-ahhh"},
      {"typing o", [&] { type(Qt::Key_O); }, "anime-ahhh"},
      {"Up", [&] { QTest::keyClick(picker, Qt::Key_Up); }, "default"},
      {"wheel up past the first", [&] { wheel(120); }, "default"},
      {"Down", [&] { QTest::keyClick(picker, Qt::Key_Down); }, "anime-ahhh"},
      {"Home", [&] { QTest::keyClick(picker, Qt::Key_Home); }, "default"},
  };
  for (const Step& step : steps) {
    step.act();
    QVERIFY2(picker->currentText() == QString::fromLatin1(step.lands), step.what);
    QVERIFY2(settings::selectedSound() == QString::fromLatin1(step.lands), step.what);
  }
  // The text checks alone would miss an action that ran, because the picker shows a sound again
  // afterwards.
  QCOMPARE(chooserCalls, 0);
  QVERIFY(openedUrls_.isEmpty());
}

void ContentViewTest::escapeClosesOneLevelAtATime() {
  ContentView view(updater_.get());
  // As a popup, the panel has the open list as a second popup above it, which is the case where
  // one Escape could close both. The flags are set before show() because changing them hides a
  // visible widget.
  view.setWindowFlags(Qt::Popup);
  view.show();
  auto* picker = find<QComboBox>(view, "soundPicker");
  picker->showPopup();
  QWidget* list = picker->view()->window();
  QVERIFY(waitUntil([&] { return list->isVisible(); }));

  // Through the window system, as a real key press comes.
  QTest::keyClick(list->windowHandle(), Qt::Key_Escape);
  QVERIFY(waitUntil([&] { return !list->isVisible(); }));
  // Gives an Escape still on its way to the panel time to arrive. Without this, the next check
  // could pass before the panel had a chance to close.
  testing_support::spinEventLoop(50);
  QVERIFY(view.isVisible());
  QTest::keyClick(&view, Qt::Key_Escape);
  QVERIFY(!view.isVisible());
  QCOMPARE(picker->currentText(), QStringLiteral("default"));
}

void ContentViewTest::openListShowsEveryEntryWhole() {
  putSound("my_neighbours_dog_at_three_in_the_morning.wav");
  // Longer than any screen: the list stops at the screen's edge.
  putSound(QString(200, QLatin1Char('w')) + QStringLiteral(".wav"));
  // Reads the new files in now, so the picker already lists them when the panel is built.
  SoundLibrary::shared().refresh();
  ContentView view(updater_.get());
  view.setWindowFlags(Qt::Popup);
  view.show();
  auto* picker = find<QComboBox>(view, "soundPicker");
  picker->showPopup();
  QAbstractItemView* items = picker->view();
  QWidget* list = items->window();
  QVERIFY(waitUntil([&] { return list->isVisible(); }));
  testing_support::spinEventLoop(50);

  // The closed picker keeps its width; the open list is as wide as its
  // widest entry, and no wider than the screen.
  QCOMPARE(picker->width(), 140);
  const QRect screen = list->screen()->availableGeometry();
  QVERIFY2(list->width() <= screen.width(), qPrintable(QString::number(list->width())));
  // What an item view leaves beside an entry's text.
  const int margins = 2 * (items->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
  QStringList cut;
  for (int row = 0; row < picker->count(); ++row) {
    const QModelIndex index = picker->model()->index(row, 0);
    const QString text = index.data().toString();
    // Skips the gap row, which has no text, and the 200-letter name, which may be cut at the
    // screen's edge. The 41-letter dog name is still measured.
    if (text.isEmpty() || text.size() > 100) continue;
    // Measures the viewport and not the window, as a frame or scroll bar takes width away from the
    // entries.
    if (items->viewport()->width() < items->fontMetrics().horizontalAdvance(text) + margins) {
      cut << text;
    }
  }
  QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(", "))));
  picker->hidePopup();
}

void ContentViewTest::pickerFollowsTheSoundsFolder() {
  putSound("boom.flac");
  // Shares its name with a built-in sound, so the list must show both, this one as "fart (mine)".
  putSound("fart.mp3");
  SoundLibrary::shared().refresh();
  ContentView view(updater_.get());
  view.show();
  newConfigs();
  auto* picker = find<QComboBox>(view, "soundPicker");
  QCOMPARE(pickerItems(picker),
           (QStringList{"default", "anime-ahhh", "fart", "what_da_dog_doing", "boom", "fart (mine)",
                        "", "Add Sound…", "Open Sounds Folder"}));
  picker->setCurrentIndex(picker->findText("boom"));
  QCOMPARE(newConfigs(), (QList<Config>{{0.5, "boom", false}}));

  // Added and removed while the app runs: the list follows; the chosen
  // sound's file going away sends "default", its return sends it again.
  putSound("pack/a.wav");
  // No refresh() is called from here on, so the change has to come through the folder being
  // watched, which takes a while. The folder "pack" appears as one entry under its own name.
  QVERIFY(waitUntil([&] { return picker->findText("pack") >= 0; }));
  QFile::remove(SoundLibrary::folder() + "/boom.flac");
  QVERIFY(waitUntil([&] { return picker->findText("boom") < 0; }));
  QCOMPARE(picker->currentText(), QStringLiteral("default"));
  // Covers everything sent since "boom" was picked, so it also shows that the arrival of "pack"
  // sent nothing.
  QCOMPARE(newConfigs(), (QList<Config>{{0.5, "default", false}}));
  putSound("boom.flac");
  // Nothing picks "boom" again here. It returns because the stored choice was kept while "default"
  // was shown and sent.
  QVERIFY(waitUntil([&] { return picker->currentText() == QStringLiteral("boom"); }));
  QCOMPARE(newConfigs(), (QList<Config>{{0.5, "boom", false}}));
}

void ContentViewTest::addSoundCopiesAsksBeforeReplacingAndSelects() {
  QTemporaryDir elsewhere;
  const QString chosen = elsewhere.filePath("thud.ogg");
  testing_support::writeFile(chosen, "first");
  ContentView view(updater_.get());
  // The chooser captures `path` by reference, as the question does `answer`, so changing either
  // variable later changes what the next "Add Sound…" meets.
  QString path = chosen;
  view.setFileChooserForTesting([&] { return path; });
  QStringList asked;
  bool answer = false;
  view.setReplaceQuestionForTesting([&](const QString& name) {
    asked << name;
    return answer;
  });
  view.show();
  newConfigs();
  auto* picker = find<QComboBox>(view, "soundPicker");
  auto chooseAdd = [&] { picker->setCurrentIndex(picker->findText("Add Sound…")); };

  chooseAdd();
  // The copy runs on a worker; the sound is selected once it is in.
  QTRY_COMPARE(settings::selectedSound(), QStringLiteral("thud"));
  QVERIFY(QFile::exists(SoundLibrary::folder() + "/thud.ogg"));
  QCOMPARE(picker->currentText(), QStringLiteral("thud"));
  QCOMPARE(newConfigs(), (QList<Config>{{0.5, "thud", false}}));
  QVERIFY(asked.isEmpty());

  // The same name again: asked, and "no" leaves the file as it was.
  testing_support::writeFile(chosen, "second");
  // Written to the store behind the panel's back, so the panel is hidden and shown again to make
  // the controls read it. Starting from "fart" also makes the later switch back to "thud" visible.
  settings::setSelectedSound("fart");
  view.hide();
  view.show();
  newConfigs();
  chooseAdd();
  // No wait is needed, because the question is asked before chooseAdd() returns. Only the copy
  // runs on the worker.
  QCOMPARE(asked, QStringList{"thud"});
  QCOMPARE(readLines(SoundLibrary::folder() + "/thud.ogg"), QStringList{"first"});
  QCOMPARE(picker->currentText(), QStringLiteral("fart"));  // the action is not a sound
  QCOMPARE(newConfigs(), QList<Config>{});
  answer = true;
  chooseAdd();
  QTRY_COMPARE(settings::selectedSound(), QStringLiteral("thud"));
  QCOMPARE(readLines(SoundLibrary::folder() + "/thud.ogg"), QStringList{"second"});
  QCOMPARE(newConfigs(), (QList<Config>{{0.5, "thud", false}}));

  // Cancelling the dialog adds nothing; a file dropped on the panel is
  // added like one chosen.
  path.clear();
  chooseAdd();
  QCOMPARE(newConfigs(), QList<Config>{});
  const QString dropped = elsewhere.filePath("clap.wav");
  testing_support::writeFile(dropped, "x");
  QMimeData mime;
  // A mixed drop: the text file beside the sound must not make the panel refuse it, and the single
  // config below shows that it adds nothing.
  mime.setUrls({QUrl::fromLocalFile(dropped), QUrl::fromLocalFile(elsewhere.filePath("a.txt"))});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&view, &enter);
  QVERIFY(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&view, &drop);
  QTRY_COMPARE(picker->currentText(), QStringLiteral("clap"));
  QCOMPARE(newConfigs(), (QList<Config>{{0.5, "clap", false}}));
}

void ContentViewTest::openSoundsFolderOpensIt() {
  // Routes "file" URLs to this object's openFolderUrl slot, so the test records the request and no
  // file manager opens.
  QDesktopServices::setUrlHandler("file", this, "openFolderUrl");
  settings::setSelectedSound("fart");
  ContentView view(updater_.get());
  view.show();
  newConfigs();
  auto* picker = find<QComboBox>(view, "soundPicker");
  picker->setCurrentIndex(picker->findText("Open Sounds Folder"));
  // The handler is global to the application. It is removed before the comparisons because a
  // failing QCOMPARE returns at once and would leave it installed for later tests.
  QDesktopServices::unsetUrlHandler("file");
  QCOMPARE(openedUrls_, QList<QUrl>{QUrl::fromLocalFile(SoundLibrary::folder())});
  QCOMPARE(picker->currentText(), QStringLiteral("fart"));
  QCOMPARE(newConfigs(), QList<Config>{});
}

void ContentViewTest::aSoundTheDaemonCannotUseIsNamedUntilTheNextChoice() {
  ContentView view(updater_.get());
  view.show();
  newConfigs();
  auto* note = find<QLabel>(view, "soundNote");
  QVERIFY(!note->isVisible());
  // Hands the daemon's error event directly to the shared view model. The last field is the
  // sound's name, which the note must repeat even though "boom" is not the selected sound.
  MenuBarViewModel::shared().handleEvent({"error", "sound_load_failed", "boom"});
  QVERIFY(note->isVisible());
  QVERIFY2(note->toolTip().contains("“boom”"), qPrintable(note->toolTip()));
  auto* picker = find<QComboBox>(view, "soundPicker");
  picker->setCurrentIndex(picker->findText("fart"));
  QVERIFY(!note->isVisible());
}

void ContentViewTest::aStoredSoundThatIsGoneFallsBackToDefault() {
  settings::setSelectedSound("vanished");
  ContentView view(updater_.get());
  view.show();
  auto* picker = find<QComboBox>(view, "soundPicker");
  QCOMPARE(picker->currentText(), QStringLiteral("default"));
  QVERIFY2(picker->toolTip().contains("“vanished”"), qPrintable(picker->toolTip()));
  // Nothing was dropped beforehand, so this is what opening the panel sent: a single config,
  // already with the fallback name and never "vanished".
  QCOMPARE(newConfigs(), (QList<Config>{{0.5, "default", false}}));
  // The choice itself stays stored, for the file's return.
  QCOMPARE(settings::selectedSound(), QStringLiteral("vanished"));
}
