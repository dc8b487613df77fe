/*
 * Stores the layout part of a SheetOptions as INI text and reads it back by way of command-line
 * arguments. Saving runs from PresetText to an atomic file write; loading runs from the file
 * through PresetArgs to ParseOptions, which lays the arguments over the caller's base. Both check
 * the name before a path is built from it. Failures come back as a message in `error`, which
 * callers must supply. A new layout key has to be added to both PresetText and PresetArgs, or a
 * saved preset will be refused on loading.
 */
#include "tools/sheet/Presets.h"

#include "platform/AtomicFile.h"
#include "platform/Error.h"
#include "platform/FileNames.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qm::sheet {

namespace {

const QString kSection = QStringLiteral("Layout");
constexpr qint64 kMaxPresetBytes = 64 * 1024;   // a layout is a few lines

// Six significant digits without trailing zeros, and a decimal point in every locale: 210 gives
// "210", 215.9 gives "215.9".
QString Mm(double v) { return QString::number(v, 'g', 6); }

// An empty list is written as "none", which keeps "show nothing" distinct from an unset list,
// whose key is not written.
QString Bands(const std::vector<Band>& bands)
{
    if (bands.empty()) return QStringLiteral("none");
    QStringList words;
    for (Band b : bands) words << BandName(b);
    return words.join(QLatin1Char(','));
}

}   // namespace

QString PresetFolder()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset variable reads as an empty string, which is not absolute either, so it takes the
    // same fallback as a relative path.
    if (!QDir::isAbsolutePath(config)) config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/quiltmere/presets");
}

QString CheckPresetName(const QString& name)
{
    // Must come before the look at the first character, which an empty name does not have.
    if (name.isEmpty()) return QStringLiteral("a preset needs a name");
    if (name.size() > 64) return QStringLiteral("a preset's name has at most 64 characters");
    if (!name.at(0).isLetterOrNumber())
        return QStringLiteral("'%1': a preset's name starts with a letter or a digit").arg(name);
    // '/' is not among these characters, so the name cannot lead out of the preset folder.
    for (QChar c : name)
        if (!c.isLetterOrNumber() && !QStringLiteral(" -_.+").contains(c))
            return QStringLiteral("'%1': a preset's name has letters, digits, spaces and - _ . + only").arg(name);
    if (name.contains(QStringLiteral(".."))) return QStringLiteral("'%1': a preset's name has no '..'").arg(name);
    return {};
}

QStringList ListPresets()
{
    QStringList names;
    for (const QFileInfo& f : QDir(PresetFolder()).entryInfoList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name)) {
        // Only the last suffix is taken off, so dots within a name survive: "box.12.ini" is listed
        // as "box.12". Files whose names LoadPreset would refuse are left out.
        const QString name = f.completeBaseName();
        if (CheckPresetName(name).isEmpty()) names << name;
    }
    return names;
}

QByteArray PresetText(const SheetOptions& o)
{
    IniFile ini = IniFile::FromText("# A quiltmere-sheet layout: each key is the option of that name.\n");
    const auto put = [&](const char* key, const QString& value) {
        ini.WriteString(kSection, QLatin1String(key), value);
    };
    // A grid takes the place of columns and tile, so one or the other is written. A tile size not
    // marked as given is left out, and loading then yields no argument for it.
    if (o.grid) {
        put("grid", QStringLiteral("%1x%2").arg(o.grid->width()).arg(o.grid->height()));
    } else {
        put("columns", QString::number(o.columns));
        if (o.tileGiven) put("tile", QStringLiteral("%1x%2").arg(o.tile.width()).arg(o.tile.height()));
    }
    put("padding", QString::number(o.padding));
    put("center", o.center ? QStringLiteral("yes") : QStringLiteral("no"));
    put("background", o.background.name());
    if (o.sort) put("sort", SortName(*o.sort));
    QStringList captions;
    for (Caption c : o.captions) captions << CaptionName(c);
    // Written even without captions, so that loading asks for none instead of leaving the base's
    // captions as they are.
    put("caption", captions.isEmpty() ? QStringLiteral("none") : captions.join(QLatin1Char(',')));
    if (o.header) put("header", Bands(*o.header));
    if (o.footer) put("footer", Bands(*o.footer));
    if (o.page) {
        // The page is saved by its measures, as in "210x297mm"; dpi and margins go with it and are
        // left out for a sheet without a page.
        put("page", QStringLiteral("%1x%2mm").arg(Mm(o.page->widthMm), Mm(o.page->heightMm)));
        put("dpi", QString::number(o.dpi));
        put("margins", Mm(o.marginsMm));
    }
    return ini.ToText();
}

