/*
 * Parses a command line into a SheetOptions value or a one-line error. ParseOptions walks the
 * arguments over a base: it handles flags, output and captions itself and looks up the remaining
 * options in kValueOptions, whose entries call the small Parse functions. It stops at the first
 * error. ParseSheetArgs then adds CheckComplete for rules that span several options. The name
 * functions serve both directions, since the parsers compare the typed words with what they
 * return.
 */
#include "tools/sheet/SheetOptions.h"

#include <QRegularExpression>
#include <algorithm>
#include <iterator>

namespace qm::sheet {

namespace {

// The whole text must be a number: "12px", "6.5" and a value too large for int are refused, just
// like one outside the range.
std::optional<int> ParseInt(const QString& text, int min, int max)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < min || v > max) return std::nullopt;
    return v;
}

// The unit is optional and its case does not matter: "10", "10mm" and "10MM" all give 10, while
// "-1mm" gives nothing.
std::optional<double> ParseMm(const QString& text)
{
    QString t = text.trimmed();
    if (t.endsWith(QLatin1String("mm"), Qt::CaseInsensitive)) t.chop(2);
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || v < 0 || v > 10000) return std::nullopt;
    return v;
}

// ParseWords finds only what is listed here. A new caption needs an entry here, a word in
// CaptionName and a mention in the text of expected words.
constexpr Caption kCaptions[] = {Caption::Name,   Caption::Size, Caption::Dimensions, Caption::Date,
                                 Caption::Camera, Caption::Lens, Caption::Exposure};
// The same holds for bands, with BandName and kBandsExpected.
constexpr Band kBands[] = {Band::Title, Band::Folder, Band::Date, Band::Page};

// What a refused caption or band list should have been.
const char* const kCaptionsExpected = "one of name, size, dimensions, date, camera, lens, exposure or none";
const char* const kBandsExpected = "one of title, folder, date, page or none";

// Folds the spellings into five, so that code using the format need not know "jpeg" or "tiff".
std::optional<QString> ParseFormat(const QString& text)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("png") || t == QLatin1String("webp") || t == QLatin1String("pdf")) return t;
    if (t == QLatin1String("jpg") || t == QLatin1String("jpeg")) return QStringLiteral("jpg");
    if (t == QLatin1String("tif") || t == QLatin1String("tiff")) return QStringLiteral("tif");
    return std::nullopt;
}

// Short options that take a value; the others are flags and may be bundled ("-rq").
bool ShortTakesValue(QChar c) { return c == QLatin1Char('o') || c == QLatin1Char('j'); }
// A letter must be listed here or in ShortTakesValue to be used with text attached. Without that,
// "-x" alone would still reach the option tests, but "-xq" would be refused as unknown.
bool ShortFlag(QChar c)
{
    return c == QLatin1Char('r') || c == QLatin1Char('h') || c == QLatin1Char('V') || c == QLatin1Char('q') ||
        c == QLatin1Char('0');
}

// A comma-separated list of the words `nameOf` gives the values of `all`, or "none" for an
// empty list; the first word that is none of them goes to `bad`.
template <typename T, size_t N>
std::optional<std::vector<T>> ParseWords(const QString& text, const T (&all)[N], QString (*nameOf)(T), QString* bad)
{
    // An empty list is a valid answer and differs from nullopt, which means refused. "none" counts
    // only as the whole text; in "none,name" it is an unknown word.
    if (text.trimmed().toLower() == QLatin1String("none")) return std::vector<T>{};
    std::vector<T> out;
    // Empty parts are dropped, so "name,,camera" reads as two words. Order and repeats are kept as
    // typed.
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString word = part.trimmed().toLower();
        const T* hit = std::find_if(std::begin(all), std::end(all), [&](T v) { return nameOf(v) == word; });
        if (hit == std::end(all)) {
            // The part is reported as typed, before trimming and lower-casing, so that the user
            // recognises it.
            if (bad) *bad = part;
            return std::nullopt;
        }
        out.push_back(*hit);
    }
    // Reached for "" or ",". An empty list has to be asked for with "none", so a value left blank
    // by mistake does not clear anything.
    if (out.empty()) {
        if (bad) *bad = text;
        return std::nullopt;
    }
    return out;
}

