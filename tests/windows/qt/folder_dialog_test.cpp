// The folder dialog as source dialog (frmSelect) and destination dialog (frmSaveAs): its
// answers, the folder tree and drive list it relies on, its layout in twips, its centring, and
// the folder operations of the window services that show it.
#include "windows/qt/folder_dialog.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "fake_process_services.h"
#include "fakes/memory_file_services.h"
#include "qt_test_support.h"
#include "windows/qt/qt_window_services.h"

using tumbo::testing::FakeProcessServices;
using tumbo::testing::MemoryFileServices;

namespace tumbo {
namespace {

// Picks the layout table a dialog is built from through LayoutOf: kSource gives the frmSelect
// table, kDestination the frmSaveAs table, and the data rows name them after those forms.
enum class Form { kSource, kDestination };
// How enterReturnsOpenFolder moves the highlight before Return is pressed. kClickAncestor clicks
// drive A's root, an ancestor of the open home folder, so the highlight can lie above the open
// folder as well as below it.
enum class Highlight { kNone, kArrowKey, kClick, kClickAncestor };
// The three ways cancelAnswersNothing dismisses the dialog; of these, only kCloseCommand is
// expected to make ClosedByCloseCommand() true.
enum class Way { kEscape, kCancelButton, kCloseCommand };

}  // namespace
}  // namespace tumbo

// These registrations let QTest::addColumn and QFETCH carry the enums in data rows. The macro has
// to stand at global scope, which is why the anonymous namespace and tumbo are closed around it.
Q_DECLARE_METATYPE(tumbo::Form)
Q_DECLARE_METATYPE(tumbo::Highlight)
Q_DECLARE_METATYPE(tumbo::Way)

namespace tumbo {

// QTEST_MAIN runs every private slot of this class. init and cleanup wrap each test slot, and a
// slot ending in _data supplies the rows for the slot of the same name without that suffix.
class FolderDialogTest : public QObject {
  Q_OBJECT

 private:
  // Two "drives" in a temporary folder:
  //   driveA/home/{Alpha, Beta/Inner, .hidden}   the user's home
  //   driveA/docs                                the documents folder (empty unless a test fills
  //   it) driveB/Data
  std::unique_ptr<QTemporaryDir> temp_;
  // Absolute paths to the two drives, the home folder and the documents folder, built under the
  // canonical temporary path so that they match, as strings, the folders the tree reports.
  QString drive_a_, drive_b_, home_, docs_;
  // In-memory files handed to QtWindowServices. The documents folder's contents are set here, not
  // on disk, and the destination dialog's load folder depends on them.
  MemoryFileServices files_;
  // Tells the window services where home and documents lie; init replaces it before each test so
  // that values never carry over.
  FakeProcessServices process_;
  // The working folder at the start of each test. Several tests change it with QDir::setCurrent,
  // so cleanup restores it.
  QString start_folder_;

  // Both drives under their display names; MakeDialog and Options share this catalog, so dialogs
  // built directly and dialogs shown by the services see the same drives.
  DriveCatalog Catalog() const {
    return DriveCatalog({Drive{"Drive A", drive_a_}, Drive{"Drive B", drive_b_}});
  }

  // Maps a form to the layout constant that also fixes the object name, title, prompt and control
  // places checked in layoutFromTwips.
  static const FolderDialogLayout& LayoutOf(Form form) {
    return form == Form::kSource ? kSourceFolderDialog : kDestinationFolderDialog;
  }

  // A dialog loaded at home.
  std::unique_ptr<FolderDialog> MakeDialog(Form form, double dpi = 96.0,
                                           QRect screen = QRect(0, 0, 1024, 768)) {
    // Uses the same dpi across and down; every dialog made here starts with home_ open.
    return std::make_unique<FolderDialog>(LayoutOf(form), ScreenMetrics{screen, dpi, dpi},
                                          Catalog(), home_);
  }

  // Runs Choose() and answers it with `answer` once the dialog shows and is active. A dialog
  // that the answer left open (a failed check returns early) is closed, so no test hangs.
  static std::optional<QString> ChooseWith(FolderDialog& dialog,
                                           std::function<void(FolderDialog&)> answer) {
    // The answer is queued before Choose() because Choose() blocks in the modal loop until the
    // dialog closes. Keys are sent only once the dialog is active, so they land on it; if
    // activation times out, the answer is skipped and the reject still ends the loop.
    testing::WhenModalShows([&dialog, answer = std::move(answer)](QWidget*) {
      QApplication::setActiveWindow(&dialog);
      if (QTest::qWaitForWindowActive(&dialog)) answer(dialog);
      if (dialog.isVisible()) dialog.reject();
    });
    // Gives no value when the dialog was rejected and the confirmed folder otherwise, as the
    // cancel and confirm tests compare.
    return dialog.Choose();
  }

