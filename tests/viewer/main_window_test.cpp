// Tests of the main window driven as a user drives it.
// Start-up, opening by content and saving by ending through the menu, a
// failed open changing nothing, the menus and their shortcuts, recent
// files, closing and dropping files.
#include "viewer_test_support.h"

#include "../../viewer/application.h"
#include "../../viewer/zov_viewer_control.h"
#include "../../viewer/zov_viewer_unit.h"
#include "../../imageio/picture_file.h"
#include "../../viewer/file_names.h"
#include "../../viewer/picture_view.h"
#include "../../viewer/settings.h"

#include <QImage>

#include <QAction>
#include <QApplication>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QDir>
#include <QMimeData>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

// QTest passes column values through QVariant, which takes a type of the program's own only once
// it is declared as a metatype. The declaration stands at global scope, as Qt requires, and
// startUp_data needs it for its "answers" column.
Q_DECLARE_METATYPE(std::vector<std::optional<QString>>)

namespace {
// Turns a row's answers into the queue a session takes. Each entry answers one file dialog, in
// order, and an empty optional means the user cancels it.
std::deque<std::optional<QString>> Answers(const std::vector<std::optional<QString>>& answers)
{
    // The braces pick the constructor from a pair of iterators, since an iterator does not convert
    // to an optional name.
    return {answers.begin(), answers.end()};
}

// The window as it is when the user sees it: layout done.
void Settle(QWidget& window)
{
    // Activating the layout carries out a pending one at once, and the event loop then delivers
    // what that posted. Sizes read before both steps could still be the old ones.
    window.layout()->activate();
    QCoreApplication::processEvents();
}
}  // namespace

// Each test builds a TViewerSession, which runs the start-up with the given arguments and answers
// the file dialogs from a queue. The tests then drive the global Form1 through its menu handlers,
// key clicks or events, and compare the window, the files on disk and the dialogs recorded in
// session.Dialogs. Form1 is used only while a session is alive, so a session has to come first.
class TMainWindowTest : public QObject {
    Q_OBJECT

private:
    // One folder serves the whole run, because QTest calls the test functions on one object. What
    // one test writes is still there for the next, so tests that list a folder or need a file to
    // be absent from it make a QTemporaryDir of their own.
    QTemporaryDir FFolder;
    QString Path(const QString& name) const { return FFolder.filePath(name); }

private slots:
    void designedWindow()
    {
        TViewerSession session;  // no argument: the open dialog, cancelled
        // Kinds() lists the dialogs in the order they came up, so comparing the whole list also
        // catches a dialog too many.
        QCOMPARE(session.Dialogs.Kinds(), QStringList{"open"});
        TForm1& form = *Form1;
        Settle(form);
        QCOMPARE(form.windowTitle(), QString("zov v0.1 viewer"));
        // This is the client size of the window with nothing open. startUp expects the same width
        // of 409 again in every row that ends without a picture.
        QCOMPARE(form.ClientWidth(), 409);
        QCOMPARE(form.ClientHeight(), 128);
        QCOMPARE(form.pos(), QPoint(192, 116));
        QCOMPARE(form.FBitmap.Width(), 0);
        // The codec exists even without a picture, and shortcutsReachTheMenu expects one after
        // closing too.
        QVERIFY(form.FCodec != nullptr);
        QVERIFY(!form.View->HasReconstruction());
        // The control window is made at start-up but stays hidden until a save to a .zov name
        // shows it, as saveByEnding checks.
        QVERIFY(ZOVControlForm != nullptr && ZOVControlForm->isHidden());
        // Nothing to save, close or zoom while nothing is open.
        for (QAction* action : {form.miSave, form.miClose, form.miZoomIn, form.miFit, form.miActualSize})
            QVERIFY2(!action->isEnabled(), qPrintable(action->objectName()));
        QVERIFY(form.miOpen->isEnabled() && form.miQuit->isEnabled());

        const QList<QAction*> menus = form.menuBar()->actions();
        QCOMPARE(menus.size(), 3);
        QCOMPARE(menus[0]->text(), QString("&File"));
        QCOMPARE(menus[1]->text(), QString("&View"));
        QCOMPARE(menus[2]->text(), QString("&Help"));
        // QMenu::actions() also counts separators and submenus, so the six entries are five items
        // and one separator. The positions below are part of the check.
        const QList<QAction*> file = form.miFile->actions();
        QCOMPARE(file.size(), 6);
        QCOMPARE(file[0], form.miOpen);
        QCOMPARE(file[1], form.miSave);
        QCOMPARE(file[2], form.miRecent->menuAction());
        QCOMPARE(file[3], form.miClose);
        QVERIFY(file[4]->isSeparator());
        QCOMPARE(file[5], form.miQuit);
        QCOMPARE(form.miHelp->actions(), QList<QAction*>{form.miAbout});
        QCOMPARE(form.miAbout->text(), QString("&About"));
    }

