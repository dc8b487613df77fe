// Feeds arbitrary command lines to quiltmere-sheet's parser (arguments split at newlines and
// NUL bytes), and what it accepts to the sheet's layout: a usage error or a plan, never a
// crash, an overflow that goes unseen, or a layout too large to hold.
#include "platform/Error.h"
#include "tools/sheet/SheetOptions.h"
#include "tools/sheet/SheetOutput.h"
#include "tools/sheet/SheetPlan.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const int count = 1 + data[0] * 8;   // 1 .. 2041 pictures
    QStringList args;
    QByteArray arg;
    for (size_t k = 1; k < size; ++k) {
        const char c = char(data[k]);
        if (c == '\n' || c == '\0') {
            args << QString::fromUtf8(arg);
            arg.clear();
        } else {
            arg.append(c);
        }
    }
    if (!arg.isEmpty()) args << QString::fromUtf8(arg);
    if (args.size() > 64) return 0;

    const qm::sheet::ParseResult parsed = qm::sheet::ParseSheetArgs(args);
    if (!parsed.error.isEmpty()) return 0;
    const qm::sheet::SheetOptions& o = parsed.options;
    if (o.help || o.version) return 0;
    if (o.columns < 1 || o.tile.width() < 1 || o.tile.height() < 1 || o.padding < 0 || o.dpi < 1) __builtin_trap();
    qm::sheet::TextMetrics text;
    text.captionLineHeight = o.captions.empty() ? 0 : 14;
    text.titleHeight = o.title.isEmpty() ? 0 : 24;
    text.footerHeight = o.page ? 16 : 0;
    try {
        const qm::sheet::PlanResult r = qm::sheet::PlanSheet(o, count, text);
        if (!r.error.isEmpty()) return 0;
        const qm::sheet::SheetPlan& p = r.plan;
        if (p.pageCount < 1 || p.pageWidth < 1 || p.pageHeight < 1) __builtin_trap();
        int shown = 0;
        for (int page = 0; page < p.pageCount; ++page) shown += p.CellsOnPage(page, count);
        if (shown != count) __builtin_trap();
        if (const auto format = qm::sheet::OutputFormatFor(o.output.isEmpty() ? QStringLiteral("x.png") : o.output))
            (void)qm::sheet::CheckSheetFits(*format, p.pageWidth, p.pageHeight);
        if (p.paged) (void)qm::sheet::SeriesName(o.output, p.pageCount - 1, p.pageCount);
    } catch (const qm::Error&) {
        // An overflow the layout saw: the tool says the sheet is too large to lay out.
    }
    return 0;
}