// A parsed value into its field; false when there is none.
template <typename T, typename Field> bool Into(const std::optional<T>& parsed, Field& field)
{
    // On a refusal the field keeps its earlier value, from the base or from an option before it.
    if (parsed) field = *parsed;
    return bool(parsed);
}

// Compares with SortName, so the words read and the words written back stay the same. Case is
// ignored but blanks are not trimmed: " date" is refused.
std::optional<SortKey> ParseSort(const QString& text)
{
    const QString t = text.toLower();
    for (SortKey k : {SortKey::Name, SortKey::Date, SortKey::Mtime})
        if (t == SortName(k)) return k;
    return std::nullopt;
}

// The options that take a value and do nothing but set it: the value is read, checked and kept,
// or refused as "OPTION: 'VALUE' is not EXPECTED" (`word`, when set, names the wrong part).
struct ValueOption {
    const char* shortName;   // nullptr: the long name only
    const char* longName;
    const char* expected;
    // Returns false to refuse the value. `word` arrives holding the whole value; the list parsers
    // narrow it to the part that is wrong, and the other entries ignore it.
    bool (*take)(const QString& value, SheetOptions& o, QString* word);
};

// Searched from the front by name, and the names differ, so the order of entries has no effect.
// The lambdas must stay without captures to convert to the plain function pointer `take`.
const ValueOption kValueOptions[] = {
    {nullptr, "--format", "one of png, jpg, tif, webp, pdf",
     [](const QString& v, SheetOptions& o, QString*) { return Into(ParseFormat(v), o.format); }},
    {nullptr, "--columns", "a column count from 1 to 1000",
     [](const QString& v, SheetOptions& o, QString*) { return Into(ParseInt(v, 1, 1000), o.columns); }},
    {nullptr, "--tile", "a size such as 240x190",
     [](const QString& v, SheetOptions& o, QString*) {
         // A tile size cancels a grid from the base or from an earlier option, and only once the
         // size has proved valid. A --grid after it sets the grid again, so "--grid 800x500 --tile
         // 100x100" leaves tiles and the reverse order leaves the grid.
         if (!Into(ParseSize(v), o.tile)) return false;
         o.tileGiven = true;
         o.grid.reset();
         return true;
     }},
    {nullptr, "--grid", "a size such as 800x500",
     [](const QString& v, SheetOptions& o, QString*) { return Into(ParseSize(v), o.grid); }},
    {nullptr, "--padding", "a padding from 0 to 10000",
     [](const QString& v, SheetOptions& o, QString*) { return Into(ParseInt(v, 0, 10000), o.padding); }},
    {nullptr, "--background", "a colour such as white or #202020",
     [](const QString& v, SheetOptions& o, QString*) {
         // Tested before it is stored, so an unknown colour name does not overwrite the
         // background.
         const QColor c = QColor::fromString(v);
         if (c.isValid()) o.background = c;
         return c.isValid();
     }},
    {nullptr, "--sort", "one of name, date, mtime",
     [](const QString& v, SheetOptions& o, QString*) { return Into(ParseSort(v), o.sort); }},
    {nullptr, "--header", kBandsExpected,
     [](const QString& v, SheetOptions& o, QString* word) { return Into(ParseBands(v, word), o.header); }},
    {nullptr, "--footer", kBandsExpected,
     [](const QString& v, SheetOptions& o, QString* word) { return Into(ParseBands(v, word), o.footer); }},
    {nullptr, "--title", "",
     [](const QString& v, SheetOptions& o, QString*) {
         // Takes whatever text is given, so `expected` is never shown. An empty title is allowed
         // and clears one that came with the base.
         o.title = v;
         return true;
     }},
    {nullptr, "--page", "A4, A3, Letter or a size such as 210x297mm",
     [](const QString& v, SheetOptions& o, QString*) { return Into(ParsePage(v), o.page); }},
    {nullptr, "--dpi", "a resolution from 36 to 1200",
     [](const QString& v, SheetOptions& o, QString*) { return Into(ParseInt(v, 36, 1200), o.dpi); }},
    {nullptr, "--margins", "a margin in millimetres",
     [](const QString& v, SheetOptions& o, QString*) { return Into(ParseMm(v), o.marginsMm); }},
    {"-j", "--jobs", "a job count from 1 to 1024",
     [](const QString& v, SheetOptions& o, QString*) { return Into(ParseInt(v, 1, 1024), o.jobs); }},
    {nullptr, "--preset", "a preset's name",
     [](const QString& v, SheetOptions& o, QString*) {
         // An empty name is refused because an empty `preset` stands for no preset at all;
         // "--preset=" would otherwise be dropped without a word.
         if (!v.isEmpty()) o.preset = v;
         return !v.isEmpty();
     }},
    {nullptr, "--save-preset", "a preset's name",
     [](const QString& v, SheetOptions& o, QString*) {
         // CheckComplete takes an empty `savePreset` as not given, so an empty name must not get
         // through here.
         if (!v.isEmpty()) o.savePreset = v;
         return !v.isEmpty();
     }},
    {nullptr, "--files-from", "a file name",
     [](const QString& v, SheetOptions& o, QString*) {
         // Appends, so the option may be repeated and the lists keep their order.
         if (!v.isEmpty()) o.filesFrom << v;
         return !v.isEmpty();
     }},
};

}   // namespace

