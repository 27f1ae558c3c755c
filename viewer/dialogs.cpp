// Qt file dialogs and message boxes of the viewer, and the replaceable hook.
#include "dialogs.h"

#include "file_names.h"
#include "settings.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace {
// Runs the viewer's file dialogs and message boxes through one current TViewerDialogs object,
// either the shared Qt one or a replacement set from outside. TFileDialog::Execute goes through
// Dialogs() to RunFileDialog and then stores the folder of the accepted name, where a later file
// dialog without an earlier name starts. The Make functions only configure a dialog; RunFileDialog
// and the Show methods execute it modally.
QString Tr(const char* text)
{
    return QCoreApplication::translate("zovview", text);
}
}  // namespace

namespace {
// Not owned, so whoever sets it must keep it alive until it is reset. Null selects the Qt dialogs.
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
                                                        const QString& name, const QString& filter)
{
    const bool open = kind == TFileDialogKind::Open;
    auto dialog = std::make_unique<QFileDialog>(parent, open ? Tr("Open") : Tr("Save As"));
    dialog->setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog->setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog->setNameFilters(open ? OpenFilters() : SaveFilters());
    // An empty filter means no earlier choice: opening then starts with all pictures, saving with
    // the zov filter.
    const QString chosen = filter.isEmpty() ? (open ? OpenFilters().first() : DefaultSaveFilter()) : filter;
    dialog->selectNameFilter(chosen);
    if (!open) {
        // A typed name without an ending gets the chosen filter's (none for
        // "All pictures"). Replacing an existing file is confirmed by the
        // dialog itself (its default), after the ending is added.
        QFileDialog* raw = dialog.get();
        // With "bitmap (*.bmp)" selected, FilterEnding gives "bmp", so a typed "photo" becomes
        // "photo.bmp". The lambda holds the plain pointer because the unique_ptr is handed to the
        // caller.
        const auto follow = [raw](const QString& selected) { raw->setDefaultSuffix(FilterEnding(selected)); };
        // Covers the filter selected above, before the connection exists; the signal handles later
        // changes.
        follow(dialog->selectedNameFilter());
        QObject::connect(raw, &QFileDialog::filterSelected, raw, follow);
    }
    if (!name.isEmpty())
        dialog->selectFile(name);
    else if (!LastFolder().isEmpty())
        dialog->setDirectory(LastFolder());
    return dialog;
}

std::unique_ptr<QMessageBox> TQtDialogs::MakeWarningBox(QWidget* parent, const QString& text)
{
    return std::make_unique<QMessageBox>(QMessageBox::Warning, Tr("Warning"), text,
                                         QMessageBox::Ok, parent);
}

std::unique_ptr<QMessageBox> TQtDialogs::MakeErrorBox(QWidget* parent, const QString& title,
                                                      const QString& text)
{
    return std::make_unique<QMessageBox>(QMessageBox::Critical, title, text, QMessageBox::Ok,
                                         parent);
}

bool TQtDialogs::RunFileDialog(QWidget* parent, TFileDialogKind kind, QString& name, QString& filter)
{
    auto dialog = MakeFileDialog(parent, kind, name, filter);
    // Cancelling returns before name and filter are written, so the caller's previous choice
    // survives for the next run.
    if (dialog->exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog->selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return false;
    name = chosen.first();
    filter = dialog->selectedNameFilter();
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

bool TFileDialog::Execute(QWidget* parent)
{
    if (!Dialogs().RunFileDialog(parent, Kind, FileName, Filter))
        return false;
    SetLastFolder(FolderOf(FileName));
    return true;
}
