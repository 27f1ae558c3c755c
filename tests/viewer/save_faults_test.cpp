// Tests of saves that fail: full disk, unwritable folder, folder name, missing folder.
// Whatever was at the name stays as it was, no temporary file is left, the
// message names the file, and the viewer's document is unchanged.
#include "viewer_test_support.h"

#include "../../viewer/application.h"
#include "../../viewer/zov_viewer_control.h"
#include "../../viewer/zov_viewer_unit.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <optional>

namespace {
// Files may grow to `bytes` only while it lives, as on a nearly full disk:
// a write beyond fails (EFBIG) instead of raising SIGXFSZ.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes)
    {
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &FSaved);
        rlimit limited = FSaved;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~TFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &FSaved);
        std::signal(SIGXFSZ, FOldHandler);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit FSaved{};
    void (*FOldHandler)(int) = nullptr;
};

// Folder permissions hold for this thread even when it runs as root: the
// capabilities that override them are dropped from the effective set while
// it lives and restored afterwards.
class TPermissionsEnforced {
public:
    TPermissionsEnforced()
    {
        if (geteuid() != 0)
            return;
        syscall(SYS_capget, &FHeader, FSaved);
        __user_cap_data_struct reduced[2] = {FSaved[0], FSaved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        FDropped = syscall(SYS_capset, &FHeader, reduced) == 0;
    }
    ~TPermissionsEnforced()
    {
        if (FDropped)
            syscall(SYS_capset, &FHeader, FSaved);
    }
    TPermissionsEnforced(const TPermissionsEnforced&) = delete;
    TPermissionsEnforced& operator=(const TPermissionsEnforced&) = delete;
    bool Holds() const { return geteuid() != 0 || FDropped; }

private:
    __user_cap_header_struct FHeader{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct FSaved[2]{};
    bool FDropped = false;
};
}  // namespace

class TSaveFaultsTest : public QObject {
    Q_OBJECT

private slots:
    void failedSaveChangesNothing_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("ending");
        for (const char* ending : {"bmp", "zov"})
            for (const char* fault : {"full disk over an existing file", "full device", "unwritable folder",
                                      "name is a folder", "missing folder"})
                QTest::addRow("%s, %s", fault, ending) << QString(fault) << QString(ending);
    }

    void failedSaveChangesNothing()
    {
        QFETCH(QString, fault);
        QFETCH(QString, ending);
        QTemporaryDir root;
        const QString folder = root.filePath("out");
        QVERIFY(QDir().mkdir(folder));
        QString target = folder + "/picture." + ending;
        const QByteArray oldBytes("the file that was there");
        if (fault == "full disk over an existing file" || fault == "unwritable folder")
            WriteBytes(target, oldBytes);
        else if (fault == "full device")
            QVERIFY(QFile::link("/dev/full", target));
        else if (fault == "name is a folder")
            QVERIFY(QDir().mkdir(target));
        else
            target = folder + "/nowhere/picture." + ending;
        const QStringList entriesBefore = FolderEntries(folder);

        const TBitmap picture = MakeColourPicture(64, 48);
        WriteBitmapFile(picture, root.filePath("in.bmp"));
        TViewerSession session({}, {root.filePath("in.bmp")});
        TForm1& form = *Form1;
        const TZOV* codec = form.FCodec.get();
        if (ending == "zov") {
            session.Dialogs.FileAnswers = {target};
            form.miSaveClick();
            QVERIFY(!ZOVControlForm->isHidden());
        }
        session.Dialogs.Shown.clear();
        session.Dialogs.FileAnswers = {target};

        const auto restorePermissions = qScopeGuard([&] {
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        {
            std::optional<TFileSizeLimit> fullDisk;
            std::optional<TPermissionsEnforced> permissions;
            if (fault == "full disk over an existing file")
                fullDisk.emplace(600);
            if (fault == "unwritable folder") {
                QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
                permissions.emplace();
                if (!permissions->Holds())
                    QSKIP("folder permissions cannot be enforced for this user");
            }
            if (ending == "bmp")
                form.miSaveClick();
            else
                QTest::mouseClick(ZOVControlForm->Button2, Qt::LeftButton);
        }

        // One clear message, titled with the document's name.
        const auto errors = session.Dialogs.OfKind("error");
        QCOMPARE(errors.size(), std::size_t{1});
        QCOMPARE(errors[0].Title, QString("in.bmp - zov viewer"));
        QVERIFY2(errors[0].Text.contains(target) && errors[0].Text.startsWith("Cannot"),
                 qPrintable(errors[0].Text));
        // Nothing at the name changed and nothing was left beside it.
        QCOMPARE(FolderEntries(folder), entriesBefore);
        if (fault == "full disk over an existing file" || fault == "unwritable folder")
            QCOMPARE(FileBytes(target), oldBytes);
        if (fault == "name is a folder")
            QVERIFY(QFileInfo(target).isDir() && FolderEntries(target).isEmpty());
        // The document, its name and the windows are as they were.
        QCOMPARE(form.FBitmap, picture);
        QCOMPARE(form.FCodec.get(), codec);
        QCOMPARE(form.windowTitle(), QString("in.bmp - zov viewer"));
        QCOMPARE(ApplicationTitle(), QString("in.bmp - zov viewer"));
        QCOMPARE(ClientPixels(form), picture);
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        if (ending == "zov")
            QVERIFY(!ZOVControlForm->isHidden());

        // The same save to a sound name then works.
        session.Dialogs.FileAnswers = {root.filePath("sound." + ending)};
        form.miSaveClick();
        if (ending == "zov")
            QTest::mouseClick(ZOVControlForm->Button2, Qt::LeftButton);
        QCOMPARE(session.Dialogs.OfKind("error").size(), std::size_t{1});
        QVERIFY(QFileInfo(root.filePath("sound." + ending)).size() > 0);
        QCOMPARE(form.windowTitle(),
                 "sound." + ending + (ending == "zov" ? " (reconstruction)" : "") + " - zov viewer");
    }
};

ZOV_VIEWER_TEST_MAIN(TSaveFaultsTest)
#include "save_faults_test.moc"
