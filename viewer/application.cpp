// Application title, failure reporting and the busy cursor.
#include "application.h"

#include "dialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>

// Keeps one application title that error boxes read at the moment they are shown, turns exceptions
// into message text, and ties the wait cursor to an object's lifetime.
const QString ProgramTitle = QStringLiteral("zovview");

namespace {
QString& TitleStore()
{
    static QString title = ProgramTitle;
    return title;
}
}  // namespace

QString ApplicationTitle()
{
    return TitleStore();
}

void SetApplicationTitle(const QString& title)
{
    TitleStore() = title;
}

QString FailureMessage(const std::exception& failure)
{
    // The what() text of std::bad_alloc is library wording, so a translatable sentence replaces
    // it; other failures show their own what() text.
    if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr)
        return QCoreApplication::translate("zovview", "Out of memory");
    return QString::fromLocal8Bit(failure.what());
}

void ReportFailure(QWidget* parent, const std::exception& failure)
{
    Dialogs().ShowError(parent, ApplicationTitle(), FailureMessage(failure));
}

TBusyCursor::TBusyCursor()
{
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

TBusyCursor::~TBusyCursor()
{
    QApplication::restoreOverrideCursor();
}
