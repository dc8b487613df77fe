// Save Sheet As: the strip's pictures at the window's columns, tile and padding (or a saved
// layout) with the dialog's captions, title and pages, written by the sheet tool's engine, so
// the window and quiltmere-sheet make the same file. The dialog's last choices are kept beside
// the presets.
#include "app/Form1.h"
#include "app/HourGlass.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "render/FileOrder.h"
#include "tools/sheet/Presets.h"
#include "tools/sheet/SheetTool.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <cstdio>

namespace {

const QString kSection = QStringLiteral("Save Sheet As");

// The last part of the preset folder's path is dropped: for /x/presets the file is
// /x/sheet-dialog.ini.
QString ChoicesFile() { return QFileInfo(qm::sheet::PresetFolder()).path() + QStringLiteral("/sheet-dialog.ini"); }

qm::SheetExportChoices LastChoices()
{
    const qm::IniFile ini(ChoicesFile());
    qm::SheetExportChoices c;
    // Skipping empty parts makes an empty entry an empty list; a plain split would give one
    // caption with no name.
    c.captions =
        ini.ReadString(kSection, QStringLiteral("Captions"), QString()).split(QLatin1Char(','), Qt::SkipEmptyParts);
    c.title = ini.ReadString(kSection, QStringLiteral("Title"), QString());
    c.page = ini.ReadString(kSection, QStringLiteral("Page"), QString());
    c.format = ini.ReadString(kSection, QStringLiteral("Format"), QStringLiteral("png"));
    c.preset = ini.ReadString(kSection, QStringLiteral("Preset"), QString());
    return c;
}

void KeepChoices(const qm::SheetExportChoices& c)
{
    qm::IniFile ini(ChoicesFile());
    ini.WriteString(kSection, QStringLiteral("Captions"), c.captions.join(QLatin1Char(',')));
    ini.WriteString(kSection, QStringLiteral("Title"), c.title);
    ini.WriteString(kSection, QStringLiteral("Page"), c.page);
    ini.WriteString(kSection, QStringLiteral("Format"), c.format);
    ini.WriteString(kSection, QStringLiteral("Preset"), c.preset);
    // Remembering is a convenience: a folder that cannot be written costs only that.
    try {
        // The folder may not exist before the first save, so it is made ahead of UpdateFile.
        QDir().mkpath(QFileInfo(ChoicesFile()).path());
        ini.UpdateFile();
    } catch (const std::exception&) { }
}

// Turns what the engine wrote to `err` into text for a message box. The stream stands at its end
// after the writing, hence the rewind. Hints about the command line are dropped and the tool's own
// name, 17 characters with colon and space, is cut off.
QString ErrorText(std::FILE* err)
{
    std::rewind(err);
    QByteArray bytes;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, err)) > 0;) bytes.append(buf, qsizetype(n));
    QStringList lines;
    for (QString line : QString::fromLocal8Bit(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QStringLiteral("Try '"))) continue;
        if (line.startsWith(QStringLiteral("quiltmere-sheet: "))) line = line.mid(17);
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

}   // namespace

void TForm1::SaveSheetAs1Click()
{
    // The strip can select one picture only: the sheet is of the whole strip, in the order
    // the Tile run lays it out.
    QStringList files;
    for (int k = 0; k < ImageEnMView1->ImageCount(); ++k) files << ImageEnMView1->ImageFileName(k);
    if (files.isEmpty()) return;
    qm::SortFilesByLocale(files);

    qm::SheetExportChoices choices = LastChoices();
    if (!dialogs_.ChooseSheetExport(this, choices, qm::sheet::ListPresets())) return;
    // The dialog moves PDF off "One sheet" only when the format changes, so an empty page can
    // still arrive here. It is filled in before KeepChoices, so A4 is also what gets remembered.
    if (choices.format == QLatin1String("pdf") && choices.page.isEmpty()) choices.page = QStringLiteral("A4");
    // Kept before the file name is asked for: cancelling the save dialog still remembers these
    // choices.
    KeepChoices(choices);

    qm::sheet::SheetOptions o;
    if (!choices.preset.isEmpty()) {
        QString error;
        const auto preset = qm::sheet::LoadPreset(choices.preset, o, &error);
        if (!preset) {
            dialogs_.ShowError(error);
            return;
        }
        o = *preset;
    } else {
        // Text that is not a number falls back to one column, a 320 x 240 tile and a padding of 6.
        o.columns = qm::StrToIntDef(Columns1->text(), 1);
        o.tile = QSize(qm::StrToIntDef(Width1->text(), 320), qm::StrToIntDef(Height1->text(), 240));
        o.tileGiven = true;
        o.padding = qm::StrToIntDef(Padding1->text(), 6);
    }
    // From here on the dialog's captions, title, page and format replace those of a loaded preset;
    // captions that do not parse leave none.
    if (const auto captions = qm::sheet::ParseCaptions(choices.captions.join(QLatin1Char(',')))) o.captions = *captions;
    else o.captions.clear();
    o.title = choices.title;
    o.page = choices.page.isEmpty() ? std::nullopt : qm::sheet::ParsePage(choices.page);
    o.format = choices.format;

    qm::SaveDialogOptions save;
    save.filter = QStringLiteral("%1 (*.%2)").arg(choices.format.toUpper(), choices.format);
    save.defaultExt = choices.format;
    const QString folder = QFileInfo(AFolder).fileName();
    // fileName() is what follows the last slash: /photos/Trip proposes Trip.png, while a path
    // ending in a slash gives Sheet.png.
    save.proposedName = (folder.isEmpty() ? QStringLiteral("Sheet") : folder) + QLatin1Char('.') + choices.format;
    const std::optional<QString> chosen = dialogs_.SavePicture(this, save);
    if (!chosen) return;
    o.output = *chosen;

    std::FILE* err = std::tmpfile();
    int code = qm::sheet::kExitFailed;
    {
        // The inner block ends the busy cursor before a message box can open.
        HourGlass busy;
        code = qm::sheet::MakeSheetOf(files, o, err);
    }
    // tmpfile() returns null on failure, so reading and closing both test `err`; the fallback text
    // below then serves.
    const QString said = err ? ErrorText(err) : QString();
    if (err) std::fclose(err);
    if (code == qm::sheet::kExitUnreadable)
        dialogs_.MessageBox(QStringLiteral("The sheet was saved, but some pictures could not be read.\n") + said,
                            QStringLiteral("Save Sheet As"), qm::MsgIcon::Warning, qm::MsgButtons::Ok);
    else if (code != qm::sheet::kExitOk)
        dialogs_.ShowError(said.isEmpty() ? QStringLiteral("The sheet could not be saved.") : said);
}
