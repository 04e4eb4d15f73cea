// The folder choosers frmSelect and frmSaveAs: their handlers, the folder tree and drive list they
// rely on, their layout in twips, their centring, and the chooser operations of the window
// services that show them.
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "fake_process_services.h"
#include "fakes/memory_file_services.h"
#include "qt_test_support.h"
#include "windows/qt/folder_choosers.h"
#include "windows/qt/qt_window_services.h"

using tumbo::testing::FakeProcessServices;
using tumbo::testing::MemoryFileServices;

namespace tumbo {
namespace {

// Form picks which chooser MakeForm builds, Highlight how a test moves the tree's highlight before
// pressing Enter, and Way how a test dismisses a chooser.
enum class Form { kSelect, kSaveAs };
enum class Highlight { kNone, kArrowKey, kClick, kClickAncestor };
enum class Way { kEscape, kCancelButton, kCloseCommand };

}  // namespace
}  // namespace tumbo

// Declaring the enums as metatypes lets QTest::addColumn and QFETCH carry them as columns of the
// data tables.
Q_DECLARE_METATYPE(tumbo::Form)
Q_DECLARE_METATYPE(tumbo::Highlight)
Q_DECLARE_METATYPE(tumbo::Way)

namespace tumbo {

// Each test function, and each row of its data table, gets a fresh tree of folders from init;
// cleanup restores the current folder and checks that no window is left visible before the
// temporary folder is removed.
class ChoosersTest : public QObject {
  Q_OBJECT

 private:
  // Two "drives" in a temporary folder:
  //   driveA/home/{Alpha, Beta/Inner, .hidden}   the user's home
  //   driveA/docs                                the documents folder (empty unless a test fills
  //   it) driveB/Data
  std::unique_ptr<QTemporaryDir> temp_;
  // Canonical paths set by init; home_ and docs_ both lie on drive A, so a chooser opening at
  // either shows drive A in its list.
  QString drive_a_, drive_b_, home_, docs_;
  // Entries added here, not the folders on disk, decide whether frmSaveAs opens at the documents
  // folder, as destChooserLoadFolder checks.
  MemoryFileServices files_;
  // Supplies the home and documents folders to the choosers; init resets it and then sets both.
  FakeProcessServices process_;
  // The current folder before the test; several tests change it with QDir::setCurrent, and cleanup
  // puts it back so the next test starts from the same place.
  QString start_folder_;

  // Drive A comes first in the list, so a Down key in the drive list moves from drive A to drive
  // B, which driveChangeMovesTree relies on.
  DriveCatalog Catalog() const {
    return DriveCatalog({Drive{"Drive A", drive_a_}, Drive{"Drive B", drive_b_}});
  }

  // At the default 96 dpi one pixel is 15 twips; layoutFromTwips and centring pass other
  // resolutions and screens.
  ChooserContext Context(double dpi = 96.0, QRect screen = QRect(0, 0, 1024, 768)) {
    return ChooserContext{ScreenMetrics{screen, dpi, dpi}, Catalog(), &files_, &process_};
  }

  // Returned through the common base, so a test reaches folder_tree, drive_list, cmdOK, cmdCancel
  // and Tag in the same way for either window.
  std::unique_ptr<FolderChooser> MakeForm(Form form, ChooserContext context) {
    if (form == Form::kSelect) return std::make_unique<frmSelect>(std::move(context));
    return std::make_unique<frmSaveAs>(std::move(context));
  }

  // Keyboard and focus checks need the window active, not just shown; the wait fails the test if
  // activation never comes.
  static void ShowAndActivate(QWidget& window) {
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
  }

  // Options for QtWindowServices: whatever path the services ask about, they get the same two
  // drives the direct tests use.
  QtWindowOptions Options() {
    QtWindowOptions options;
    options.screen = [] { return ScreenMetrics{}; };
    options.drives = [this](const QString&) { return Catalog(); };
    return options;
  }

