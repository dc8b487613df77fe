#pragma once
// The command line of quiltmere-sheet, parsed into a value. Parsing is pure: it reads no file
// and prints nothing, so every usage error is a message the caller shows before exiting 2.
#include <QColor>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace qm::sheet {

enum class SortKey { Name, Date, Mtime };
enum class Caption { Name, Size, Dimensions, Date, Camera, Lens, Exposure };
// What a header or footer line may show, in the order asked.
enum class Band { Title, Folder, Date, Page };

struct PageSpec {
    double widthMm = 0;
    double heightMm = 0;
};

struct SheetOptions {
    QStringList inputs;   // folders and files, in the order given
    QString output;       // "-": standard output
    QString format;       // "png", "jpg", "tif", "webp", "pdf"; empty: by the output's extension
    bool recursive = false;
    // The window's tile defaults.
    int columns = 6;
    QSize tile{240, 190};
    bool tileGiven = false;   // pages then keep the tile size instead of filling the width
    int padding = 2;
    std::optional<QSize> grid;   // the tall column of large images instead of tiles
    bool center = false;
    bool writeCache = false;   // write the desktop's thumbnail entries of the pictures decoded
    QColor background = Qt::white;
    std::optional<SortKey> sort;   // unset: folders by name, named files in the order given
    std::vector<Caption> captions;
    QString title;
    // Unset: the title on top when there is one, "page N of M" at the foot of pages.
    std::optional<std::vector<Band>> header;
    std::optional<std::vector<Band>> footer;
    std::optional<PageSpec> page;
    int dpi = 300;
    double marginsMm = 10;
    int jobs = 0;   // 0: the usable cores
    bool quiet = false;
    bool skipExisting = false;
    bool sharedCache = true;
    QString preset;          // a saved layout to start from
    QString savePreset;      // store this run's layout under that name
    QStringList filesFrom;   // lists of inputs, "-" for standard input
    bool nulSeparated = false;
    bool help = false;
    bool version = false;
};

struct ParseResult {
    SheetOptions options;
    QString error;   // empty when the command line is usable
};

// `args` without the program name, read over `base` (a preset's layout): a list option given
// here (--caption, --header, --footer) replaces the base's list instead of adding to it.
ParseResult ParseSheetArgs(const QStringList& args, const SheetOptions& base = {});
// The same without CheckComplete: a preset's keys, or a look at the command line before the
// preset it names is read.
ParseResult ParseOptions(const QStringList& args, const SheetOptions& base = {});
// The checks that need the whole command line (an input, an output, options that exclude
// each other); empty when the options make a sheet.
QString CheckComplete(const SheetOptions& options);

// "240x190" -> 240 x 190; both sides positive.
std::optional<QSize> ParseSize(const QString& text);
// "A4", "Letter" (any case) or "210x297mm".
std::optional<PageSpec> ParsePage(const QString& text);
// "name,camera" -> the captions, "none" -> no caption; nullopt with the bad word in `bad`.
std::optional<std::vector<Caption>> ParseCaptions(const QString& text, QString* bad = nullptr);
// "title,page" -> the fields; "none" -> no line.
std::optional<std::vector<Band>> ParseBands(const QString& text, QString* bad = nullptr);
// The names the parser reads, for writing options back (presets).
QString CaptionName(Caption c);
QString BandName(Band b);
QString SortName(SortKey k);

QString UsageText();

}   // namespace qm::sheet
