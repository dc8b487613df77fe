#pragma once
// Making the pages of a sheet: the cells are decoded on the decode pool a bounded number ahead
// and copied into one page canvas at a time, exactly as the window's runs copy theirs, then the
// captions, the title and the page line are drawn. Memory holds one page and the pool's cells,
// whatever the number of pictures.
#include "platform/Bitmap.h"
#include "tools/sheet/PageWriter.h"
#include "tools/sheet/PictureFacts.h"
#include "tools/sheet/SheetBands.h"
#include "tools/sheet/SheetOptions.h"
#include "tools/sheet/SheetPlan.h"

#include <QFont>
#include <QRect>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace qm {
class CellBatch;
class DecodePool;
}   // namespace qm

namespace qm::sheet {

struct SheetFonts {
    QFont caption;
    QFont title;
    QFont footer;
};

// The text bands the fonts need, for PlanSheet.
TextMetrics MeasureText(const SheetOptions& options, const SheetFonts& fonts, bool paged);

// The cell maker: the window's shadowed thumbnail on the given background, from the desktop's
// shared thumbnail when `sharedCache` and one holds enough, else from the picture (written back
// to that cache with `writeCache`). Says why the picture was not read (`out` then empty); empty
// when it was.
QString MakeSheetCell(Bitmap& out, const QString& path, int boxWidth, int boxHeight, QRgb background,
                      bool sharedCache = true, bool writeCache = false);

class SheetRenderer {
public:
    // Cells are made by `pool` with the window's thumbnail on the sheet's background.
    SheetRenderer(DecodePool& pool, const SheetOptions& options, const SheetPlan& plan, const QStringList& files,
                  const std::vector<PictureFacts>& facts, const SheetFonts& fonts, const BandFacts& bands);
    ~SheetRenderer();

    // Draws page `page` (0-based; pages are asked for in order) into `canvas`. `onCell` is told
    // each cell done, with whether its picture could be read; `onRowsFinal`, when given, how
    // many rows from the top will not change any more (so they can be encoded already). The
    // captions, header and footer are painted into the canvas, or handed back in `texts` when
    // that is given.
    void RenderPage(int page, Bitmap& canvas, const std::function<void(int index, bool read)>& onCell,
                    const std::function<void(int rows)>& onRowsFinal = {}, std::vector<PageText>* texts = nullptr);
    // Why the picture of cell `index`, told as not read, was not: one line.
    QString WhyUnread(int index) const;

private:
    // Cell `k` of the page's caption (and an unreadable cell's mark), the title, the footer.
    void DrawCaption(int page, Bitmap& canvas, int k);
    void DrawBand(int page, Bitmap& canvas, bool header);
    // Paints `lines` into the canvas, or keeps them in texts_ when the writer wants them apart.
    void Emit(Bitmap& canvas, std::vector<PageText> lines);
    void NoteUnread(const QString& path, const QString& why);   // from any thread

    const SheetOptions& options_;
    const SheetPlan& plan_;
    const QStringList& files_;
    const std::vector<PictureFacts>& facts_;
    const SheetFonts fonts_;
    const BandFacts bands_;
    std::vector<PageText>* texts_ = nullptr;   // the page's lines, for RenderPage's `texts`
    mutable std::mutex unreadMutex_;
    std::unordered_map<QString, QString> unread_;   // path -> why; before cells_, whose threads fill it
    std::unique_ptr<CellBatch> cells_;
    std::vector<QRect> drawn_;   // the pictures of the page being made (empty: not read)
};

}   // namespace qm::sheet