    void menuTextsAndShortcuts_data()
    {
        // The first column is the action's object name, by which the test looks it up, not its
        // menu text.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("keys");
        QTest::newRow("open") << "miOpen" << "&Open" << "Ctrl+O";
        QTest::newRow("save") << "miSave" << "&Save" << "Ctrl+S";
        QTest::newRow("close") << "miClose" << "&Close" << "Ctrl+W";
        QTest::newRow("quit") << "miQuit" << "&Quit" << "Ctrl+Q";
        // Two shortcuts for one action, with the primary one first. On many keyboards plus is
        // typed with Shift on the equals key, so the second spares the user the Shift.
        QTest::newRow("zoom in") << "miZoomIn" << "Zoom &in" << "Ctrl++, Ctrl+=";
        QTest::newRow("zoom out") << "miZoomOut" << "Zoom &out" << "Ctrl+-";
        QTest::newRow("fit") << "miFit" << "&Fit to window" << "Ctrl+F";
        QTest::newRow("1:1") << "miActualSize" << "&Actual size (1:1)" << "Ctrl+0";
    }

    void menuTextsAndShortcuts()
    {
        QFETCH(QString, action);
        QFETCH(QString, text);
        QFETCH(QString, keys);
        TViewerSession session;
        // The search by object name finds an action only if it is a descendant of Form1 and its
        // object name was set. A renamed action fails here rather than at compile time.
        auto* found = Form1->findChild<QAction*>(action);
        QVERIFY(found != nullptr);
        QCOMPARE(found->text(), text);
        QStringList shortcuts;
        // toString() gives the portable spelling by default, so the expected keys do not change
        // with the platform or the language.
        for (const QKeySequence& key : found->shortcuts())
            shortcuts << key.toString();
        // The joined text fixes the order as well: "Ctrl+=, Ctrl+-" style lists in another order
        // would not match.
        QCOMPARE(shortcuts.join(", "), keys);
    }

    void startUp_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // What the user answers to the file dialogs, while the "dialogs" column below is the exact
        // list of dialogs that must come up, error boxes included.
        QTest::addColumn<std::vector<std::optional<QString>>>("answers");
        QTest::addColumn<QStringList>("dialogs");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("width");  // of the picture, 0: nothing open

        // QTest calls the data function before the first row runs, so these files are on disk for
        // every row. The default picture is 6 by 5, hence the width 6 in the bitmap row; the zov
        // is 7 wide.
        WriteBitmapFile(MakeColourPicture(), Path("start.bmp"));
        WriteZovFile(MakeColourPicture(7, 3), Path("start.zov"), 333, 33);
        // Two bytes cannot even hold the word count, which takes the first four bytes of a stream.
        WriteBytes(Path("garbage.zov"), QByteArray("zz"));
        // Only the name is made; the file is never written.
        const QString missing = Path("missing.zov");
        using Names = std::vector<std::optional<QString>>;

