#include "tools/sheet/SheetOptions.h"

#include <QRegularExpression>

namespace qm::sheet {

namespace {

std::optional<int> ParseInt(const QString& text, int min, int max)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < min || v > max) return std::nullopt;
    return v;
}

std::optional<double> ParseMm(const QString& text)
{
    QString t = text.trimmed();
    if (t.endsWith(QLatin1String("mm"), Qt::CaseInsensitive)) t.chop(2);
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || v < 0 || v > 10000) return std::nullopt;
    return v;
}

std::optional<Caption> ParseCaption(const QString& text)
{
    const QString t = text.toLower();
    if (t == QLatin1String("name")) return Caption::Name;
    if (t == QLatin1String("size")) return Caption::Size;
    if (t == QLatin1String("dimensions")) return Caption::Dimensions;
    if (t == QLatin1String("date")) return Caption::Date;
    return std::nullopt;
}

}   // namespace

std::optional<QSize> ParseSize(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d{1,5})\\s*[xX]\\s*(\\d{1,5})\\s*$"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const int w = m.captured(1).toInt(), h = m.captured(2).toInt();
    if (w <= 0 || h <= 0) return std::nullopt;
    return QSize(w, h);
}

std::optional<PageSpec> ParsePage(const QString& text)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("a4")) return PageSpec{210, 297};
    if (t == QLatin1String("a3")) return PageSpec{297, 420};
    if (t == QLatin1String("letter")) return PageSpec{215.9, 279.4};
    static const QRegularExpression re(QStringLiteral("^(\\d+(?:\\.\\d+)?)\\s*x\\s*(\\d+(?:\\.\\d+)?)\\s*mm$"));
    const auto m = re.match(t);
    if (!m.hasMatch()) return std::nullopt;
    const double w = m.captured(1).toDouble(), h = m.captured(2).toDouble();
    if (w < 10 || h < 10 || w > 5000 || h > 5000) return std::nullopt;
    return PageSpec{w, h};
}