// The words must be lower case, because ParseWords lower-cases the typed text before comparing.
// The switch has no default, so a compiler can warn about an enumerator added without a word.
QString CaptionName(Caption c)
{
    switch (c) {
    case Caption::Name:
        return QStringLiteral("name");
    case Caption::Size:
        return QStringLiteral("size");
    case Caption::Dimensions:
        return QStringLiteral("dimensions");
    case Caption::Date:
        return QStringLiteral("date");
    case Caption::Camera:
        return QStringLiteral("camera");
    case Caption::Lens:
        return QStringLiteral("lens");
    case Caption::Exposure:
        return QStringLiteral("exposure");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

// These words are also the ones accepted by --header and --footer, so changing one changes the
// command line.
QString BandName(Band b)
{
    switch (b) {
    case Band::Title:
        return QStringLiteral("title");
    case Band::Folder:
        return QStringLiteral("folder");
    case Band::Date:
        return QStringLiteral("date");
    case Band::Page:
        return QStringLiteral("page");
    }
    return {};
}

// ParseSort accepts exactly these words; a changed one also makes options written back earlier
// unreadable.
QString SortName(SortKey k)
{
    switch (k) {
    case SortKey::Name:
        return QStringLiteral("name");
    case SortKey::Date:
        return QStringLiteral("date");
    case SortKey::Mtime:
        return QStringLiteral("mtime");
    }
    return {};
}

// On success `bad` is left untouched, so look at it only after nullopt.
std::optional<std::vector<Caption>> ParseCaptions(const QString& text, QString* bad)
{
    return ParseWords(text, kCaptions, CaptionName, bad);
}

std::optional<std::vector<Band>> ParseBands(const QString& text, QString* bad)
{
    return ParseWords(text, kBands, BandName, bad);
}

std::optional<QSize> ParseSize(const QString& text)
{
    // Five digits at most keep toInt from overflowing; the largest side is 99999. Blanks around
    // the numbers and a capital X are accepted, so "240 X 190" works. The expression is static to
    // be compiled only once.
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d{1,5})\\s*[xX]\\s*(\\d{1,5})\\s*$"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const int w = m.captured(1).toInt(), h = m.captured(2).toInt();
    // The pattern lets "0x190" through, so zero is refused here.
    if (w <= 0 || h <= 0) return std::nullopt;
    return QSize(w, h);
}

std::optional<PageSpec> ParsePage(const QString& text)
{
    // Lower-casing first lets the names and the pattern below ignore case: "A4" and "210X297MM"
    // both match.
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("a4")) return PageSpec{210, 297};
    if (t == QLatin1String("a3")) return PageSpec{297, 420};
    // 8.5 by 11 inches at 25.4 mm each.
    if (t == QLatin1String("letter")) return PageSpec{215.9, 279.4};
    // The unit is required, unlike in ParseMm: "210x297" is refused, so a size in pixels is not
    // taken for millimetres. Width comes first, so "297x210mm" is a landscape A4.
    static const QRegularExpression re(QStringLiteral("^(\\d+(?:\\.\\d+)?)\\s*x\\s*(\\d+(?:\\.\\d+)?)\\s*mm$"));
    const auto m = re.match(t);
    if (!m.hasMatch()) return std::nullopt;
    const double w = m.captured(1).toDouble(), h = m.captured(2).toDouble();
    // Catches slips such as "2x3mm"; 10 and 5000 themselves are still allowed.
    if (w < 10 || h < 10 || w > 5000 || h > 5000) return std::nullopt;
    return PageSpec{w, h};
}