        QTest::newRow("no argument, cancelled") << QStringList{} << Names{std::nullopt}
                                                << QStringList{"open"} << "zov v0.1 viewer" << 0;
        QTest::newRow("no argument, bitmap chosen") << QStringList{} << Names{Path("start.bmp")}
                                                    << QStringList{"open"} << "start.bmp - zov viewer" << 6;
        QTest::newRow("one zov argument") << QStringList{Path("start.zov")} << Names{}
                                          << QStringList{} << "start.zov - zov viewer" << 7;
        // With two arguments neither is opened. The open dialog comes up as if there were none,
        // and here it is cancelled.
        QTest::newRow("two arguments ignored") << QStringList{Path("start.zov"), Path("start.zov")}
                                               << Names{std::nullopt} << QStringList{"open"}
                                               << "zov v0.1 viewer" << 0;
        // A bad argument ends in the error box alone. The open dialog does not come up afterwards
        // to ask for another file.
        QTest::newRow("missing file") << QStringList{missing} << Names{} << QStringList{"error"}
                                      << "zov v0.1 viewer" << 0;
        QTest::newRow("damaged file") << QStringList{Path("garbage.zov")} << Names{}
                                      << QStringList{"error"} << "zov v0.1 viewer" << 0;
        // The failure comes after the dialog, and the user is not asked a second time.
        QTest::newRow("bad file in the start-up dialog") << QStringList{} << Names{Path("garbage.zov")}
                                                         << QStringList{"open", "error"}
                                                         << "zov v0.1 viewer" << 0;
    }

    void startUp()
    {
        QFETCH(QStringList, arguments);
        QFETCH(std::vector<std::optional<QString>>, answers);
        QFETCH(QStringList, dialogs);
        QFETCH(QString, caption);
        QFETCH(int, width);

        // The constructor runs the whole start-up, so the dialogs have been answered and the
        // outcome is settled when it returns.
        TViewerSession session(arguments, Answers(answers));
        QCOMPARE(session.Dialogs.Kinds(), dialogs);
        QCOMPARE(Form1->windowTitle(), caption);
        QCOMPARE(Form1->FBitmap.Width(), width);
        if (width == 0)
            QCOMPARE(Form1->ClientWidth(), 409);
        // A failure at start-up is reported under the program's title and
        // leaves no document open.
        for (const TShownDialog& error : session.Dialogs.OfKind("error")) {
            // With no document open the box carries the bare program title. Once one is open its
            // caption stands there instead, as failedOpenChangesNothing checks.
            QCOMPARE(error.Title, QString("zovview"));
            QVERIFY2(!error.Text.isEmpty(), "the error box names the failure");
            QCOMPARE(Form1->FBitmap.Width(), 0);
        }
    }

    // A command-line argument and File > Open both tell the file's kind by
    // its content, whatever its name says.
    void opensByContent_data()
    {
        // The format decides which bytes are written and the name only what the file is called, so
        // rows can make the two disagree.
        QTest::addColumn<QString>("format");  // what is written: bmp, png, jpeg or zov
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("commandLine");
        // Seven files by two ways of opening give fourteen rows. The prefix from "how" keeps their
        // names apart in the test log.
        for (const bool commandLine : {true, false}) {
            const char* how = commandLine ? "argument" : "open dialog";
            QTest::addRow("%s: bitmap", how) << "bmp" << "photo.bmp" << commandLine;
            QTest::addRow("%s: PNG", how) << "png" << "photo.png" << commandLine;
            QTest::addRow("%s: JPEG", how) << "jpeg" << "photo.jpg" << commandLine;
            QTest::addRow("%s: zov", how) << "zov" << "photo.zov" << commandLine;
            QTest::addRow("%s: zov named .bmp", how) << "zov" << "really-zov.bmp" << commandLine;
            QTest::addRow("%s: bitmap named .zov", how) << "bmp" << "really-bmp.zov" << commandLine;
            QTest::addRow("%s: PNG without an ending", how) << "png" << "photo" << commandLine;
        }
    }

    void opensByContent()
    {
        QFETCH(QString, format);
        QFETCH(QString, name);
        QFETCH(bool, commandLine);
        QTemporaryDir folder;
        const QString file = folder.filePath(name);
        const TBitmap picture = MakeColourPicture(9, 7);
        // Starts as a copy so that it has the right size. For bmp and png it stays as it is, since
        // both are lossless; the other two formats replace the pixels.
        TBitmap expected = picture;
        if (format == "bmp") {
            WriteBitmapFile(picture, file);
        } else if (format == "zov") {
            // WriteZovFile returns the picture as the written stream decodes, which need not equal
            // the source, so that is what the window must show.
            expected = WriteZovFile(picture, file, 333, 33);
        } else {
            // Written by Qt, independently of the viewer's readers. A JPEG
            // is lossy: what it holds is what Qt reads back.
            QVERIFY(ToQImage(picture).save(file, format == "png" ? "PNG" : "JPEG", 100));
            // The rows are copied byte for byte below, so the image must first have three bytes a
            // pixel in the bitmap's own channel order.
            const QImage back = QImage(file).convertToFormat(QImage::Format_BGR888);
            // Going row by row through ScanLine leaves the order of rows in memory to each class.
            // The copy takes the padding too: a QImage row of 9 pixels is 27 bytes rounded up to
            // 28, and the bitmap's stride must not exceed that.
            for (int y = 0; y < back.height(); ++y)
                std::copy_n(back.constScanLine(y), expected.Stride(), expected.ScanLine(y));
        }

        // The file comes in by one way only: as the argument with no answers queued, or as the
        // answer to the dialog that start-up shows when there is no argument.
        TViewerSession session(commandLine ? QStringList{file} : QStringList{},
                               Answers(commandLine ? std::vector<std::optional<QString>>{}
                                                   : std::vector<std::optional<QString>>{file}));
        QCOMPARE(session.Dialogs.OfKind("error").size(), std::size_t{0});
        QCOMPARE(Form1->FBitmap, expected);
        // The caption keeps the name as it is, even where the ending contradicts the content.
        QCOMPARE(Form1->windowTitle(), name + " - zov viewer");
    }

    // A picture kind the viewer does not read is named in the error.
    void otherPictureKindRefused()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath("anim.zov");
        // The length is given because the data holds zero bytes. Without it the array would end at
        // the first one, after seven bytes instead of fourteen.
        WriteBytes(file, QByteArray("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14));
        TViewerSession session({file});
        const auto errors = session.Dialogs.OfKind("error");
        QCOMPARE(errors.size(), std::size_t{1});
        // The name ends in .zov, so the word GIF can only come from looking at the content.
        QVERIFY2(errors[0].Text.contains("anim.zov") && errors[0].Text.contains("GIF"),
                 qPrintable(errors[0].Text));
        QCOMPARE(Form1->FBitmap.Width(), 0);
    }

    void setDocumentName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kept");
        QTest::newRow("folder") << "/home/pics/cat.zov" << "cat.zov";
        QTest::newRow("no folder") << "cat.zov" << "cat.zov";
        // Nothing follows the last slash, so the name is empty and the caption becomes " - zov
        // viewer".
        QTest::newRow("folder only") << "/home/pics/" << "";
        // Only the forward slash separates folders here. A backslash is a legal character in a
        // file name on Unix-like systems, so cutting at it would lose part of the name.
        QTest::newRow("backslash is part of the name") << "C:\\pics\\cat.zov" << "C:\\pics\\cat.zov";
        QTest::newRow("backslash after the folder") << "/home/a\\b.zov" << "a\\b.zov";
        QTest::newRow("drive letter and slashes") << "C:/pics/cat.zov" << "cat.zov";
    }

    void setDocumentName()
    {
        QFETCH(QString, name);
        QFETCH(QString, kept);
        TViewerSession session;
        // This sets the name alone, with no picture opened. The window caption and the application
        // title must both follow it, since message boxes take the latter.
        Form1->SetDocumentName(name);
        QCOMPARE(Form1->FFileName, kept);
        QCOMPARE(Form1->windowTitle(), kept + " - zov viewer");
        QCOMPARE(ApplicationTitle(), kept + " - zov viewer");
    }

    // A picture that fits the screen is shown 1:1 in a client area of its
    // size; a smaller one after it shrinks the window.
    void openBitmapShowsIt()
    {
        const TBitmap large = MakeColourPicture(320, 240);
        const TBitmap small = MakeColourPicture(200, 150);
        WriteBitmapFile(large, Path("large.bmp"));
        WriteBitmapFile(small, Path("small.bmp"));
        TViewerSession session({}, {Path("large.bmp")});
        TForm1& form = *Form1;
        QCOMPARE(form.FBitmap, large);
        // The codec's tiling has to match the size of the open picture, so opening replaces it
        // along with the bitmap.
        QCOMPARE(form.FCodec->FTiling.Size, (TPoint{320, 240}));
        QCOMPARE(form.ClientWidth(), 320);
        QCOMPARE(form.ClientHeight(), 240);
        QCOMPARE(form.View->Zoom(), 1.0);
        // Comparing pixels directly works only because the zoom is 1 and the client area is
        // exactly as large as the picture.
        QCOMPARE(ClientPixels(form), large);
        QCOMPARE(form.windowTitle(), QString("large.bmp - zov viewer"));
        QCOMPARE(form.FFileName, QString("large.bmp"));
        QVERIFY(form.miSave->isEnabled());
        QCOMPARE(form.ZoomText(), QString("zoom 100%"));

        // The start-up dialog has used the first answer, so the next one is queued just before the
        // menu is used.
        session.Dialogs.FileAnswers = {Path("small.bmp")};
        form.miOpenClick();
        // 200 is less than the 409 of the empty window, so the size at start-up is not a lower
        // limit.
        QCOMPARE(form.ClientWidth(), 200);
        QCOMPARE(form.ClientHeight(), 150);
        QCOMPARE(ClientPixels(form), small);
        QCOMPARE(form.FCodec->FTiling.Size, (TPoint{200, 150}));
        // The dialog starts from the last choice.
        QCOMPARE(session.Dialogs.Shown.back().Text, Path("large.bmp"));
    }

    void openZovShowsDecoding()
    {
        // The two numbers are encoder settings. Whatever they cost in quality, the expected
        // picture is the decoded one and not the source.
        const TBitmap decoded = WriteZovFile(MakeColourPicture(9, 7), Path("pic.zov"), 500, 50);
        TViewerSession session({}, {Path("pic.zov")});
        TForm1& form = *Form1;
        QCOMPARE(form.FBitmap, decoded);
        QCOMPARE(form.FCodec->FTiling.Size, (TPoint{9, 7}));
        QCOMPARE(ClientPixels(form), decoded);
        QCOMPARE(form.windowTitle(), QString("pic.zov - zov viewer"));
    }

    void saveByEnding_data()
    {
        // The ending counts only when it follows a dot at the end of the file name itself, in
        // upper or lower case. The rows marked "none" each miss one of these conditions or name a
        // kind that cannot be saved.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");  // "bmp", "png", "zov" or "none"
        QTest::newRow("upper-case BMP") << "OUT.BMP" << "bmp";
        QTest::newRow("png") << "out.png" << "png";
        QTest::newRow("mixed-case ZoV") << "out.ZoV" << "zov";
        QTest::newRow("bmp without a dot") << "outbmp" << "none";
        QTest::newRow("bmp after another letter") << "photo.xbmp" << "none";
        QTest::newRow("no ending") << "photo" << "none";
        QTest::newRow("dot in the folder only") << "sub.bmp/photo" << "none";
        QTest::newRow("jpg") << "out.jpg" << "jpeg";
        QTest::newRow("upper-case JPEG") << "OUT.JPEG" << "jpeg";
        QTest::newRow("gif") << "out.gif" << "none";
    }

    void saveByEnding()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QTemporaryDir folder;
        // Needed by the row whose dot is in the folder name. It is made for every row so that the
        // expected listing below is the same for all.
        QDir(folder.path()).mkdir("sub.bmp");
        const TBitmap picture = MakeColourPicture();
        WriteBitmapFile(picture, folder.filePath("in.bmp"));
        TViewerSession session({}, {folder.filePath("in.bmp")});
        session.Dialogs.FileAnswers = {folder.filePath(name)};
        Form1->miSaveClick();
        QStringList entries{"in.bmp", "sub.bmp"};

        if (kind == "bmp" || kind == "png" || kind == "jpeg") {
            const QByteArray bytes = FileBytes(folder.filePath(name));
            // The first bytes show that the ending chose the format, not just the name. A reader
            // that goes by content would accept a wrongly chosen format without complaint.
            const char* magic = kind == "bmp" ? "BM" : kind == "png" ? "\x89PNG" : "\xff\xd8\xff";
            QVERIFY(bytes.startsWith(magic));
            const TBitmap back = LoadPictureFile(ToFileSystemName(folder.filePath(name)));
            if (kind == "jpeg")  // lossy: the size only
                QCOMPARE(QSize(back.Width(), back.Height()), QSize(picture.Width(), picture.Height()));
            else
                QCOMPARE(back, picture);
            QCOMPARE(Form1->windowTitle(), name + " - zov viewer");
            QVERIFY(ZOVControlForm->isHidden());
        } else if (kind == "zov") {
            // Only the control window opens; nothing is written yet.
            QVERIFY(!ZOVControlForm->isHidden());
            QCOMPARE(ZOVControlForm->windowTitle(), "zov control - " + name);
            // The caption still names the old file, because the document takes the new name only
            // when something has been saved.
            QCOMPARE(Form1->windowTitle(), QString("in.bmp - zov viewer"));
            QCOMPARE(FolderEntries(folder.path()), entries);
        } else {
            const auto warnings = session.Dialogs.OfKind("warning");
            QCOMPARE(warnings.size(), std::size_t{1});
            for (const char* ending : {".zov", ".bmp", ".png", ".jpg"})
                QVERIFY2(warnings[0].Text.contains(ending), qPrintable(warnings[0].Text));
            // For "sub.bmp/photo" this looks for "photo", the part the user would recognise.
            QVERIFY(warnings[0].Text.contains(StripFolder(name)));
            QCOMPARE(FolderEntries(folder.path()), entries);
            QVERIFY(ZOVControlForm->isHidden());
        }
        // Saving never alters the open picture. After a JPEG save the window keeps its exact
        // pixels, not the lossy ones in the file.
        QCOMPARE(Form1->FBitmap, picture);
    }

    void saveOfOpenedZovWritesItsRendering()
    {
        const TBitmap decoded = WriteZovFile(MakeColourPicture(), Path("src.zov"), 400, 40);
        // The argument opens the source without a dialog, so the one queued answer is left for the
        // save dialog.
        TViewerSession session({Path("src.zov")}, {Path("rendered.bmp")});
        Form1->miSaveClick();
        QCOMPARE(LoadPictureFile(ToFileSystemName(Path("rendered.bmp"))), decoded);
    }

    void replacingAsksFirst()
    {
        QTemporaryDir folder;
        WriteBitmapFile(MakeColourPicture(), folder.filePath("in.bmp"));
        const QString target = folder.filePath("old.bmp");
        // Not a picture on purpose: comparing these bytes shows at once whether the file was
        // touched.
        WriteBytes(target, "the old file");
        TViewerSession session({}, {folder.filePath("in.bmp")});

        // The user declines the replacement. The old bytes and the old caption must both remain,
        // so the save has to stop before the file is opened for writing.
        session.Dialogs.ReplaceExisting = false;
        session.Dialogs.FileAnswers = {target};
        Form1->miSaveClick();
        QCOMPARE(session.Dialogs.OfKind("replace").size(), std::size_t{1});
        QCOMPARE(FileBytes(target), QByteArray("the old file"));
        QCOMPARE(Form1->windowTitle(), QString("in.bmp - zov viewer"));

        session.Dialogs.ReplaceExisting = true;
        session.Dialogs.FileAnswers = {target};
        Form1->miSaveClick();
        // Reading the file back proves the replacement is complete, with no trace of the old
        // bytes.
        QCOMPARE(LoadPictureFile(ToFileSystemName(target)), Form1->FBitmap);
        QCOMPARE(Form1->windowTitle(), QString("old.bmp - zov viewer"));
    }

    // A failed open, of either kind, leaves the open document, its caption
    // and the application title as they were.
    void failedOpenChangesNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");  // empty: made in the test
        QTest::newRow("zov shorter than its word count") << "short.zov" << QByteArray("ab");
        QTest::newRow("zov whose words end inside the picture") << "cut.zov" << QByteArray();
        // A lone "-" means that no file is written, unlike an empty value, which means the test
        // builds the bytes itself.
        QTest::newRow("zov that does not exist") << "absent.zov" << QByteArray("-");
        QTest::newRow("bitmap that is not a picture") << "text.bmp" << QByteArray("not a bitmap at all");
        QTest::newRow("bitmap that does not exist") << "absent.bmp" << QByteArray("-");
        // 4096 is one more than the largest side, and the error has to name that limit, 4095.
        QTest::newRow("bitmap 4096 wide") << "wide.bmp" << QByteArray();
        QTest::newRow("bitmap 4096 high") << "high.bmp" << QByteArray();
    }

    void failedOpenChangesNothing()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QTemporaryDir folder;
        const QString bad = folder.filePath(name);
        if (name == "cut.zov") {
            // A real stream whose word count is cut to one word: the header
            // reads, the first block record runs past the end.
            WriteZovFile(MakeColourPicture(40, 30), bad, 999, 999);
            // The word count is the first four bytes, lowest byte first, so 1, 0, 0, 0 reads as
            // one word. The rest of the stream stays intact, and only the count makes it end
            // early.
            QByteArray stream = FileBytes(bad);
            stream[0] = 1;
            stream[1] = stream[2] = stream[3] = 0;
            WriteBytes(bad, stream);
        } else if (name == "wide.bmp") {
            // One pixel high keeps the file small while the width alone breaks the limit.
            WriteBitmapFile(MakeFlatPicture(4096, 1, 10, 20, 30), bad);
        } else if (name == "high.bmp") {
            WriteBitmapFile(MakeFlatPicture(1, 4096, 10, 20, 30), bad);
        } else if (bytes != "-") {
            WriteBytes(bad, bytes);
        }
        const TBitmap picture = MakeColourPicture();
        WriteBitmapFile(picture, folder.filePath("good.bmp"));

        TViewerSession session({}, {folder.filePath("good.bmp")});
        TForm1& form = *Form1;
        // Kept only to compare addresses. A failed open must leave this very object in place, not
        // swap in an equal one.
        const TZOV* codec = form.FCodec.get();
        session.Dialogs.FileAnswers = {bad};
        form.miOpenClick();

        const auto errors = session.Dialogs.OfKind("error");
        QCOMPARE(errors.size(), std::size_t{1});
        // The box takes its title from the open document, not from the file that failed.
        QCOMPARE(errors[0].Title, QString("good.bmp - zov viewer"));
        QVERIFY2(errors[0].Text.contains(name), qPrintable(errors[0].Text));
        if (name == "wide.bmp" || name == "high.bmp")
            QVERIFY2(errors[0].Text.contains("4095"), qPrintable(errors[0].Text));
        QCOMPARE(form.windowTitle(), QString("good.bmp - zov viewer"));
        QCOMPARE(form.FFileName, QString("good.bmp"));
        QCOMPARE(ApplicationTitle(), QString("good.bmp - zov viewer"));
        QCOMPARE(form.FBitmap, picture);
        QCOMPARE(form.FCodec.get(), codec);
        QCOMPARE(form.FCodec->FTiling.Size, (TPoint{6, 5}));
        QCOMPARE(ClientPixels(form), picture);
    }

    void saveWithoutDocument()
    {
        TViewerSession session;
        // Drops the open dialog recorded at start-up, so the list below holds only what the save
        // click caused.
        session.Dialogs.Shown.clear();
        // The handler is called directly because the action is disabled with nothing open, and a
        // disabled action would not run it.
        Form1->miSaveClick();
        QCOMPARE(session.Dialogs.Kinds(), QStringList{"warning"});
        QCOMPARE(session.Dialogs.Shown[0].Text, QString("no source :("));
    }

    void about()
    {
        TViewerSession session;
        session.Dialogs.Shown.clear();
        Form1->miAboutClick();
        QCOMPARE(session.Dialogs.Kinds(), QStringList{"warning"});
        const QString credit = session.Dialogs.Shown[0].Text;
        QVERIFY(!credit.isEmpty() && !credit.contains('\n'));
    }

    void shortcutsReachTheMenu()
    {
        WriteBitmapFile(MakeColourPicture(), Path("keys.bmp"));
        TViewerSession session;
        Form1->show();
        // Qt matches shortcuts against the active window, so keys sent before the window is active
        // could be lost.
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        session.Dialogs.Shown.clear();
        // Save is disabled while nothing is open.
        QTest::keyClick(Form1, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(session.Dialogs.Kinds(), QStringList{});
        session.Dialogs.FileAnswers = {Path("keys.bmp")};
        QTest::keyClick(Form1, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(session.Dialogs.Kinds(), QStringList{"open"});
        QCOMPARE(Form1->FFileName, QString("keys.bmp"));
        QTest::keyClick(Form1, Qt::Key_S, Qt::ControlModifier);
        // The open dialog used the only answer, so the save dialog counts as cancelled. That is
        // enough, since the point is that the key now reaches the handler.
        QCOMPARE(session.Dialogs.Kinds(), (QStringList{"open", "save"}));

        // Ctrl+W closes the document, Ctrl+Q the window.
        QTest::keyClick(Form1, Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(Form1->FBitmap.Width(), 0);
        QCOMPARE(Form1->windowTitle(), QString("zov v0.1 viewer"));
        // With nothing open the two titles differ: the window shows its version caption and the
        // application its short name.
        QCOMPARE(ApplicationTitle(), QString("zovview"));
        QVERIFY(!Form1->miSave->isEnabled());
        QVERIFY(Form1->FCodec != nullptr);
        QTest::keyClick(Form1, Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!Form1->isVisible());
    }

    // Recent files are kept between runs, newest first, without repeats;
    // one that has gone is reported and dropped.
    void recentFiles()
    {
        // The list outlives a session, so files opened by earlier tests would otherwise show up in
        // it.
        ClearViewerSettings();
        QTemporaryDir folder;
        QStringList names;
        for (const char* name : {"one.bmp", "two.bmp", "three.bmp"}) {
            names << folder.filePath(name);
            WriteBitmapFile(MakeColourPicture(), names.back());
        }
        {
            // This session ends with its block before the next one starts, so what the second sees
            // can only come from the stored settings.
            TViewerSession session({names[0]});
            for (const QString& name : {names[1], names[2], names[0]}) {
                session.Dialogs.FileAnswers = {name};
                Form1->miOpenClick();
            }
            // The files were opened in the order one, two, three, one. Opening "one" again moves
            // it to the front instead of adding a fourth entry, which gives one, three, two.
            QCOMPARE(RecentFiles(), (QStringList{names[0], names[2], names[1]}));
            QCOMPARE(LastFolder(), folder.path());
        }
        TViewerSession session;
        const QList<QAction*> entries = Form1->miRecent->actions();
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[1]->text(), names[2]);
        // Opening "three" moves it to the front, so the order is now three, one, two.
        entries[1]->trigger();
        QCOMPARE(Form1->FFileName, QString("three.bmp"));

        QFile::remove(names[1]);
        // The actions are fetched again because the last opening changed the list. Index 2 is now
        // "two", the file just removed.
        Form1->miRecent->actions()[2]->trigger();
        QCOMPARE(session.Dialogs.OfKind("error").size(), std::size_t{1});
        QCOMPARE(Form1->FFileName, QString("three.bmp"));
        QCOMPARE(RecentFiles(), (QStringList{names[2], names[0]}));
        QCOMPARE(Form1->miRecent->actions().size(), 2);
    }

    // A warning about a picture read anyway shows in the status bar.
    void pictureWarningInTheStatusBar()
    {
        QImage transparent(8, 6, QImage::Format_ARGB32);
        // An alpha of 100 out of 255 makes every pixel partly transparent, and PNG keeps that on
        // disk.
        transparent.fill(QColor(10, 200, 30, 100));
        QVERIFY(transparent.save(Path("alpha.png"), "PNG"));
        TViewerSession session({Path("alpha.png")});
        QCOMPARE(session.Dialogs.OfKind("error").size(), std::size_t{0});
        // Retried for a while, since the message may appear only once events have been processed.
        QTRY_VERIFY(Form1->statusBar()->currentMessage().contains("alpha.png"));
        QVERIFY(Form1->statusBar()->currentMessage().contains("transparency"));
    }

    // A file dropped on the window opens by its content; what is not a
    // local file is not taken.
    void dropOpensFile()
    {
        const TBitmap picture = MakeColourPicture(30, 20);
        // Zov content under a .bmp name, so opening it correctly shows that a drop goes by content
        // as well.
        const TBitmap decoded = WriteZovFile(picture, Path("dropped.bmp"), 500, 50);
        TViewerSession session;
        // Plays a drop as Qt delivers it: the drop follows only if the window accepted the drag on
        // entry. The result tells whether it did, not whether the file opened.
        auto drop = [](const QList<QUrl>& urls) {
            QMimeData data;
            data.setUrls(urls);
            // The event keeps only a pointer to the data. That is enough because sendEvent returns
            // after the event is handled, while the data is still in scope.
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(Form1, &enter);
            if (!enter.isAccepted())
                return false;
            QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(Form1, &dropped);
            return true;
        };
        // A web address and an empty list are both turned away on entry, so no drop is sent and no
        // error box comes up.
        QVERIFY(!drop({QUrl("https://example.org/a.png")}));
        QVERIFY(!drop({}));
        QCOMPARE(Form1->FBitmap.Width(), 0);
        QVERIFY(drop({QUrl::fromLocalFile(Path("dropped.bmp"))}));
        QCOMPARE(Form1->FBitmap, decoded);
        QCOMPARE(Form1->windowTitle(), QString("dropped.bmp - zov viewer"));
        QCOMPARE(session.Dialogs.OfKind("error").size(), std::size_t{0});
    }
};

ZOV_VIEWER_TEST_MAIN(TMainWindowTest)
#include "main_window_test.moc"
