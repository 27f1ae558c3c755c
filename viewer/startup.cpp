// Creating and destroying the viewer's two windows in their order.
#include "startup.h"

#include "application.h"
#include "language.h"
#include "zov_viewer_control.h"
#include "zov_viewer_unit.h"

#include "../bits/zovbits.h"
#include "../imageio/picture_common.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace {
TPictureWarningSink EarlierSink;
}  // namespace

void StartViewer(const QStringList& arguments, const QLocale& locale)
{
    BuildBinomTables();
    InstallViewerLanguage(locale);
    // Warnings about pictures read anyway go to the main window's status
    // bar, through the event loop, whichever thread reads.
    EarlierSink = SetPictureWarningSink([](const std::string& warning) {
        const QString text = QString::fromLocal8Bit(warning.c_str());
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [text] {
                if (Form1 != nullptr)
                    Form1->ShowNote(text);
            },
            Qt::QueuedConnection);
    });
    SetApplicationTitle(ProgramTitle);
    Form1 = new TForm1;
    Form1->FormCreate(arguments);
    ZOVControlForm = new TZOVControlForm;
}

void StopViewer()
{
    delete ZOVControlForm;
    ZOVControlForm = nullptr;
    delete Form1;
    Form1 = nullptr;
    SetPictureWarningSink(EarlierSink);
    EarlierSink = nullptr;
    FreeBinomTables();
}