 private slots:
  // Records the current folder before anything can change it, then builds the two drives and the
  // folders under home, including a hidden one.
  void init() {
    start_folder_ = QDir::currentPath();
    temp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(temp_->isValid());
    const QString base = QDir(temp_->path()).canonicalPath();
    drive_a_ = testing::MakeFolder(base, "driveA");
    drive_b_ = testing::MakeFolder(base, "driveB");
    home_ = testing::MakeFolder(drive_a_, "home");
    docs_ = testing::MakeFolder(drive_a_, "docs");
    testing::MakeFolder(home_, "Alpha");
    testing::MakeFolder(home_, "Beta/Inner");
    testing::MakeFolder(home_, ".hidden");
    testing::MakeFolder(drive_b_, "Data");
    // Reassigning drops whatever an earlier test left in the fake before home and documents are
    // set.
    process_ = FakeProcessServices();
    process_.home = home_.toStdString();
    process_.documents = docs_.toStdString();
    // The documents folder stays on disk but is absent from files_, which is the "missing" case
    // unless a test adds content.
    files_.Remove(docs_.toStdString());
  }

  // The current folder goes back first, as a test may have left it inside the temporary tree that
  // temp_.reset() removes; processing events lets pending hides settle before visible windows are
  // counted.
  void cleanup() {
    QDir::setCurrent(start_folder_);
    QCoreApplication::processEvents();
    QCOMPARE(testing::VisibleTopLevelWindows(), QStringList());
    temp_.reset();
  }

  // ---- Load-time folders

  void sourceChooserOpensAtHome_data() {
    // Relative to the temporary folder, except "/", which is used as it stands and lies outside
    // both drives.
    QTest::addColumn<QString>("current");
    QTest::newRow("process on drive A") << "driveA";
    QTest::newRow("process on drive B") << "driveB/Data";
    QTest::newRow("process on another file system") << "/";
  }
  void sourceChooserOpensAtHome() {
    QFETCH(QString, current);
    // For example "driveB/Data" becomes the temporary folder plus "/driveB/Data", while "/" is set
    // directly.
    QDir::setCurrent(current == "/" ? current : QDir(temp_->path()).filePath(current));
    frmSelect form(Context());
    QCOMPARE(form.dirSelect()->Folder(), home_);
    QCOMPARE(form.drvSelect()->Drive(), drive_a_);
    QCOMPARE(form.Tag, QString());
    // The path from the drive's root down to home, then home's subfolders without hidden ones.
    QTreeWidgetItem* root = form.dirSelect()->topLevelItem(0);
    QCOMPARE(root->text(0), drive_a_);
    QTreeWidgetItem* home = root->child(0);
    QCOMPARE(home->text(0), QString("home"));
    // Two children, not three, because .hidden is left out; Alpha comes before Beta.
    QCOMPARE(home->childCount(), 2);
    QCOMPARE(home->child(0)->text(0), QString("Alpha"));
    QCOMPARE(home->child(1)->text(0), QString("Beta"));
    // The highlight starts on the open folder itself.
    QCOMPARE(form.dirSelect()->HighlightedFolder(), home_);
  }

  // Each row puts one entry into the fake documents folder: a closing '/' makes a subfolder, and
  // empty text adds nothing; only a visible file, with or without an extension, makes frmSaveAs
  // open there instead of at home.
  void destChooserLoadFolder_data() {
    QTest::addColumn<QString>("documents_content");
    QTest::addColumn<bool>("opens_at_documents");
    QTest::newRow("a normal file") << "letter.txt" << true;
    QTest::newRow("a file without extension") << "README" << true;
    QTest::newRow("only a subfolder") << "sub/" << false;
    QTest::newRow("only a hidden file") << ".hidden" << false;
    QTest::newRow("missing") << "" << false;
  }
  void destChooserLoadFolder() {
    QFETCH(QString, documents_content);
    QFETCH(bool, opens_at_documents);
    const std::string docs = docs_.toStdString();
    // For "sub/", chopped(1) gives "sub", so the folder added is the documents folder plus "/sub".
    if (documents_content.endsWith('/')) {
      files_.AddFolder(docs + "/" + documents_content.chopped(1).toStdString());
    } else if (!documents_content.isEmpty()) {
      files_.AddFile(docs + "/" + documents_content.toStdString(), "x");
    }
    frmSaveAs form(Context());
    // The drive is A in every row, since home and documents both lie on drive A.
    QCOMPARE(form.dirSaveAs()->Folder(), opens_at_documents ? docs_ : home_);
    QCOMPARE(form.drvSaveAs()->Drive(), drive_a_);
  }

  // ---- OK, Cancel and the close command

