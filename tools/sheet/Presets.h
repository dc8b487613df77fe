#pragma once
// Saved layouts: the columns, tile or grid, padding, captions, header and footer, page and
// margins of a sheet under a name, as a readable INI file in the user's configuration folder
// (quiltmere/presets/NAME.ini). The window's sheet dialog lists and uses the same files.
#include "tools/sheet/SheetOptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace qm::sheet {

// $XDG_CONFIG_HOME/quiltmere/presets when that is absolute, else ~/.config/quiltmere/presets.
QString PresetFolder();
// Empty when `name` may name a preset: a file name of its own in the folder, never a path
// ('/', a leading dot, control characters and the like are refused).
QString CheckPresetName(const QString& name);
QStringList ListPresets();   // by name

// The file's text for the layout of `options`, and back to command-line arguments (which the
// parser checks like any other); nullopt with `error` for a key that is no layout's.
QByteArray PresetText(const SheetOptions& options);
std::optional<QStringList> PresetArgs(const QByteArray& text, QString* error);

// `base` with the preset's layout over it; nullopt with `error` when it is missing or bad.
std::optional<SheetOptions> LoadPreset(const QString& name, const SheetOptions& base, QString* error);
bool SavePreset(const QString& name, const SheetOptions& options, QString* error);

}   // namespace qm::sheet
