// Start and end of the viewer program, shared by its entry point and tests.
#pragma once

#include <QStringList>

// Builds the binomial tables, creates Form1 (whose creation handler opens
// the one command-line argument as a zov file, or shows the open dialog)
// and then ZOVControlForm, hidden. Needs a QApplication. Neither window is
// shown here.
void StartViewer(const QStringList& arguments);

// Destroys both windows, then releases the binomial tables.
void StopViewer();
