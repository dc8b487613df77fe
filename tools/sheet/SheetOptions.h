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
enum class Caption { Name, Size, Dimensions, Date };

struct PageSpec {
    double widthMm = 0;
    double heightMm = 0;
};

struct SheetOptions {
    QStringList inputs;   // folders and files, in the order given
    QString output;
    bool recursive = false;
    // The window's tile defaults.
    int columns = 6;
    QSize tile{240, 190};
    bool tileGiven = false;   // pages then keep the tile size instead of filling the width
    int padding = 2;
    std::optional<QSize> grid;   // the tall column of large images instead of tiles
    bool center = false;
    QColor background = Qt::white;
    std::optional<SortKey> sort;   // unset: folders by name, named files in the order given
    std::vector<Caption> captions;
    QString title;
    std::optional<PageSpec> page;
    int dpi = 300;
    double marginsMm = 10;
    int jobs = 0;   // 0: the usable cores
    bool help = false;
    bool version = false;
};

struct ParseResult {
    SheetOptions options;
    QString error;   // empty when the command line is usable
};

// `args` without the program name.
ParseResult ParseSheetArgs(const QStringList& args);

// "240x190" -> 240 x 190; both sides positive.
std::optional<QSize> ParseSize(const QString& text);
// "A4", "Letter" (any case) or "210x297mm".
std::optional<PageSpec> ParsePage(const QString& text);

QString UsageText();

}   // namespace qm::sheet