  void enterReturnsOpenFolder_data() {
    // Four highlight cases for each of the two windows, eight rows in all.
    QTest::addColumn<Form>("form");
    QTest::addColumn<Highlight>("highlight");
    for (const auto& [form_name, form] :
         {std::pair{"frmSelect", Form::kSelect}, std::pair{"frmSaveAs", Form::kSaveAs}}) {
      QTest::addRow("%s, nothing highlighted", form_name) << form << Highlight::kNone;
      QTest::addRow("%s, arrow key", form_name) << form << Highlight::kArrowKey;
      QTest::addRow("%s, click on a subfolder", form_name) << form << Highlight::kClick;
      QTest::addRow("%s, click on the root", form_name) << form << Highlight::kClickAncestor;
    }
  }
  // Enter confirms the open folder, not the highlighted one: whatever the highlight, Tag ends as
  // home.
  void enterReturnsOpenFolder() {
    QFETCH(Form, form);
    QFETCH(Highlight, highlight);
    auto chooser = MakeForm(form, Context());
    FolderTree* tree = chooser->folder_tree;
    tree->SetFolder(home_);
    ShowAndActivate(*chooser);
    // The tree holds the focus as soon as the chooser is active, so keys go to it without a click.
    QCOMPARE(QApplication::focusWidget(), tree);

    switch (highlight) {
      case Highlight::kNone:
        break;
      case Highlight::kArrowKey:
        QTest::keyClick(tree, Qt::Key_Down);
        // Down from the open folder moves to its first visible subfolder, Alpha.
        QCOMPARE(tree->HighlightedFolder(), home_ + "/Alpha");
        break;
      case Highlight::kClick:
      case Highlight::kClickAncestor: {
        // The ancestor case clicks drive A's root, a highlight above the open folder rather than
        // below it.
        const QString target = highlight == Highlight::kClick ? home_ + "/Beta" : drive_a_;
        QTreeWidgetItem* item = tree->ItemFor(target);
        QVERIFY(item != nullptr);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          tree->visualItemRect(item).center());
        QCOMPARE(tree->HighlightedFolder(), target);
        break;
      }
    }
    // Moving the highlight, by key or click, has not changed the open folder.
    QCOMPARE(tree->Folder(), home_);
    QTest::keyClick(tree, Qt::Key_Return);
    QCOMPARE(chooser->Tag, home_);
    QVERIFY(!chooser->isVisible());
    // Confirming hides the chooser and does not count as the close command.
    QVERIFY(!chooser->ClosedByCloseCommand());
  }

  // Each row double-clicks a folder and then checks that a subfolder of it is listed, showing that
  // the folder was opened.
  void doubleClickOpens_data() {
    QTest::addColumn<Form>("form");
    QTest::addColumn<QString>("target");       // relative to the temporary folder
    QTest::addColumn<QString>("shown_below");  // a subfolder the tree shows afterwards, if any
    QTest::newRow("frmSelect, a subfolder") << Form::kSelect << "driveA/home/Beta"
                                            << "Inner";
    QTest::newRow("frmSaveAs, a subfolder") << Form::kSaveAs << "driveA/home/Beta"
                                            << "Inner";
    // The root's row expects "docs" listed although init removed docs from files_.
    QTest::newRow("frmSelect, the drive's root") << Form::kSelect << "driveA"
                                                 << "docs";
    QTest::newRow("frmSaveAs, the drive's root") << Form::kSaveAs << "driveA"
                                                 << "docs";
  }
  void doubleClickOpens() {
    QFETCH(Form, form);
    QFETCH(QString, target);
    QFETCH(QString, shown_below);
    // Canonical, so the path compares equal to the ones init stored: "driveA" gives exactly
    // drive_a_.
    const QString folder = QDir(QDir(temp_->path()).canonicalPath()).filePath(target);
    auto chooser = MakeForm(form, Context());
    FolderTree* tree = chooser->folder_tree;
    tree->SetFolder(home_);
    ShowAndActivate(*chooser);
    QTreeWidgetItem* item = tree->ItemFor(folder);
    QVERIFY(item != nullptr);
    // What a double-click delivers: press, release, double-click, release.
    const QPoint at = tree->visualItemRect(item).center();
    // A single click first, so the double-click arrives as the second press.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, at);
    // The double-click opened the folder, not just highlighted it.
    QCOMPARE(tree->Folder(), folder);
    QVERIFY(tree->ItemFor(folder + "/" + shown_below) != nullptr);
    // The keypad Enter key confirms as Return does.
    QTest::keyClick(tree, Qt::Key_Enter);
    QCOMPARE(chooser->Tag, folder);
  }