  // Options for QtWindowServices: default screen metrics, and the same two-drive catalog whatever
  // path the services ask about.
  QtWindowOptions Options() {
    QtWindowOptions options;
    options.screen = [] { return ScreenMetrics{}; };
    options.drives = [this](const QString&) { return Catalog(); };
    return options;
  }

 private slots:
  // Builds a fresh tree on disk before each test slot, so that folders made by one test, such as
  // long names or file.txt, never reach the next.
  void init() {
    start_folder_ = QDir::currentPath();
    temp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(temp_->isValid());
    // The temporary path can go through a symbolic link; its canonical form is what the tree
    // reports, so all expected paths start from it.
    const QString base = QDir(temp_->path()).canonicalPath();
    drive_a_ = testing::MakeFolder(base, "driveA");
    drive_b_ = testing::MakeFolder(base, "driveB");
    home_ = testing::MakeFolder(drive_a_, "home");
    docs_ = testing::MakeFolder(drive_a_, "docs");
    testing::MakeFolder(home_, "Alpha");
    testing::MakeFolder(home_, "Beta/Inner");
    // A hidden folder that the tree must leave out: sourceDialogOpensAtHome expects only Alpha and
    // Beta below home.
    testing::MakeFolder(home_, ".hidden");
    testing::MakeFolder(drive_b_, "Data");
    // Cleared first, so that nothing a previous test set on the fake survives before home and
    // documents are filled in.
    process_ = FakeProcessServices();
    process_.home = home_.toStdString();
    process_.documents = docs_.toStdString();
    // Without this, the documents folder counts as missing for the file services until a test adds
    // content to it, as in the "missing" row of destinationDialogLoadFolder.
    files_.Remove(docs_.toStdString());
  }

  // Posted events are processed before the check, so that windows closed during the test have
  // gone; any window still visible fails the test, and only then is the temporary tree deleted.
  void cleanup() {
    QDir::setCurrent(start_folder_);
    QCoreApplication::processEvents();
    QCOMPARE(testing::VisibleTopLevelWindows(), QStringList());
    temp_.reset();
  }

  // ---- Load-time folders

  void sourceDialogOpensAtHome_data() {
    // The process's working folder: either a path relative to the temporary folder, or "/" to
    // stand for a file system that holds neither drive.
    QTest::addColumn<QString>("current");
    QTest::newRow("process on drive A") << "driveA";
    QTest::newRow("process on drive B") << "driveB/Data";
    QTest::newRow("process on another file system") << "/";
  }
  // Whatever the working folder, the source dialog opens at home on drive A.
  void sourceDialogOpensAtHome() {
    QFETCH(QString, current);
    // "/" is used as it stands; the other rows are joined to the temporary path.
    QDir::setCurrent(current == "/" ? current : QDir(temp_->path()).filePath(current));
    int argc = 0;
    QtWindowServices services(argc, nullptr, files_, process_, "", Options());
    QString folder, drive, root, highlighted;
    QStringList below_root, below_home;
    // Reads the tree and the drive list while the modal dialog is up, then presses Escape, so that
    // ChooseSourceFolder returns empty text.
    testing::WhenModalShows([&](QWidget* window) {
      auto* dialog = qobject_cast<FolderDialog*>(window);
      if (dialog != nullptr) {
        FolderTree* tree = dialog->folder_tree();
        folder = tree->Folder();
        drive = dialog->drive_list()->Drive();
        highlighted = tree->HighlightedFolder();
        QTreeWidgetItem* top = tree->topLevelItem(0);
        root = top->text(0);
        for (int i = 0; i < top->childCount(); ++i) below_root << top->child(i)->text(0);
        // Home is the root's only child, because only the path down to home is listed, not its
        // siblings such as docs; the null test below covers a root with no children.
        QTreeWidgetItem* home = top->child(0);
        for (int i = 0; home != nullptr && i < home->childCount(); ++i)
          below_home << home->child(i)->text(0);
      }
      QTest::keyClick(window, Qt::Key_Escape);
    });
    // Escape answers nothing, so the result is empty text.
    QCOMPARE(services.ChooseSourceFolder(), std::string());
    QCOMPARE(folder, home_);
    QCOMPARE(drive, drive_a_);
    // The path from the drive's root down to home, then home's subfolders without hidden ones.
    QCOMPARE(root, drive_a_);
    QCOMPARE(below_root, QStringList{"home"});
    QCOMPARE(below_home, (QStringList{"Alpha", "Beta"}));
    QCOMPARE(highlighted, home_);
  }

