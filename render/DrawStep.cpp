#include "render/DrawStep.h"

#include "app/Form1.h"
#include "app/Paths.h"
#include "imaging/TextHelpers.h"
#include "render/Layout.h"

namespace qm {

void DrawCellStep(TForm1& form, const DrawnCell& cell)
{
    cell.thumbnail->RenderToTIEBitmapEx(form.ImageEnView1->IEBitmap(), cell.x, cell.y, cell.boxWidth,
                                        cell.boxHeight, 0, 0, cell.boxWidth, cell.boxHeight);
    form.ImageEnView1->Update();
    form.SetStatusText(0, ExtractFileDir(cell.fileName));
    form.SetStatusText(2, QStringLiteral("Processing Image: ") + QString::number(int64_t(cell.index) + 1));
    form.SetStatusText(3, ExtractFileName(cell.fileName));
    form.SetStatusText(4, QStringLiteral("Width: ") + FormatThousands(cell.canvasWidth));
    form.SetStatusText(5, QStringLiteral("Height: ") + FormatThousands(cell.canvasHeight));
    const int32_t memory = MemoryFigure(cell.canvasWidth, cell.canvasHeight);
    form.SetStatusText(6, cell.memoryLabel + FormatByteSize(uint32_t(memory)));
    if (form.OnCellDrawn) form.OnCellDrawn(cell.index);
}

} // namespace qm
