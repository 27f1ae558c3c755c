// Program zovview: the picture viewer.
// Opens the one command-line argument as a zov file, or shows the open
// dialog, then runs until the main window is closed.
#include "startup.h"
#include "zov_viewer_unit.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    StartViewer(QApplication::arguments().mid(1));
    Form1->show();
    const int status = QApplication::exec();
    StopViewer();
    return status;
}