  // Three ways to dismiss, for each window, six rows.
  void cancelGivesEmptyText_data() {
    QTest::addColumn<Form>("form");
    QTest::addColumn<Way>("way");
    QTest::newRow("frmSelect, Esc") << Form::kSelect << Way::kEscape;
    QTest::newRow("frmSaveAs, Esc") << Form::kSaveAs << Way::kEscape;
    QTest::newRow("frmSelect, Cancel") << Form::kSelect << Way::kCancelButton;
    QTest::newRow("frmSaveAs, Cancel") << Form::kSaveAs << Way::kCancelButton;
    QTest::newRow("frmSelect, close command") << Form::kSelect << Way::kCloseCommand;
    QTest::newRow("frmSaveAs, close command") << Form::kSaveAs << Way::kCloseCommand;
  }
  void cancelGivesEmptyText() {
    QFETCH(Form, form);
    QFETCH(Way, way);
    // Cancelling must clear a Tag that a confirmed first use set, which an untouched empty Tag
    // could not show.
    auto chooser = MakeForm(form, Context());
    // A first use confirms a folder; the second is cancelled.
    ShowAndActivate(*chooser);
    QTest::keyClick(chooser->folder_tree, Qt::Key_Return);
    QCOMPARE(chooser->Tag, home_);
    ShowAndActivate(*chooser);
    // The flag is clear after the confirmed first use.
    QVERIFY(!chooser->ClosedByCloseCommand());
    switch (way) {
      case Way::kEscape:
        QTest::keyClick(chooser->folder_tree, Qt::Key_Escape);
        break;
      case Way::kCancelButton:
        QTest::mouseClick(chooser->cmdCancel, Qt::LeftButton);
        break;
      case Way::kCloseCommand:
        // close() sends the same close command as the title bar's close button.
        chooser->close();
        break;
    }
    QVERIFY(!chooser->isVisible());
    // After Esc or Cancel, Tag is empty and the close flag stays clear.
    if (way == Way::kCloseCommand) {
      // The close command leaves Tag alone; the operation answers empty text for it.
      QVERIFY(chooser->ClosedByCloseCommand());
    } else {
      QCOMPARE(chooser->Tag, QString());
      QVERIFY(!chooser->ClosedByCloseCommand());
    }
  }

  // ---- Drive list and folder tree

  void driveChangeMovesTree_data() {
    QTest::addColumn<Form>("form");
    QTest::newRow("frmSelect") << Form::kSelect;
    QTest::newRow("frmSaveAs") << Form::kSaveAs;
  }
  // For both windows: the drive list opens a drive's root the first time, goes back to the folder
  // last open on a drive, and Return in the list confirms the open folder.
  void driveChangeMovesTree() {
    QFETCH(Form, form);
    auto chooser = MakeForm(form, Context());
    // The load folder, which is home for both windows here, as the documents folder is missing
    // from files_.
    const QString first_folder = chooser->folder_tree->Folder();
    ShowAndActivate(*chooser);
    QComboBox* drives = chooser->drive_list;
    // The user picks drive B: its root opens, as nothing was opened on it before.
    drives->setFocus();
    QTest::keyClick(drives, Qt::Key_Down);
    QCOMPARE(drives->currentText(), QString("Drive B"));
    QCOMPARE(chooser->folder_tree->Folder(), drive_b_);
    QVERIFY(chooser->folder_tree->ItemFor(drive_b_ + "/Data") != nullptr);
    // Back on drive A, the folder that was open there opens again.
    QTest::keyClick(drives, Qt::Key_Up);
    QCOMPARE(chooser->folder_tree->Folder(), first_folder);
    QTest::keyClick(drives, Qt::Key_Down);
    // Return from the drive list confirms drive B's root, the folder open at that moment.
    QTest::keyClick(drives, Qt::Key_Return);
    QCOMPARE(chooser->Tag, drive_b_);
  }

