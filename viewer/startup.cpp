// Creating and destroying the viewer's two windows in their order.
#include "startup.h"

#include "application.h"
#include "language.h"
#include "zov_viewer_control.h"
#include "zov_viewer_unit.h"

#include "../bits/zovbits.h"

void StartViewer(const QStringList& arguments, const QLocale& locale)
{
    BuildBinomTables();
    InstallViewerLanguage(locale);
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
    FreeBinomTables();
}
