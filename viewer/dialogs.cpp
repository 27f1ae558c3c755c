// Qt file dialogs and message boxes of the viewer, and the replaceable hook.
#include "dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

const QString ViewerFileFilter = QStringLiteral("zov file (*.zov);;bitmap (*.bmp)");

namespace {
TViewerDialogs* Replacement = nullptr;
}  // namespace

TViewerDialogs& Dialogs()
{
    static TQtDialogs qtDialogs;
    return Replacement != nullptr ? *Replacement : qtDialogs;
}

void SetDialogs(TViewerDialogs* dialogs)
{
    Replacement = dialogs;
}

std::unique_ptr<QFileDialog> TQtDialogs::MakeFileDialog(QWidget* parent, TFileDialogKind kind,
                                                        const QString& name)
{
    const bool open = kind == TFileDialogKind::Open;
    auto dialog = std::make_unique<QFileDialog>(parent, open ? QStringLiteral("Open")
                                                             : QStringLiteral("Save As"));
    dialog->setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog->setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog->setNameFilter(ViewerFileFilter);
    dialog->selectNameFilter(dialog->nameFilters().value(0));
    // A typed name is taken as it is: no ending is appended. Replacing an
    // existing file is confirmed by the dialog itself (its default).
    dialog->setDefaultSuffix(QString());
    if (!name.isEmpty())
        dialog->selectFile(name);
    return dialog;
}

std::unique_ptr<QMessageBox> TQtDialogs::MakeWarningBox(QWidget* parent, const QString& text)
{
    return std::make_unique<QMessageBox>(QMessageBox::Warning, QStringLiteral("Warning"), text,
                                         QMessageBox::Ok, parent);
}

std::unique_ptr<QMessageBox> TQtDialogs::MakeErrorBox(QWidget* parent, const QString& title,
                                                      const QString& text)
{
    return std::make_unique<QMessageBox>(QMessageBox::Critical, title, text, QMessageBox::Ok,
                                         parent);
}

bool TQtDialogs::RunFileDialog(QWidget* parent, TFileDialogKind kind, QString& name)
{
    auto dialog = MakeFileDialog(parent, kind, name);
    if (dialog->exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog->selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return false;
    name = chosen.first();
    return true;
}

void TQtDialogs::ShowMessage(QWidget* parent, const QString& text)
{
    MakeWarningBox(parent, text)->exec();
}

void TQtDialogs::ShowError(QWidget* parent, const QString& title, const QString& text)
{
    MakeErrorBox(parent, title, text)->exec();
}