  // Each row sets a text on the tree and expects the folder that opens, which OK then gives as
  // Tag.
  void folderTexts_data() {
    QTest::addColumn<QString>("set");       // '~' stands for the home folder
    QTest::addColumn<QString>("expected");  // likewise
    QTest::newRow("the root keeps its separator") << "/"
                                                  << "/";
    QTest::newRow("a closing separator is dropped") << "~/"
                                                    << "~";
    QTest::newRow("dot-dot is resolved") << "~/Beta/../Alpha"
                                         << "~/Alpha";
    // Neither Nope nor Deeper exists, so the nearest existing parent is home.
    QTest::newRow("a missing folder opens its nearest parent") << "~/Nope/Deeper"
                                                               << "~";
    QTest::newRow("a file opens its folder") << "~/Beta/file.txt"
                                             << "~/Beta";
    // Resolved against the current folder, which the test sets to home.
    QTest::newRow("relative to the current folder") << "Beta/Inner"
                                                    << "~/Beta/Inner";
    QTest::newRow("empty text is the current folder") << ""
                                                      << "~";
  }
  void folderTexts() {
    QFETCH(QString, set);
    QFETCH(QString, expected);
    // Created on disk in every row, for the row that names a file.
    QFile file(home_ + "/Beta/file.txt");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QDir::setCurrent(home_);
    set.replace("~", home_);
    expected.replace("~", home_);
    frmSelect form(Context());
    form.dirSelect()->SetFolder(set);
    QCOMPARE(form.dirSelect()->Folder(), expected);
    form.cmdOK->click();
    QCOMPARE(form.Tag, expected);
  }

  // ---- Layout

  void layoutFromTwips_data() {
    QTest::addColumn<Form>("form");
    QTest::addColumn<double>("dpi");
    // Three resolutions for each window, six rows.
    for (const double dpi : {96.0, 120.0, 144.0}) {
      QTest::addRow("frmSelect at %g dpi", dpi) << Form::kSelect << dpi;
      QTest::addRow("frmSaveAs at %g dpi", dpi) << Form::kSaveAs << dpi;
    }
  }
  void layoutFromTwips() {
    QFETCH(Form, form);
    QFETCH(double, dpi);
    // One control's name and its rectangle in twips.
    struct Control {
      const char* name;
      int left, top, width, height;
    };
    const bool select = form == Form::kSelect;
    // The tables of the two windows, in twips, in the order of creation.
    const std::vector<Control> controls =
        select ? std::vector<Control>{{"cmdCancel", 1560, 3240, 975, 375},
                                      {"cmdOk", 240, 3240, 975, 375},
                                      {"drvSelect", 120, 2760, 2535, 315},
                                      {"dirSelect", 120, 720, 2535, 1890},
                                      {"Label1", 120, 120, 2535, 495}}
               : std::vector<Control>{{"cmdCancel", 1560, 3120, 975, 375},
                                      {"cmdOK", 240, 3120, 975, 375},
                                      {"drvSaveAs", 120, 2640, 2535, 315},
                                      {"dirSaveAs", 120, 600, 2535, 1890},
                                      {"Label1", 120, 120, 2535, 375}};
    // 1440 twips make an inch: 975 twips are 65 pixels at 96 dpi, 81.25 rounded to 81 at 120, and
    // 97.5 rounded to 98 at 144.
    const auto px = [dpi](int twips) { return qRound(twips * dpi / 1440.0); };

    auto chooser = MakeForm(form, Context(dpi));
    QCOMPARE(chooser->objectName(), QString(select ? "frmSelect" : "frmSaveAs"));
    QCOMPARE(chooser->windowTitle(), QString(select ? "CHK Files" : "Recover To..."));
    // The client area in twips: frmSelect's 2775 by 3705 twips are 185 by 247 pixels at 96 dpi.
    const QSize client(px(select ? 2775 : 2790), px(select ? 3705 : 3630));
    // Size, minimum and maximum are equal, so the window cannot be resized.
    QCOMPARE(chooser->size(), client);
    QCOMPARE(chooser->minimumSize(), client);
    QCOMPARE(chooser->maximumSize(), client);
    // No minimize or maximize buttons, but a title bar and a close button.
    const Qt::WindowFlags flags = chooser->windowFlags();
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowTitleHint);

    // children() lists widgets in the order they were created, which must match the table order,
    // cmdCancel first and Label1 last.
    QStringList created;
    for (const QObject* child : chooser->children()) {
      if (child->isWidgetType()) created << child->objectName();
    }
    QStringList expected_order;
    for (const Control& control : controls) {
      expected_order << control.name;
      const auto* widget = chooser->findChild<QWidget*>(control.name);
      QVERIFY2(widget != nullptr, control.name);
      QCOMPARE(widget->geometry(),
               QRect(px(control.left), px(control.top), px(control.width), px(control.height)));
    }
    QCOMPARE(created, expected_order);