  // The destination dialog is preset to the run's folder at once; its own load folder shows when
  // the user goes back to the drive it lies on.
  void destinationDialogLoadFolder_data() {
    // What the documents folder holds in the memory file services; a trailing '/' means a
    // subfolder, and empty text means the folder is missing.
    QTest::addColumn<QString>("documents_content");
    QTest::addColumn<bool>("opens_at_documents");
    QTest::newRow("a normal file") << "letter.txt" << true;
    QTest::newRow("a file without extension") << "README" << true;
    // The documents folder is used as the load folder only when it holds a visible file; a lone
    // subfolder, a lone hidden file or no folder at all sends it to home instead.
    QTest::newRow("only a subfolder") << "sub/" << false;
    QTest::newRow("only a hidden file") << ".hidden" << false;
    QTest::newRow("missing") << "" << false;
  }
  void destinationDialogLoadFolder() {
    QFETCH(QString, documents_content);
    QFETCH(bool, opens_at_documents);
    const std::string docs = docs_.toStdString();
    // chopped(1) drops the '/', so "sub/" becomes the folder docs/sub.
    if (documents_content.endsWith('/')) {
      files_.AddFolder(docs + "/" + documents_content.chopped(1).toStdString());
    } else if (!documents_content.isEmpty()) {
      files_.AddFile(docs + "/" + documents_content.toStdString(), "x");
    }
    int argc = 0;
    QtWindowServices services(argc, nullptr, files_, process_, "", Options());
    QString preset, on_drive_a;
    testing::WhenModalShows([&](QWidget* window) {
      auto* dialog = qobject_cast<FolderDialog*>(window);
      if (dialog != nullptr) {
        preset = dialog->folder_tree()->Folder();
        // The preset lies on drive B, so switching to drive A shows the folder that drive opens
        // at, which is the dialog's load folder.
        dialog->drive_list()->setCurrentIndex(dialog->drive_list()->findText("Drive A"));
        on_drive_a = dialog->folder_tree()->Folder();
      }
      QTest::keyClick(window, Qt::Key_Escape);
    });
    // The preset is drive B's Data folder, and Escape makes the answer empty.
    QCOMPARE(services.ChooseDestFolder((drive_b_ + "/Data").toStdString()), std::string());
    QCOMPARE(preset, drive_b_ + "/Data");
    QCOMPARE(on_drive_a, opens_at_documents ? docs_ : home_);
  }

  // ---- OK, Cancel and the close command

  void enterReturnsOpenFolder_data() {
    // Each of the four highlight cases runs for both forms, which gives eight rows.
    QTest::addColumn<Form>("form");
    QTest::addColumn<Highlight>("highlight");
    for (const auto& [form_name, form] :
         {std::pair{"frmSelect", Form::kSource}, std::pair{"frmSaveAs", Form::kDestination}}) {
      QTest::addRow("%s, nothing highlighted", form_name) << form << Highlight::kNone;
      QTest::addRow("%s, arrow key", form_name) << form << Highlight::kArrowKey;
      QTest::addRow("%s, click on a subfolder", form_name) << form << Highlight::kClick;
      QTest::addRow("%s, click on the root", form_name) << form << Highlight::kClickAncestor;
    }
  }
  void enterReturnsOpenFolder() {
    QFETCH(Form, form);
    QFETCH(Highlight, highlight);
    auto dialog = MakeDialog(form);
    FolderTree* tree = dialog->folder_tree();
    QWidget* focus_at_show = nullptr;
    QString highlighted, open_before_enter;
    // Beta, below home, for a plain click, and drive A's root otherwise; the target is used only
    // by the two click cases.
    const QString target = highlight == Highlight::kClick ? home_ + "/Beta" : drive_a_;
    const auto answer = ChooseWith(*dialog, [&](FolderDialog&) {
      focus_at_show = QApplication::focusWidget();
      switch (highlight) {
        case Highlight::kNone:
          break;
        case Highlight::kArrowKey:
          QTest::keyClick(tree, Qt::Key_Down);
          break;
        case Highlight::kClick:
        case Highlight::kClickAncestor:
          // ItemFor gives null for a folder the tree does not show. The click is then skipped, and
          // the highlight check below fails instead of the test crashing.
          if (QTreeWidgetItem* item = tree->ItemFor(target)) {
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                              tree->visualItemRect(item).center());
          }
          break;
      }
      highlighted = tree->HighlightedFolder();
      open_before_enter = tree->Folder();
      // Return confirms the open folder, never the highlighted one; the checks after Choose() rely
      // on this.
      QTest::keyClick(tree, Qt::Key_Return);
    });
    // The tree must hold the focus as soon as the dialog shows, before any key is sent.
    QCOMPARE(focus_at_show, tree);
    switch (highlight) {
      case Highlight::kNone:
        // With nothing moved, the highlight sits on the open folder, home.
        QCOMPARE(highlighted, home_);
        break;
      case Highlight::kArrowKey:
        // Down moves from home to its first visible subfolder, Alpha; the hidden folder is not in
        // the list.
        QCOMPARE(highlighted, home_ + "/Alpha");
        break;
      case Highlight::kClick:
      case Highlight::kClickAncestor:
        QCOMPARE(highlighted, target);
        break;
    }
    // Highlighting by key or click does not open a folder; home stays open until Return.
    QCOMPARE(open_before_enter, home_);
    QCOMPARE(answer, std::optional<QString>(home_));
    QVERIFY(!dialog->isVisible());
    // Return closes the dialog, but not through the close command.
    QVERIFY(!dialog->ClosedByCloseCommand());
  }

