// Start and end of the viewer program, shared by its entry point and tests.
#pragma once

#include <QLocale>
#include <QStringList>

// Builds the binomial tables, installs the language of the locale, creates
// Form1 (whose creation handler opens the one command-line argument by its
// content, or shows the open dialog) and then ZOVControlForm, hidden. Needs
// a QApplication. Neither window is shown here.
void StartViewer(const QStringList& arguments, const QLocale& locale = QLocale());

// Destroys both windows (waiting for a try still running), then releases
// the binomial tables.
void StopViewer();
