#include "app/ExportDialog.h"

#include "seams/UserInterface.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {
// The type the save dialog's filter names; its default for a filter it does not offer.
const ExportFormatInfo& filteredFormat(const QString& filter) {
    for (const ExportFormatInfo& info : ExportFormats())
        if (filter == QString::fromUtf16(info.dialogFilter))
            return info;
    return ExportFormats().front();
}
} // namespace

ExportChoice ChosenExport(const QString& path, const QString& filter) {
    if (const ExportFormatInfo* named = ExportFormatWithSuffix(QFileInfo(path).suffix()))
        return {path, named->format};
    const ExportFormatInfo& chosen = filteredFormat(filter);
    return {path + u'.' + QString::fromUtf16(chosen.suffix), chosen.format};
}

std::unique_ptr<QFileDialog> NewExportDialog(QWidget* parent) {
    auto dialog = std::make_unique<QFileDialog>(parent, QStringLiteral("Exportar"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    for (const ExportFormatInfo& info : ExportFormats())
        filters << QString::fromUtf16(info.dialogFilter);
    dialog->setNameFilters(filters);
    // The dialog adds the chosen type's suffix itself, before it asks whether to replace an
    // existing file of that name.
    dialog->setDefaultSuffix(QString::fromUtf16(ExportFormats().front().suffix));
    QObject::connect(dialog.get(), &QFileDialog::filterSelected, dialog.get(),
                     [d = dialog.get()](const QString& filter) {
                         d->setDefaultSuffix(QString::fromUtf16(filteredFormat(filter).suffix));
                     });
    return dialog;
}

std::optional<ExportChoice> AskExportFile(QWidget* parent, UserInterface& ui) {
    const auto dialog = NewExportDialog(parent);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    const QString path = dialog->selectedFiles().constFirst();
    const ExportChoice choice = ChosenExport(path, dialog->selectedNameFilter());
    // A name with another suffix ("informe.2024") gets the type's own after the dialog's
    // question: asked here instead.
    if (choice.path != path && QFileInfo::exists(choice.path) &&
        ShowMessageBox(ui,
                       QStringLiteral("Ya existe el archivo %1. ¿Desea reemplazarlo?")
                           .arg(QDir::toNativeSeparators(choice.path)),
                       QStringLiteral("Exportar"),
                       MessageFlags::YesNo | MessageFlags::IconQuestion |
                           MessageFlags::DefaultButton2) != ButtonId::Yes)
        return std::nullopt;
    return choice;
}