std::optional<QStringList> PresetArgs(const QByteArray& text, QString* error)
{
    // Only these keys, and center, become options; another key ends the load with an error, so a
    // preset cannot slip in an option that is no part of a layout. center is handled apart because
    // its option takes no value.
    static const QStringList valued = {
        QStringLiteral("columns"),    QStringLiteral("tile"), QStringLiteral("grid"),    QStringLiteral("padding"),
        QStringLiteral("background"), QStringLiteral("sort"), QStringLiteral("caption"), QStringLiteral("header"),
        QStringLiteral("footer"),     QStringLiteral("page"), QStringLiteral("dpi"),     QStringLiteral("margins")};
    const IniFile ini = IniFile::FromText(text);
    QStringList args;
    for (const QString& key : ini.Keys(kSection)) {
        // Matching ignores case and outer spaces, but the value is read under the key as the file
        // spells it.
        const QString k = key.trimmed().toLower();
        const QString value = ini.ReadString(kSection, key, QString()).trimmed();
        if (k == QLatin1String("center")) {
            const QString v = value.toLower();
            if (v == QLatin1String("yes") || v == QLatin1String("true") || v == QLatin1String("1"))
                args << QStringLiteral("--center");
            else if (v != QLatin1String("no") && v != QLatin1String("false") && v != QLatin1String("0")) {
                *error = QStringLiteral("center: '%1' is not yes or no").arg(value);
                return std::nullopt;
            }
        } else if (k == QLatin1String("caption") && value.toLower() == QLatin1String("none")) {
            args << QStringLiteral("--caption=none");
        } else if (valued.contains(k)) {
            // Key and value form one argument, so a value with spaces or a leading dash stays with
            // its key: "columns = 4" gives "--columns=4". The two-argument arg() fills both places
            // in one pass, so a "%1" within the value is left alone.
            args << QStringLiteral("--%1=%2").arg(k, value);
        } else {
            *error = QStringLiteral("'%1' is no layout key").arg(key);
            return std::nullopt;
        }
    }
    return args;
}

std::optional<SheetOptions> LoadPreset(const QString& name, const SheetOptions& base, QString* error)
{
    const QString bad = CheckPresetName(name);
    if (!bad.isEmpty()) {
        *error = bad;
        return std::nullopt;
    }
    const QString path = PresetFolder() + QLatin1Char('/') + name + QStringLiteral(".ini");
    QFile f(path);
    // The isFile test also turns away a named pipe, on which opening could block.
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("no preset '%1' (looked for %2)").arg(name, path);
        return std::nullopt;
    }
    // Asking for one byte over the limit tells a file of exactly 65536 bytes, which passes, from a
    // longer one, without reading a huge file whole.
    const QByteArray text = f.read(kMaxPresetBytes + 1);
    if (text.size() > kMaxPresetBytes) {
        *error = QStringLiteral("preset '%1' is larger than a layout can be").arg(name);
        return std::nullopt;
    }
    QString why;
    const auto args = PresetArgs(text, &why);
    if (!args) {
        *error = QStringLiteral("preset '%1': %2").arg(name, why);
        return std::nullopt;
    }
    // The preset's keys are read as options; completeness is the command line's matter.
    const ParseResult parsed = ParseOptions(*args, base);
    if (!parsed.error.isEmpty()) {
        *error = QStringLiteral("preset '%1': %2").arg(name, parsed.error);
        return std::nullopt;
    }
    return parsed.options;
}

bool SavePreset(const QString& name, const SheetOptions& options, QString* error)
{
    const QString bad = CheckPresetName(name);
    if (!bad.isEmpty()) {
        *error = bad;
        return false;
    }
    const QString folder = PresetFolder();
    // mkpath also succeeds when the folder is there already.
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot make %1").arg(folder);
        return false;
    }
    // This function reports by its return value, so an exception from making or writing the text
    // ends here as a message.
    try {
        WriteFileAtomically(folder + QLatin1Char('/') + name + QStringLiteral(".ini"), PresetText(options));
    } catch (const std::exception& e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

}   // namespace qm::sheet