ParseResult ParseSheetArgs(const QStringList& args, const SheetOptions& base)
{
    ParseResult r = ParseOptions(args, base);
    // An earlier parse error is kept, as it explains more than a missing input would. Help and
    // version must work without inputs or output, so they skip the check.
    if (r.error.isEmpty() && !r.options.help && !r.options.version) r.error = CheckComplete(r.options);
    return r;
}

// On an error the options read up to that point stay in the result, so callers have to test
// `error` first. Inputs and file lists are added to those of the base.
ParseResult ParseOptions(const QStringList& given, const SheetOptions& base)
{
    ParseResult r;
    r.options = base;
    SheetOptions& o = r.options;
    // A copy, because splitting bundled flags inserts arguments while the loop runs.
    QStringList args = given;
    bool onlyInputs = false;
    // These tell what this command line has given, as opposed to the base: a base output may be
    // replaced once, and base captions are dropped at the first --caption.
    bool outputSeen = false, captionsSeen = false;
    for (int k = 0; k < args.size(); ++k) {
        QString arg = args.at(k);
        // A lone "-" is no option. After "--" a file whose name starts with a dash can be named.
        if (onlyInputs || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            o.inputs.append(arg);
            continue;
        }
        if (arg == QLatin1String("--")) {
            onlyInputs = true;
            continue;
        }
        // --name=value is the same as --name value; -j4 the same as -j 4; -rq as -r -q.
        QString inlineValue;
        // Kept apart from the text because "--title=" gives a value that is empty, which is not
        // the same as giving none.
        bool hasInline = false;
        if (arg.startsWith(QLatin1String("--"))) {
            const int eq = arg.indexOf(QLatin1Char('='));
            // Only the first sign splits, so "--title=a=b" gives the title "a=b".
            if (eq > 0) {
                inlineValue = arg.mid(eq + 1);
                arg = arg.left(eq);
                hasInline = true;
            }
        } else if (arg.size() > 2) {
            const QChar c = arg.at(1);
            // Everything after the letter is the value: "-j4" gives 4, but "-j=4" gives "=4",
            // which is then refused.
            if (ShortTakesValue(c)) {
                inlineValue = arg.mid(2);
                hasInline = true;
            } else if (ShortFlag(c)) {
                // The rest of a bundle goes back as the next argument: "-rq" is handled as "-r"
                // now and "-q" in the next round. A value option may end the bundle, so "-rj4"
                // works too.
                args.insert(k + 1, QLatin1Char('-') + arg.mid(2));
            } else {
                r.error = QStringLiteral("unknown option -%1").arg(c);
                return r;
            }
            // Cut to dash and letter, the form that the comparisons and the messages below use.
            arg = arg.left(2);
        }
        // Fetches the option's value, inline or from the next argument. The next one is taken even
        // if it starts with a dash, which is what makes "-o -" work.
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
            // The ++k above moves the loop's own counter, so the value is not read again as an
            // input.
            return true;
        };
        // Sets the error and returns a copy of the whole result, so a branch can return it
        // directly.
        const auto bad = [&](const QString& v, const QString& what) {
            r.error = QStringLiteral("%1: '%2' is not %3").arg(arg, v, what);
            return r;
        };
        // True when the flag stands alone; "--quiet=yes" sets the error instead. Must be called
        // before the option is set.
        const auto flag = [&] {
            if (hasInline) r.error = QStringLiteral("%1 takes no value").arg(arg);
            return !hasInline;
        };
        // The null test comes first because most options have no short name.
        const auto is = [&](const char* shortName, const char* longName) {
            return (shortName && arg == QLatin1String(shortName)) || arg == QLatin1String(longName);
        };
        QString v;
        if (is("-h", "--help")) {
            if (!flag()) return r;
            o.help = true;
        } else if (is("-V", "--version")) {
            if (!flag()) return r;
            o.version = true;
        } else if (is("-q", "--quiet")) {
            if (!flag()) return r;
            o.quiet = true;
        } else if (is("-r", "--recursive")) {
            if (!flag()) return r;
            o.recursive = true;
        } else if (is(nullptr, "--center")) {
            if (!flag()) return r;
            o.center = true;
        } else if (is(nullptr, "--skip-existing")) {
            if (!flag()) return r;
            o.skipExisting = true;
        } else if (is(nullptr, "--no-shared-cache")) {
            if (!flag()) return r;
            o.sharedCache = false;
        } else if (is("-0", "--null")) {
            if (!flag()) return r;
            o.nulSeparated = true;
        } else if (is(nullptr, "--write-cache")) {
            if (!flag()) return r;
            o.writeCache = true;
        } else if (is("-o", "--output")) {
            if (!value(&v)) return r;
            // Refused here so that the message names the option; CheckComplete would treat an
            // empty output as not given.
            if (v.isEmpty()) return bad(v, QStringLiteral("a file name"));
            if (outputSeen) {
                r.error = QStringLiteral("%1 given twice: a run writes one sheet").arg(arg);
                return r;
            }
            outputSeen = true;
            o.output = v;
        } else if (is(nullptr, "--caption")) {
            if (!value(&v)) return r;
            QString word;
            // Parsed before the old list is cleared, so a refused word leaves the captions as they
            // were.
            const auto c = ParseCaptions(v, &word);
            if (!c) return bad(word, QLatin1String(kCaptionsExpected));
            // Only the first --caption drops the base's list. Later ones add to it, so "--caption
            // name --caption camera" shows both, whereas a second --header replaces the first.
            if (!captionsSeen) o.captions.clear();
            captionsSeen = true;
            o.captions.insert(o.captions.end(), c->begin(), c->end());
        } else if (const ValueOption* opt =
                       std::find_if(std::begin(kValueOptions), std::end(kValueOptions),
                                    [&](const ValueOption& k) { return is(k.shortName, k.longName); });
                   opt != std::end(kValueOptions)) {
            if (!value(&v)) return r;
            // Starts as the whole value, for entries that name no part: "--columns 0" quotes '0',
            // while "--header title,foo" quotes only 'foo'.
            QString word = v;
            if (!opt->take(v, o, &word)) return bad(word, QLatin1String(opt->expected));
        } else {
            // Reached by unknown long names and by a single unknown letter such as "-x"; a longer
            // "-xy" was refused where bundles are split.
            r.error = QStringLiteral("unknown option %1").arg(arg);
            return r;
        }
    }
    return r;
}