  void doubleClickOpens_data() {
    QTest::addColumn<Form>("form");
    QTest::addColumn<QString>("target");       // relative to the temporary folder
    QTest::addColumn<QString>("shown_below");  // a subfolder the tree shows afterwards
    // shown_below proves that the double-clicked folder really opened: its subfolders show
    // afterwards. For the drive's root, docs appears only after it opens, since before then only
    // the path to home is listed.
    QTest::newRow("frmSelect, a subfolder") << Form::kSource << "driveA/home/Beta"
                                            << "Inner";
    QTest::newRow("frmSaveAs, a subfolder") << Form::kDestination << "driveA/home/Beta"
                                            << "Inner";
    QTest::newRow("frmSelect, the drive's root") << Form::kSource << "driveA"
                                                 << "docs";
    QTest::newRow("frmSaveAs, the drive's root") << Form::kDestination << "driveA"
                                                 << "docs";
  }
  void doubleClickOpens() {
    QFETCH(Form, form);
    QFETCH(QString, target);
    QFETCH(QString, shown_below);
    // The target joined to the canonical temporary path, so that it matches what the tree reports.
    const QString folder = QDir(QDir(temp_->path()).canonicalPath()).filePath(target);
    auto dialog = MakeDialog(form);
    FolderTree* tree = dialog->folder_tree();
    QString opened;
    bool subfolder_shown = false;
    const auto answer = ChooseWith(*dialog, [&](FolderDialog&) {
      QTreeWidgetItem* item = tree->ItemFor(folder);
      if (item == nullptr) return;
      // What a double-click delivers: press, release, double-click, release.
      const QPoint at = tree->visualItemRect(item).center();
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
      QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
      QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, at);
      opened = tree->Folder();
      subfolder_shown = tree->ItemFor(folder + "/" + shown_below) != nullptr;
      // Key_Enter, the keypad key, confirms just as Return does and answers the folder the
      // double-click opened.
      QTest::keyClick(tree, Qt::Key_Enter);
    });
    QCOMPARE(opened, folder);
    QVERIFY(subfolder_shown);
    QCOMPARE(answer, std::optional<QString>(folder));
  }

  void cancelAnswersNothing_data() {
    QTest::addColumn<Form>("form");
    QTest::addColumn<Way>("way");
    QTest::newRow("frmSelect, Esc") << Form::kSource << Way::kEscape;
    QTest::newRow("frmSaveAs, Esc") << Form::kDestination << Way::kEscape;
    QTest::newRow("frmSelect, Cancel") << Form::kSource << Way::kCancelButton;
    QTest::newRow("frmSaveAs, Cancel") << Form::kDestination << Way::kCancelButton;
    QTest::newRow("frmSelect, close command") << Form::kSource << Way::kCloseCommand;
    QTest::newRow("frmSaveAs, close command") << Form::kDestination << Way::kCloseCommand;
  }
  void cancelAnswersNothing() {
    QFETCH(Form, form);
    QFETCH(Way, way);
    auto dialog = MakeDialog(form);
    // A first use confirms a folder; the second is cancelled and must not answer it again.
    QCOMPARE(ChooseWith(
                 *dialog,
                 [](FolderDialog& shown) { QTest::keyClick(shown.folder_tree(), Qt::Key_Return); }),
             std::optional<QString>(home_));
    // The second use on the same dialog object: whichever way it is dismissed, the first answer
    // must not come back.
    const auto answer = ChooseWith(*dialog, [way](FolderDialog& shown) {
      switch (way) {
        case Way::kEscape:
          QTest::keyClick(shown.folder_tree(), Qt::Key_Escape);
          break;
        case Way::kCancelButton:
          QTest::mouseClick(shown.cancel_button(), Qt::LeftButton);
          break;
        case Way::kCloseCommand:
          shown.close();
          break;
      }
    });
    // Every way, including the close command, leaves the dialog hidden with no folder answered.
    QVERIFY(!dialog->isVisible());
    QCOMPARE(answer, std::optional<QString>());
    // Only the close command is told apart: it unloads the destination dialog.
    QCOMPARE(dialog->ClosedByCloseCommand(), way == Way::kCloseCommand);
  }

  // ---- Drive list and folder tree

  void driveChangeMovesTree_data() {
    QTest::addColumn<Form>("form");
    QTest::newRow("frmSelect") << Form::kSource;
    QTest::newRow("frmSaveAs") << Form::kDestination;
  }
  void driveChangeMovesTree() {
    QFETCH(Form, form);
    // Both forms move the tree to the drive picked in the drive list.
    auto dialog = MakeDialog(form);
    // Home, the folder the dialog opened at, which must come back when drive A is picked again.
    const QString first_folder = dialog->folder_tree()->Folder();
    QString picked_text, on_drive_b, back_on_drive_a;
    bool data_shown = false;
    const auto answer = ChooseWith(*dialog, [&](FolderDialog& shown) {
      QComboBox* drives = shown.drive_list();
      // The user picks drive B: its root opens, as nothing was opened on it before.
      drives->setFocus();
      // With drive A current, Down selects the next entry, Drive B.
      QTest::keyClick(drives, Qt::Key_Down);
      picked_text = drives->currentText();
      on_drive_b = shown.folder_tree()->Folder();
      data_shown = shown.folder_tree()->ItemFor(drive_b_ + "/Data") != nullptr;
      // Back on drive A, the folder that was open there opens again.
      QTest::keyClick(drives, Qt::Key_Up);
      back_on_drive_a = shown.folder_tree()->Folder();
      // Down goes back to drive B, whose root stays open; Return on the drive list confirms that
      // root, which is the answer checked below.
      QTest::keyClick(drives, Qt::Key_Down);
      QTest::keyClick(drives, Qt::Key_Return);
    });
    QCOMPARE(picked_text, QString("Drive B"));
    QCOMPARE(on_drive_b, drive_b_);
    QVERIFY(data_shown);
    QCOMPARE(back_on_drive_a, first_folder);
    QCOMPARE(answer, std::optional<QString>(drive_b_));
  }

  // Each row sets a text as the open folder and checks the folder the tree settles on; OK must
  // then answer that same folder.
  void folderTexts_data() {
    QTest::addColumn<QString>("set");       // '~' stands for the home folder
    QTest::addColumn<QString>("expected");  // likewise
    // The root keeps its separator instead of becoming empty text.
    QTest::newRow("the root keeps its separator") << "/"
                                                  << "/";
    QTest::newRow("a closing separator is dropped") << "~/"
                                                    << "~";
    QTest::newRow("dot-dot is resolved") << "~/Beta/../Alpha"
                                         << "~/Alpha";
    // Nothing below home by these names exists, so the climb stops at home: ~/Nope/Deeper gives ~.
    QTest::newRow("a missing folder opens its nearest parent") << "~/Nope/Deeper"
                                                               << "~";
    QTest::newRow("a file opens its folder") << "~/Beta/file.txt"
                                             << "~/Beta";
    // Resolved against the working folder, which the test sets to home.
    QTest::newRow("relative to the current folder") << "Beta/Inner"
                                                    << "~/Beta/Inner";
    // Empty text opens the working folder, which is home here.
    QTest::newRow("empty text is the current folder") << ""
                                                      << "~";
  }
  void folderTexts() {
    QFETCH(QString, set);
    QFETCH(QString, expected);
    // An empty file made on disk, so that the "a file opens its folder" row names a real file.
    QFile file(home_ + "/Beta/file.txt");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Relative and empty texts resolve against this working folder.
    QDir::setCurrent(home_);
    set.replace("~", home_);
    expected.replace("~", home_);
    auto dialog = MakeDialog(Form::kSource);
    dialog->folder_tree()->SetFolder(set);
    QCOMPARE(dialog->folder_tree()->Folder(), expected);
    // Clicking OK answers whatever folder is open, the same as Folder() reports.
    QCOMPARE(ChooseWith(*dialog, [](FolderDialog& shown) { shown.ok_button()->click(); }),
             std::optional<QString>(expected));
  }

  // A folder name wider than the tree (nested long names, each indented further) is shown in full,
  // the tree scrolling sideways, whether or not its line is in view when the folder opens.
  void longNamesScrollSideways_data() {
    // How many of the five nested long names lie between home and the open folder; 0 opens home
    // itself, with all the long names below it.
    QTest::addColumn<int>("depth");  // the open folder's depth of long names below home
    QTest::newRow("a long name below the open folder") << 0;
    QTest::newRow("three long names") << 3;
    QTest::newRow("five long names") << 5;
  }
  void longNamesScrollSideways() {
    QFETCH(int, depth);
    QString folder = home_;
    // All five levels are always made, nested in one another. Only the first `depth` of them
    // become the open folder: with 3, the open folder ends in name 3, and names 4 and 5 lie below
    // it.
    for (int i = 1; i <= 5; ++i) {
      const QString made = testing::MakeFolder(
          folder, QString::fromUtf8("Sehr langer Ordnername f\u00fcr gerettete Dateien %1").arg(i));
      if (i <= depth) folder = made;
    }
    // Short names before the long one, so that it lies below the tree's visible lines.
    for (int i = 0; i < 10; ++i) testing::MakeFolder(folder, QString("Kurz %1").arg(i));
    // The dialog is shown, not run modally, so that the tree has real geometry to measure.
    auto dialog = MakeDialog(Form::kSource);
    FolderTree* tree = dialog->folder_tree();
    tree->SetFolder(folder);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    // No line may be narrower than its size hint; a narrower line would mean its name is elided
    // rather than reached by scrolling.
    for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it) {
      const QModelIndex index = tree->indexFromItem(*it);
      QVERIFY2(tree->visualRect(index).width() >= tree->sizeHintForIndex(index).width(),
               qPrintable((*it)->text(0) + " is cut short"));
    }
    // A scroll range above zero shows that the tree really scrolls sideways rather than fitting
    // every name.
    QVERIFY(tree->horizontalScrollBar()->maximum() > 0);
    dialog->hide();
  }

  // ---- Layout

  void layoutFromTwips_data() {
    QTest::addColumn<Form>("form");
    QTest::addColumn<double>("dpi");
    // Three dpi values for each form, so that rounding of twips to pixels is checked at more than
    // one scale.
    for (const double dpi : {96.0, 120.0, 144.0}) {
      QTest::addRow("frmSelect at %g dpi", dpi) << Form::kSource << dpi;
      QTest::addRow("frmSaveAs at %g dpi", dpi) << Form::kDestination << dpi;
    }
  }
  // Pixel sizes and places are the layout table's twips scaled by dpi, and the tab order is
  // checked once the dialog is active.
  void layoutFromTwips() {
    QFETCH(Form, form);
    QFETCH(double, dpi);
    struct Control {
      const char* name;
      TwipsRect place;
    };
    const bool source = form == Form::kSource;
    const FolderDialogLayout& layout = LayoutOf(form);
    // The controls in the order of creation, each at its place in the dialog's layout table.
    const Control controls[] = {
        {"cmdCancel", layout.cancel},
        {source ? "cmdOk" : "cmdOK", layout.ok},
        {source ? "drvSelect" : "drvSaveAs", layout.drive_list},
        {source ? "dirSelect" : "dirSaveAs", layout.folder_tree},
        {"Label1", layout.prompt_place},
    };
    // There are 1440 twips to the inch, so pixels are twips × dpi ÷ 1440, rounded: 1440 twips at
    // 96 dpi is 96 px, and 1215 twips at 120 dpi is 101.25, which rounds to 101.
    const auto px = [dpi](int twips) { return qRound(twips * dpi / 1440.0); };

    auto dialog = MakeDialog(form, dpi);
    QCOMPARE(dialog->objectName(), QString(source ? "frmSelect" : "frmSaveAs"));
    QCOMPARE(dialog->windowTitle(), QString(source ? "CHK Files" : "Recover To..."));
    // Size, minimum size and maximum size are all the client area, so the dialog cannot be
    // resized.
    const QSize client(px(layout.client_width), px(layout.client_height));
    QCOMPARE(dialog->size(), client);
    QCOMPARE(dialog->minimumSize(), client);
    QCOMPARE(dialog->maximumSize(), client);
    // A close button and title without minimize or maximize buttons; the close button is what
    // gives the close command.
    const Qt::WindowFlags flags = dialog->windowFlags();
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowTitleHint);

    // children() lists objects in creation order, so gathering the widget names records the order
    // in which the controls were made.
    QStringList created;
    for (const QObject* child : dialog->children()) {
      if (child->isWidgetType()) created << child->objectName();
    }
    QStringList expected_order;
    for (const Control& control : controls) {
      expected_order << control.name;
      const auto* widget = dialog->findChild<QWidget*>(control.name);
      QVERIFY2(widget != nullptr, control.name);
      // Each control's geometry, checked place by place against its twips converted to pixels.
      QCOMPARE(widget->geometry(), QRect(px(control.place.left), px(control.place.top),
                                         px(control.place.width), px(control.place.height)));
    }
    // The controls must be made in the layout table's order, not just exist.
    QCOMPARE(created, expected_order);

    const auto* prompt = dialog->findChild<QLabel*>("Label1");
    QCOMPARE(prompt->text(),
             QString(source ? "Select the directory where your CHK files are located"
                            : "Select a directory where recovered files will be saved"));
    QVERIFY(prompt->wordWrap());
    QVERIFY(prompt->alignment() & Qt::AlignLeft);
    QCOMPARE(dialog->ok_button()->text(), QString("OK"));
    QCOMPARE(dialog->cancel_button()->text(), QString("Cancel"));
    // OK is the default button, so Return on a control that does not handle it itself presses OK.
    QVERIFY(dialog->ok_button()->isDefault());

    // Tab order: tree, drive list, OK, Cancel, and round again; the tree has the focus first.
    dialog->show();
    QApplication::setActiveWindow(dialog.get());
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    // Five entries: the last is the tree again, which proves that the chain wraps round.
    QWidget* expected_chain[] = {dialog->folder_tree(), dialog->drive_list(), dialog->ok_button(),
                                 dialog->cancel_button(), dialog->folder_tree()};
    QCOMPARE(QApplication::focusWidget(), expected_chain[0]);
    // Four tabs from the tree walk the drive list, OK and Cancel, and come back to the tree.
    for (int i = 1; i < 5; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), expected_chain[i]);
    }
    dialog->hide();
  }

  void centring_data() {
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<double>("dpi");
    // Whether the centred top-left lies above and to the left of the screen's origin, which is
    // expected only when the window is larger than the screen.
    QTest::addColumn<bool>("negative");
    QTest::newRow("an ordinary screen") << QRect(0, 0, 1024, 768) << 96.0 << false;
    QTest::newRow("odd sizes at 120 dpi") << QRect(0, 0, 1023, 767) << 120.0 << false;
    QTest::newRow("a second screen's origin") << QRect(1920, 0, 1280, 1024) << 96.0 << false;
    QTest::newRow("a screen smaller than the window") << QRect(0, 0, 120, 100) << 96.0 << true;
  }
  void centring() {
    QFETCH(QRect, screen);
    QFETCH(double, dpi);
    QFETCH(bool, negative);
    for (const Form form : {Form::kSource, Form::kDestination}) {
      auto dialog = MakeDialog(form, dpi, screen);
      // The frame's size is used, so the decorations are centred along with the client area.
      const QPoint expected =
          CentredTopLeft(dialog->frameGeometry().size(), ScreenMetrics{screen, dpi, dpi});
      QCOMPARE(dialog->frameGeometry().topLeft(), expected);
      // On a 120 × 100 screen at 96 dpi, the dialog is larger, so centring moves its corner past
      // the origin on both axes.
      QCOMPARE(expected.x() < screen.left() && expected.y() < screen.top(), negative);
    }
  }

  // ---- Through the window services

  void chooseSourceFolder_data() {
    QTest::addColumn<QString>("answer");
    // Empty text means home itself, and "/Beta" means home's subfolder Beta; "-" means the
    // services return empty text.
    QTest::addColumn<QString>("expected");  // relative to home; "-" for empty text
    QTest::newRow("Enter") << "enter"
                           << "";
    QTest::newRow("open a subfolder, then OK") << "open Beta"
                                               << "/Beta";
    // Down highlights Alpha, but Return confirms the open folder, home.
    QTest::newRow("highlight a subfolder, then Enter") << "highlight"
                                                       << "";
    QTest::newRow("Esc") << "escape"
                         << "-";
    QTest::newRow("close command") << "close"
                                   << "-";
  }
  void chooseSourceFolder() {
    QFETCH(QString, answer);
    QFETCH(QString, expected);
    int argc = 0;
    QtWindowServices services(argc, nullptr, files_, process_, "", Options());
    QString seen_folder, seen_name;
    testing::WhenModalShows([&](QWidget* window) {
      // Each modal window's name is kept. Windows that are not the folder dialog are closed, so
      // that an unexpected one cannot hold the test.
      seen_name = window->objectName();
      auto* dialog = qobject_cast<FolderDialog*>(window);
      if (dialog == nullptr) {
        window->close();
        return;
      }
      FolderTree* tree = dialog->folder_tree();
      seen_folder = tree->Folder();
      if (answer == "open Beta") {
        tree->SetFolder(home_ + "/Beta");
        dialog->ok_button()->click();
      } else if (answer == "highlight") {
        QTest::keyClick(tree, Qt::Key_Down);
        QTest::keyClick(tree, Qt::Key_Return);
      } else if (answer == "enter") {
        QTest::keyClick(tree, Qt::Key_Return);
      } else if (answer == "escape") {
        QTest::keyClick(tree, Qt::Key_Escape);
      } else {
        dialog->close();
      }
    });
    // Blocks until the callback above has answered the dialog.
    const std::string chosen = services.ChooseSourceFolder();
    QCOMPARE(seen_name, QString("frmSelect"));
    QCOMPARE(seen_folder, home_);
    // "-" rows expect empty text; the others expect home followed by the row's suffix.
    QCOMPARE(QString::fromStdString(chosen), expected == "-" ? QString() : home_ + expected);
    // Unloaded after use.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QWidget* window : QApplication::topLevelWidgets())
      QVERIFY(window->objectName() != "frmSelect");
  }

  void chooseDestFolder_data() {
    // The folder the services are given. opens_at is the folder the dialog must show and answer,
    // and drive is the drive list's text while it shows.
    QTest::addColumn<QString>("initial");   // relative to the temporary folder; "" as it is
    QTest::addColumn<QString>("opens_at");  // likewise
    QTest::addColumn<QString>("drive");
    QTest::newRow("a folder on drive B") << "driveB/Data"
                                         << "driveB/Data"
                                         << "Drive B";
    QTest::newRow("a folder on drive A") << "driveA/home/Beta"
                                         << "driveA/home/Beta"
                                         << "Drive A";
    QTest::newRow("with a closing separator") << "driveB/Data/"
                                              << "driveB/Data"
                                              << "Drive B";
    // Gone/Away does not exist, so the dialog opens the nearest folder that exists, Data.
    QTest::newRow("a missing folder") << "driveB/Data/Gone/Away"
                                      << "driveB/Data"
                                      << "Drive B";
    // Empty text stands for the working folder, which the test sets to drive B's Data.
    QTest::newRow("empty text: the current folder") << ""
                                                    << "driveB/Data"
                                                    << "Drive B";
  }
  void chooseDestFolder() {
    QFETCH(QString, initial);
    QFETCH(QString, opens_at);
    QFETCH(QString, drive);
    const QString base = QDir(temp_->path()).canonicalPath();
    // The working folder, used by the empty-text row.
    QDir::setCurrent(drive_b_ + "/Data");
    // With a visible file, documents would be the load folder, so each row's preset is seen to win
    // over it.
    files_.AddFile(docs_.toStdString() + "/letter.txt", "x");  // its own load folder differs
    // Empty text is passed on as it stands; otherwise the row's path joins the canonical temporary
    // path.
    const std::string initial_path =
        initial.isEmpty() ? std::string() : (base + "/" + initial).toStdString();
    const QString expected = base + "/" + opens_at;
    int argc = 0;
    QtWindowServices services(argc, nullptr, files_, process_, "", Options());

    QString seen_name, seen_folder, seen_drive;
    testing::WhenModalShows([&](QWidget* window) {
      seen_name = window->objectName();
      auto* dialog = qobject_cast<FolderDialog*>(window);
      if (dialog == nullptr) {
        window->close();
        return;
      }
      seen_folder = dialog->folder_tree()->Folder();
      seen_drive = dialog->drive_list()->currentText();
      QTest::keyClick(dialog->folder_tree(), Qt::Key_Return);
    });
    QCOMPARE(QString::fromStdString(services.ChooseDestFolder(initial_path)), expected);
    QCOMPARE(seen_name, QString("frmSaveAs"));
    QCOMPARE(seen_folder, expected);
    QCOMPARE(seen_drive, drive);
    // Kept loaded and hidden; a second use presets it again and Esc answers empty text.
    FolderDialog* kept = services.destination_dialog();
    QVERIFY(kept != nullptr);
    QVERIFY(!kept->isVisible());
    testing::WhenModalShows([&](QWidget* window) {
      // Only the kept folder dialog is expected to show here, which is why the cast is not
      // checked.
      seen_folder = static_cast<FolderDialog*>(window)->folder_tree()->Folder();
      QTest::keyClick(window, Qt::Key_Escape);
    });
    // The second use presets home; Escape answers empty text.
    QCOMPARE(services.ChooseDestFolder(home_.toStdString()), std::string());
    QCOMPARE(seen_folder, home_);
    // The same object serves the second use; no new dialog is built.
    QCOMPARE(services.destination_dialog(), kept);
    // The close command gives empty text and unloads the dialog.
    testing::WhenModalShows([](QWidget* window) { window->close(); });
    // After the close command, the services no longer hold a destination dialog.
    QCOMPARE(services.ChooseDestFolder(initial_path), std::string());
    QVERIFY(services.destination_dialog() == nullptr);
  }
};

}  // namespace tumbo

// Creates the application, runs every test slot with its data rows, and the moc include that
// follows supplies the Q_OBJECT code.
QTEST_MAIN(tumbo::FolderDialogTest)
#include "folder_dialog_test.moc"