    QCOMPARE(chooser->Label1->text(),
             QString(select ? "Select the directory where your CHK files are located"
                            : "Select a directory where recovered files will be saved"));
    QVERIFY(chooser->Label1->wordWrap());
    QVERIFY(chooser->Label1->alignment() & Qt::AlignLeft);
    QCOMPARE(chooser->cmdOK->text(), QString("OK"));
    QCOMPARE(chooser->cmdCancel->text(), QString("Cancel"));
    QVERIFY(chooser->cmdOK->isDefault());

    // Tab order: tree, drive list, OK, Cancel, and round again; the tree has the focus first.
    ShowAndActivate(*chooser);
    // The last entry repeats the first to check that Tab wraps from Cancel back to the tree.
    QWidget* expected_chain[] = {chooser->folder_tree, chooser->drive_list, chooser->cmdOK,
                                 chooser->cmdCancel, chooser->folder_tree};
    QCOMPARE(QApplication::focusWidget(), expected_chain[0]);
    // Four Tab presses, each checked against the next widget in the chain.
    for (int i = 1; i < 5; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), expected_chain[i]);
    }
    // Hidden so that cleanup finds no visible window.
    chooser->hide();
  }

  void centring_data() {
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<double>("dpi");
    // Whether the centred top-left corner must fall above and left of the screen's own corner.
    QTest::addColumn<bool>("negative");
    QTest::newRow("an ordinary screen") << QRect(0, 0, 1024, 768) << 96.0 << false;
    QTest::newRow("odd sizes at 120 dpi") << QRect(0, 0, 1023, 767) << 120.0 << false;
    QTest::newRow("a second screen's origin") << QRect(1920, 0, 1280, 1024) << 96.0 << false;
    // At 96 dpi the window is larger than this 120 by 100 screen, so the centred corner falls
    // above and left of the screen's origin.
    QTest::newRow("a screen smaller than the window") << QRect(0, 0, 120, 100) << 96.0 << true;
  }
  void centring() {
    QFETCH(QRect, screen);
    QFETCH(double, dpi);
    QFETCH(bool, negative);
    for (const Form form : {Form::kSelect, Form::kSaveAs}) {
      auto chooser = MakeForm(form, Context(dpi, screen));
      // The expected corner is computed from the frame size, title bar included, and the same
      // metrics the chooser received; the check needs no showing.
      const QPoint expected =
          CentredTopLeft(chooser->frameGeometry().size(), ScreenMetrics{screen, dpi, dpi});
      QCOMPARE(chooser->frameGeometry().topLeft(), expected);
      // On the other rows the corner must not lie both left and above the screen's origin, which
      // the second screen's row checks at x 1920.
      QCOMPARE(expected.x() < screen.left() && expected.y() < screen.top(), negative);
    }
  }

  // ---- Through the window services

  void chooseSourceFolder_data() {
    QTest::addColumn<QString>("answer");
    // Empty text means home itself; "-" means the operation answers empty text.
    QTest::addColumn<QString>("expected");  // relative to home; "-" for empty text
    QTest::newRow("Enter") << "enter"
                           << "";
    QTest::newRow("open a subfolder, then OK") << "open Beta"
                                               << "/Beta";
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
    QString seen_folder;
    // The callback runs once the modal chooser shows, inside ChooseSourceFolder, and records the
    // folder it opened at before answering.
    testing::WhenModalShows([&](QWidget* window) {
      auto* chooser = qobject_cast<frmSelect*>(window);
      QVERIFY(chooser != nullptr);
      FolderTree* tree = chooser->dirSelect();
      seen_folder = tree->Folder();
      if (answer == "open Beta") {
        tree->SetFolder(home_ + "/Beta");
        chooser->cmdOK->click();
      } else if (answer == "highlight") {
        // Down highlights Alpha, but Return confirms the open folder, so the answer is home
        // itself.
        QTest::keyClick(tree, Qt::Key_Down);
        QTest::keyClick(tree, Qt::Key_Return);
      } else if (answer == "enter") {
        QTest::keyClick(tree, Qt::Key_Return);
      } else if (answer == "escape") {
        QTest::keyClick(tree, Qt::Key_Escape);
      } else {
        chooser->close();
      }
    });
    const std::string chosen = services.ChooseSourceFolder();
    QCOMPARE(seen_folder, home_);
    // For example, "open Beta" expects home_ + "/Beta", and "-" expects an empty string.
    QCOMPARE(QString::fromStdString(chosen), expected == "-" ? QString() : home_ + expected);
    // Unloaded after use.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QWidget* window : QApplication::topLevelWidgets())
      QVERIFY(window->objectName() != "frmSelect");
  }

  void chooseDestFolder_data() {
    QTest::addColumn<QString>("initial");   // relative to the temporary folder; "" as it is
    QTest::addColumn<QString>("opens_at");  // likewise
    QTest::addColumn<QString>("drive");
    QTest::newRow("a folder on drive B") << "driveB/Data"
                                         << "driveB/Data"
                                         << "Drive B";
    QTest::newRow("a folder on drive A") << "driveA/home/Beta"
                                         << "driveA/home/Beta"
                                         << "Drive A";
    // The closing separator is dropped before the tree opens.
    QTest::newRow("with a closing separator") << "driveB/Data/"
                                              << "driveB/Data"
                                              << "Drive B";
    // Neither Gone nor Away exists, so the nearest existing parent, Data, opens.
    QTest::newRow("a missing folder") << "driveB/Data/Gone/Away"
                                      << "driveB/Data"
                                      << "Drive B";
    // Empty text opens the current folder, which the test sets to drive B's Data.
    QTest::newRow("empty text: the current folder") << ""
                                                    << "driveB/Data"
                                                    << "Drive B";
  }
  void chooseDestFolder() {
    QFETCH(QString, initial);
    QFETCH(QString, opens_at);
    QFETCH(QString, drive);
    const QString base = QDir(temp_->path()).canonicalPath();
    // The current folder lies on drive B, for the empty-text row.
    QDir::setCurrent(drive_b_ + "/Data");
    files_.AddFile(docs_.toStdString() + "/letter.txt", "x");  // its own load folder differs
    const std::string initial_path =
        initial.isEmpty() ? std::string() : (base + "/" + initial).toStdString();
    // Each row expects the preset path, not the documents folder, which holds a file, so the
    // preset wins.
    const QString expected = base + "/" + opens_at;
    int argc = 0;
    QtWindowServices services(argc, nullptr, files_, process_, "", Options());

    QString seen_folder, seen_drive;
    testing::WhenModalShows([&](QWidget* window) {
      auto* chooser = qobject_cast<frmSaveAs*>(window);
      QVERIFY(chooser != nullptr);
      seen_folder = chooser->dirSaveAs()->Folder();
      // The drive list follows the preset folder's drive.
      seen_drive = chooser->drvSaveAs()->currentText();
      QTest::keyClick(chooser->dirSaveAs(), Qt::Key_Return);
    });
    QCOMPARE(QString::fromStdString(services.ChooseDestFolder(initial_path)), expected);
    QCOMPARE(seen_folder, expected);
    QCOMPARE(seen_drive, drive);
    // Kept loaded and hidden; a second use presets it again and Esc answers empty text.
    frmSaveAs* kept = services.save_as_window();
    QVERIFY(kept != nullptr);
    QVERIFY(!kept->isVisible());
    testing::WhenModalShows([&](QWidget* window) {
      seen_folder = static_cast<frmSaveAs*>(window)->dirSaveAs()->Folder();
      QTest::keyClick(window, Qt::Key_Escape);
    });
    // The second use is preset at home, and Esc makes the answer empty text.
    QCOMPARE(services.ChooseDestFolder(home_.toStdString()), std::string());
    QCOMPARE(seen_folder, home_);
    // The same kept window was used again, not a new one.
    QCOMPARE(services.save_as_window(), kept);
    // The close command gives empty text and unloads the window.
    testing::WhenModalShows([](QWidget* window) { window->close(); });
    QCOMPARE(services.ChooseDestFolder(initial_path), std::string());
    QVERIFY(services.save_as_window() == nullptr);
  }
};

}  // namespace tumbo

// QTEST_MAIN creates the application object the widgets need and runs every private slot; the moc
// file supplies the meta-object code that Q_OBJECT requires.
QTEST_MAIN(tumbo::ChoosersTest)
#include "choosers_test.moc"
