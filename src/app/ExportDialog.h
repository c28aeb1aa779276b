#pragma once

#include "report/Export.h"

#include <QString>
#include <memory>
#include <optional>

class QFileDialog;
class QWidget;
class UserInterface;

// Where the difference view is exported to, and as what.
struct ExportChoice {
    QString path;
    ExportFormat format;
};
// The choice a save dialog returns: the type by the name's suffix when it names one of the two,
// else by the chosen filter, whose suffix the name then gets.
ExportChoice ChosenExport(const QString& path, const QString& filter);
// The save dialog of "Exportar...": a workbook or CSV, the suffix of the chosen type added by
// the dialog itself, so that its question before replacing a file covers the whole name.
std::unique_ptr<QFileDialog> NewExportDialog(QWidget* parent);
// Asks where to export, through the save dialog; nothing when the person cancels.
std::optional<ExportChoice> AskExportFile(QWidget* parent, UserInterface& ui);
