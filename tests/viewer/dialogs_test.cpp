// Tests of the real Qt dialogs, answered here as a user answers them.
// How they are set up, the save dialog's question before replacing a file,
// and the boxes a handler shows.
#include "viewer_test_support.h"

#include "../../viewer/dialogs.h"
#include "../../viewer/settings.h"
#include "../../viewer/startup.h"
#include "../../viewer/zov_viewer_unit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {
// Owns the pending answers of one test: whatever it did not answer dies
// with it instead of answering a later test's dialog.
std::unique_ptr<QObject> AnswerScope;

// Calls `answer` with the next modal dialog of type T once it is up.
template <class T>
void WhenShown(std::function<void(T*)> answer, int triesLeft = 200)
{
    QTimer::singleShot(10, AnswerScope.get(), [answer, triesLeft] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (dialog != nullptr && dialog->isVisible())
            answer(dialog);
        else if (triesLeft > 0)
            WhenShown<T>(answer, triesLeft - 1);
    });
}

// Types a full name into a file dialog, as a user does, and presses its
// accept button. A full name does not depend on the folder the dialog is
// still loading.
void ChooseName(QFileDialog* dialog, const QString& name)
{
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (edit != nullptr)
        edit->setText(name);
    QMetaObject::invokeMethod(dialog, "accept");
}

struct TSeenBox {
    QString Title;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    int Buttons = 0;
    bool Seen = false;
};

// Records the next message box and presses its OK button.
void AcceptNextBox(TSeenBox& seen)
{
    WhenShown<QMessageBox>([&seen](QMessageBox* box) {
        seen = {box->windowTitle(), box->text(), box->icon(),
                static_cast<int>(box->buttons().size()), true};
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
    });
}
}  // namespace

class TDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void init() { AnswerScope = std::make_unique<QObject>(); }
    void cleanup()
    {
        AnswerScope.reset();
        SetDialogs(nullptr);
    }

    void fileDialogs_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("open") << false;
        QTest::newRow("save") << true;
    }

    void fileDialogs()
    {
        QFETCH(bool, save);
        const auto kind = save ? TFileDialogKind::Save : TFileDialogKind::Open;
        const auto dialog = TQtDialogs::MakeFileDialog(nullptr, kind, QString());
        const QStringList filters = dialog->nameFilters();
        QVERIFY2(filters.first().startsWith("All pictures ("), qPrintable(filters.join(";;")));
        for (const char* pattern : {"*.zov", "*.bmp", "*.png", "*.jpg", "*.jpeg"})
            QVERIFY(filters.first().contains(pattern));
        for (const char* filter : {"zov file (*.zov)", "bitmap (*.bmp)", "PNG picture (*.png)", "JPEG picture (*.jpg *.jpeg)"})
            QVERIFY2(filters.contains(filter), filter);
        QCOMPARE(filters.contains("All files (*)"), !save);
        QCOMPARE(dialog->selectedNameFilter(), save ? QString("zov file (*.zov)") : filters.first());
        QCOMPARE(dialog->defaultSuffix(), save ? QString("zov") : QString());
        QCOMPARE(dialog->acceptMode(), save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        QCOMPARE(dialog->fileMode(), save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        QVERIFY(!dialog->testOption(QFileDialog::DontConfirmOverwrite));
    }

    // Without a previous choice a dialog starts in the last folder used.
    void startsInTheLastFolder()
    {
        QTemporaryDir folder;
        SetLastFolder(folder.path());
        for (const auto kind : {TFileDialogKind::Open, TFileDialogKind::Save})
            QCOMPARE(TQtDialogs::MakeFileDialog(nullptr, kind, QString())->directory().absolutePath(),
                     QDir(folder.path()).absolutePath());
        const QString earlier = QDir::temp().filePath("earlier.bmp");
        QCOMPARE(TQtDialogs::MakeFileDialog(nullptr, TFileDialogKind::Open, earlier)->directory().absolutePath(),
                 QDir::temp().absolutePath());
    }

    // A file dialog parented to a window opens over it.
    void dialogOverItsWindow()
    {
        QWidget window;
        window.setGeometry(200, 150, 500, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QRect placed;
        WhenShown<QFileDialog>([&](QFileDialog* dialog) {
            placed = dialog->frameGeometry();
            dialog->reject();
        });
        QString name, filter;
        TQtDialogs().RunFileDialog(&window, TFileDialogKind::Save, name, filter);
        QVERIFY(!placed.isNull());
        QVERIFY2(window.frameGeometry().contains(placed.center()), qPrintable(QString("%1,%2").arg(placed.x()).arg(placed.y())));
    }

    // The save dialog as a user works it: a new name is taken as typed, an
    // existing one only after the user agrees to replace it.
    void saveDialogAsksBeforeReplacing()
    {
        QTemporaryDir folder;
        const QString existing = folder.filePath("there.bmp");
        WriteBytes(existing, "old");
        TQtDialogs dialogs;

        for (const bool agree : {false, true}) {
            QString question;
            bool stillOpen = false;
            WhenShown<QFileDialog>([&](QFileDialog* dialog) {
                WhenShown<QMessageBox>([&](QMessageBox* box) {
                    question = box->text();
                    if (QAbstractButton* button = box->button(agree ? QMessageBox::Yes : QMessageBox::No))
                        button->click();
                });
                ChooseName(dialog, existing);
                stillOpen = dialog->isVisible();
                if (stillOpen)
                    dialog->reject();
            });
            QString name, filter;
            const bool chosen = dialogs.RunFileDialog(nullptr, TFileDialogKind::Save, name, filter);
            QVERIFY2(question.contains("there.bmp"), qPrintable(question));
            QCOMPARE(chosen, agree);
            QCOMPARE(stillOpen, !agree);
            if (agree)
                QCOMPARE(name, existing);
        }

        // A new name without an ending gets the chosen filter's, none for
        // "All pictures"; a name with an ending keeps it.
        const QList<std::pair<QString, QString>> cases{{"zov file (*.zov)", "plain.zov"},
                                                       {"bitmap (*.bmp)", "plain.bmp"},
                                                       {"PNG picture (*.png)", "plain.png"},
                                                       {"JPEG picture (*.jpg *.jpeg)", "plain.jpg"},
                                                       {"All pictures (*.zov *.bmp *.png *.jpg *.jpeg)", "plain"}};
        for (const auto& [chosenFilter, expected] : cases) {
            WhenShown<QFileDialog>([&, chosenFilter = chosenFilter](QFileDialog* dialog) {
                dialog->selectNameFilter(chosenFilter);
                emit dialog->filterSelected(chosenFilter);
                ChooseName(dialog, folder.filePath("plain"));
            });
            QString name, filter;
            QVERIFY(dialogs.RunFileDialog(nullptr, TFileDialogKind::Save, name, filter));
            QCOMPARE(name, folder.filePath(expected));
            QCOMPARE(filter, chosenFilter);
        }
        WhenShown<QFileDialog>([&](QFileDialog* dialog) { ChooseName(dialog, folder.filePath("kept.png")); });
        QString name, filter;
        QVERIFY(dialogs.RunFileDialog(nullptr, TFileDialogKind::Save, name, filter));
        QCOMPARE(name, folder.filePath("kept.png"));
    }

    void boxes()
    {
        const auto warning = TQtDialogs::MakeWarningBox(nullptr, "careful");
        QCOMPARE(warning->windowTitle(), QString("Warning"));
        QCOMPARE(warning->icon(), QMessageBox::Warning);
        QCOMPARE(warning->standardButtons(), QMessageBox::Ok);
        QCOMPARE(warning->text(), QString("careful"));
        const auto error = TQtDialogs::MakeErrorBox(nullptr, "a.zov - zov viewer", "it failed");
        QCOMPARE(error->windowTitle(), QString("a.zov - zov viewer"));
        QCOMPARE(error->icon(), QMessageBox::Critical);
        QCOMPARE(error->standardButtons(), QMessageBox::Ok);
        QCOMPARE(error->text(), QString("it failed"));
    }

    // A failure at start-up comes up in the real error box, start-up goes on.
    void startUpFailureInTheErrorBox()
    {
        QTemporaryDir folder;
        const QString missing = folder.filePath("missing.zov");
        TSeenBox seen;
        AcceptNextBox(seen);
        StartViewer({missing});
        QVERIFY(seen.Seen);
        QCOMPARE(seen.Title, QString("zovview"));
        QCOMPARE(seen.Icon, QMessageBox::Critical);
        QCOMPARE(seen.Buttons, 1);
        QVERIFY2(seen.Text.contains(missing), qPrintable(seen.Text));
        QCOMPARE(Form1->windowTitle(), QString("zov v0.1 viewer"));

        // Save with no document: the real warning box.
        TSeenBox warning;
        AcceptNextBox(warning);
        Form1->miSaveClick();
        QVERIFY(warning.Seen);
        QCOMPARE(warning.Title, QString("Warning"));
        QCOMPARE(warning.Icon, QMessageBox::Warning);
        QCOMPARE(warning.Buttons, 1);
        QCOMPARE(warning.Text, QString("no source :("));
        StopViewer();
    }
};

ZOV_VIEWER_TEST_MAIN(TDialogsTest)
#include "dialogs_test.moc"
