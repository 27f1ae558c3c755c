// Application-wide services of the viewer: title, failure reporting, busy cursor.
#pragma once

#include <QString>
#include <QWidget>

#include <exception>
#include <new>

// The application title: what error boxes are titled with. It starts as the
// program's name and follows the main window's caption once a document is
// named. Kept apart from QGuiApplication::applicationDisplayName, which Qt
// would append to every window caption.
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);
// The title at program start.
extern const QString ProgramTitle;

// Text of a failure as the error box shows it.
QString FailureMessage(const std::exception& failure);

// Shows a failure in the error box, titled with the application title.
void ReportFailure(QWidget* parent, const std::exception& failure);

// Runs one handler's body. A failure ends the body at the failing step and is
// reported here, so no exception reaches Qt's event loop.
template <class Body>
void RunHandler(QWidget* parent, Body&& body)
{
    try {
        body();
    } catch (const std::exception& failure) {
        ReportFailure(parent, failure);
    }
}

// Shows the busy cursor for as long as it lives.
class TBusyCursor {
public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};
