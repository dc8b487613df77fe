#pragma once
// The Qt dialog behind Dialogs::ChooseSheetExport.
#include "app/Dialogs.h"

namespace qm {

bool RunSheetExportDialog(QWidget* owner, SheetExportChoices& choices, const QStringList& presets);

}   // namespace qm