ParseResult ParseSheetArgs(const QStringList& args)
{
    ParseResult r;
    SheetOptions& o = r.options;
    bool onlyInputs = false;
    for (int k = 0; k < args.size(); ++k) {
        QString arg = args.at(k);
        if (onlyInputs || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            o.inputs.append(arg);
            continue;
        }
        if (arg == QLatin1String("--")) {
            onlyInputs = true;
            continue;
        }
        // --name=value is the same as --name value.
        QString inlineValue;
        bool hasInline = false;
        if (arg.startsWith(QLatin1String("--"))) {
            const int eq = arg.indexOf(QLatin1Char('='));
            if (eq > 0) {
                inlineValue = arg.mid(eq + 1);
                arg = arg.left(eq);
                hasInline = true;
            }
        }
        const auto value = [&](QString* out) {
            if (hasInline) {
                *out = inlineValue;
                return true;
            }
            if (k + 1 >= args.size()) {
                r.error = QStringLiteral("%1 needs a value").arg(arg);
                return false;
            }
            *out = args.at(++k);
            return true;
        };
        const auto bad = [&](const QString& v, const QString& what) {
            r.error = QStringLiteral("%1: '%2' is not %3").arg(arg, v, what);
            return r;
        };
        const auto flag = [&] {
            if (hasInline) r.error = QStringLiteral("%1 takes no value").arg(arg);
            return !hasInline;
        };
        QString v;
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            if (!flag()) return r;
            o.help = true;
        } else if (arg == QLatin1String("--version")) {
            if (!flag()) return r;
            o.version = true;
        } else if (arg == QLatin1String("-r") || arg == QLatin1String("--recursive")) {
            if (!flag()) return r;
            o.recursive = true;
        } else if (arg == QLatin1String("--center")) {
            if (!flag()) return r;
            o.center = true;
        } else if (arg == QLatin1String("-o") || arg == QLatin1String("--output")) {
            if (!value(&v)) return r;
            if (v.isEmpty()) return bad(v, QStringLiteral("a file name"));
            o.output = v;
        } else if (arg == QLatin1String("--columns")) {
            if (!value(&v)) return r;
            const auto n = ParseInt(v, 1, 1000);
            if (!n) return bad(v, QStringLiteral("a column count from 1 to 1000"));
            o.columns = *n;
        } else if (arg == QLatin1String("--tile")) {
            if (!value(&v)) return r;
            const auto s = ParseSize(v);
            if (!s) return bad(v, QStringLiteral("a size such as 240x190"));
            o.tile = *s;
            o.tileGiven = true;
        } else if (arg == QLatin1String("--grid")) {
            if (!value(&v)) return r;
            const auto s = ParseSize(v);
            if (!s) return bad(v, QStringLiteral("a size such as 800x500"));
            o.grid = *s;
        } else if (arg == QLatin1String("--padding")) {
            if (!value(&v)) return r;
            const auto n = ParseInt(v, 0, 10000);
            if (!n) return bad(v, QStringLiteral("a padding from 0 to 10000"));
            o.padding = *n;
        } else if (arg == QLatin1String("--background")) {
            if (!value(&v)) return r;
            const QColor c = QColor::fromString(v);
            if (!c.isValid()) return bad(v, QStringLiteral("a colour such as white or #202020"));
            o.background = c;
        } else if (arg == QLatin1String("--sort")) {
            if (!value(&v)) return r;
            const QString t = v.toLower();
            if (t == QLatin1String("name")) o.sort = SortKey::Name;
            else if (t == QLatin1String("date")) o.sort = SortKey::Date;
            else if (t == QLatin1String("mtime")) o.sort = SortKey::Mtime;
            else return bad(v, QStringLiteral("one of name, date, mtime"));
        } else if (arg == QLatin1String("--caption")) {
            if (!value(&v)) return r;
            for (const QString& part : v.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const auto c = ParseCaption(part.trimmed());
                if (!c) return bad(part, QStringLiteral("one of name, size, dimensions, date"));
                o.captions.push_back(*c);
            }
            if (v.trimmed().isEmpty()) return bad(v, QStringLiteral("one of name, size, dimensions, date"));
        } else if (arg == QLatin1String("--title")) {
            if (!value(&v)) return r;
            o.title = v;
        } else if (arg == QLatin1String("--page")) {
            if (!value(&v)) return r;
            const auto p = ParsePage(v);
            if (!p) return bad(v, QStringLiteral("A4, A3, Letter or a size such as 210x297mm"));
            o.page = *p;
        } else if (arg == QLatin1String("--dpi")) {
            if (!value(&v)) return r;
            const auto n = ParseInt(v, 36, 1200);
            if (!n) return bad(v, QStringLiteral("a resolution from 36 to 1200"));
            o.dpi = *n;
        } else if (arg == QLatin1String("--margins")) {
            if (!value(&v)) return r;
            const auto mm = ParseMm(v);
            if (!mm) return bad(v, QStringLiteral("a margin in millimetres"));
            o.marginsMm = *mm;
        } else if (arg == QLatin1String("-j") || arg == QLatin1String("--jobs")) {
            if (!value(&v)) return r;
            const auto n = ParseInt(v, 1, 1024);
            if (!n) return bad(v, QStringLiteral("a job count from 1 to 1024"));
            o.jobs = *n;
        } else {
            r.error = QStringLiteral("unknown option %1").arg(arg);
            return r;
        }
    }
    if (o.help || o.version) return r;
    if (o.inputs.isEmpty()) r.error = QStringLiteral("no input: give a folder or picture files");
    else if (o.output.isEmpty()) r.error = QStringLiteral("no output: give -o OUT");
    else if (o.grid && o.page)
        r.error = QStringLiteral("--grid makes one tall column; it cannot be laid out on --page");
    return r;
}

QString UsageText()
{
    return QStringLiteral("Usage: quiltmere-sheet [options] FOLDER|FILE... -o OUT\n"
                          "Makes a contact sheet of shadowed thumbnails (or a tall column of large pictures).\n"
                          "The output's extension picks the format: .png .jpg .tif .webp (one sheet) or .pdf (pages).\n"
                          "\n"
                          "  -o, --output OUT      where to write the sheet\n"
                          "  -r, --recursive       descend into sub-folders of folder inputs\n"
                          "      --columns N       thumbnails across (default 6)\n"
                          "      --tile WxH        tile size in pixels (default 240x190)\n"
                          "      --padding N       padding in pixels (default 2)\n"
                          "      --grid WxH        one column of large pictures, each cell W x H\n"
                          "      --center          centre each picture in its cell\n"
                          "      --background C    background colour (default white)\n"
                          "      --sort KEY        name (default), date (EXIF date taken, else file time), mtime\n"
                          "      --caption WHAT    under each picture: name, size, dimensions, date (comma list)\n"
                          "      --title TEXT      a title line on top of each sheet or page\n"
                          "      --page P          A4, A3, Letter or WxHmm: flow the cells over pages\n"
                          "      --dpi N           page resolution (default 300)\n"
                          "      --margins MM      page margins in millimetres (default 10)\n"
                          "  -j, --jobs N          decoding threads (default: the usable cores)\n"
                          "  -h, --help            this text\n"
                          "      --version         the version\n"
                          "\n"
                          "Exit status: 0 when every picture made it, 1 when some could not be read, 2 for a usage\n"
                          "error or when the sheet could not be written.\n");
}

}   // namespace qm::sheet
