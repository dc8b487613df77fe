/*
 * Puts one finished cell on the host's canvas and then reports it, with status texts built from
 * the cell's own record. The pixels go in first, so that the refresh and the report find them in
 * place.
 */
#include "render/DrawStep.h"

#include "imaging/TextHelpers.h"
#include "platform/Paths.h"
#include "render/Layout.h"

namespace qm {

RunStatus CellStatus(const DrawnCell& cell)
{
    RunStatus status;
    status.folder = ExtractFileDir(cell.fileName);
    // Widened before adding 1, so that the largest index cannot overflow.
    status.processing = QStringLiteral("Processing Image: ") + QString::number(int64_t(cell.index) + 1);
    status.fileName = ExtractFileName(cell.fileName);
    status.width = QStringLiteral("Width: ") + FormatThousands(cell.canvasWidth);
    status.height = QStringLiteral("Height: ") + FormatThousands(cell.canvasHeight);
    // Raises ArithmeticError when the byte count passes 32 bits; DrawCellStep has already drawn
    // the cell by then.
    const int32_t memory = MemoryFigure(cell.canvasWidth, cell.canvasHeight);
    status.memory = cell.memoryLabel + FormatByteSize(uint32_t(memory));
    return status;
}

void DrawCellStep(RunHost& host, const DrawnCell& cell)
{
    cell.thumbnail->RenderToTIEBitmapEx(host.Canvas(), cell.x, cell.y, cell.boxWidth, cell.boxHeight, 0, 0,
                                        cell.boxWidth, cell.boxHeight);
    if (cell.screenThumbnail) host.ScreenCellDrawn(*cell.screenThumbnail);
    host.CanvasChanged(QRect(cell.x, cell.y, cell.boxWidth, cell.boxHeight));
    host.CellDrawn(cell.index, CellStatus(cell));
}

}   // namespace qm