// Reports the first rule that is broken, not all of them, and reads nothing but the options.
QString CheckComplete(const SheetOptions& o)
{
    // Storing a layout alone needs no pictures.
    const bool onlyPreset =
        !o.savePreset.isEmpty() && o.inputs.isEmpty() && o.filesFrom.isEmpty() && o.output.isEmpty();
    // "--save-preset web --columns 4" passes here. As soon as an input, a file list or an output
    // is given too, the run counts as making a sheet and must meet every rule below.
    if (onlyPreset) return {};
    if (o.inputs.isEmpty() && o.filesFrom.isEmpty())
        return QStringLiteral("no input: give a folder, picture files or --files-from");
    if (o.output.isEmpty()) return QStringLiteral("no output: give -o OUT (- for standard output)");
    if (o.grid && o.page) return QStringLiteral("--grid makes one tall column; it cannot be laid out on --page");
    if (o.skipExisting && o.output == QLatin1String("-"))
        return QStringLiteral("--skip-existing compares with a sheet on disk; it cannot go with -o -");
    // The first "-" list would use up the stream and leave nothing for the second.
    if (o.filesFrom.count(QStringLiteral("-")) > 1)
        return QStringLiteral("--files-from - given twice: standard input is read once");
    return {};
}

// The defaults quoted here, such as 6 columns, 240x190 tiles and 300 dpi, are plain text that
// repeats the initial values in SheetOptions. Change both together, and add a line here for each
// new option.
QString UsageText()
{
    return QStringLiteral("Usage: quiltmere-sheet [options] FOLDER|FILE... -o OUT\n"
                          "Makes a contact sheet of shadowed thumbnails (or a tall column of large pictures).\n"
                          "The output's extension (or --format) picks the format: png jpg tif webp (one sheet) or pdf\n"
                          "(pages). -o - writes to standard output (PNG unless --format says otherwise).\n"
                          "\n"
                          "  -o, --output OUT      where to write the sheet; - for standard output\n"
                          "      --format F        png, jpg, tif, webp or pdf (default: by OUT's extension)\n"
                          "  -r, --recursive       descend into sub-folders of folder inputs\n"
                          "      --files-from F    also the paths listed in F, one a line (- for standard input)\n"
                          "  -0, --null            the --files-from lists are separated by NUL bytes\n"
                          "      --columns N       thumbnails across (default 6)\n"
                          "      --tile WxH        tile size in pixels (default 240x190)\n"
                          "      --padding N       padding in pixels (default 2)\n"
                          "      --grid WxH        one column of large pictures, each cell W x H\n"
                          "      --center          centre each picture in its cell\n"
                          "      --background C    background colour (default white)\n"
                          "      --sort KEY        name (default), date (EXIF date taken, else file time), mtime\n"
                          "      --caption WHAT    under each picture (comma list): name, size, dimensions, date,\n"
                          "                        camera, lens, exposure\n"
                          "      --title TEXT      the sheet's title\n"
                          "      --header WHAT     the line on top (comma list): title, folder, date, page, or none\n"
                          "      --footer WHAT     the line at the foot, the same fields\n"
                          "      --page P          A4, A3, Letter or WxHmm: flow the cells over pages\n"
                          "      --dpi N           page resolution (default 300)\n"
                          "      --margins MM      page margins in millimetres (default 10)\n"
                          "      --preset NAME     start from a saved layout\n"
                          "      --save-preset NAME  save this layout under NAME\n"
                          "      --skip-existing   leave OUT alone when it is newer than every input\n"
                          "      --no-shared-cache decode every picture; ignore the desktop's thumbnails\n"
                          "  -j, --jobs N          decoding threads (default: the usable cores)\n"
                          "  -q, --quiet           no progress bar, no notes; errors that stop the run only\n"
                          "      --write-cache     leave the desktop's thumbnail cache the pictures decoded\n"
                          "  -h, --help            this text\n"
                          "  -V, --version         the version\n"
                          "\n"
                          "Exit status: 0 the sheet was written (or was up to date); 1 it was written, but some\n"
                          "inputs could not be read; 2 usage error or refusal, nothing written; 3 the sheet could\n"
                          "not be written; 4 no pictures to make a sheet of, nothing written.\n");
}

}   // namespace qm::sheet
