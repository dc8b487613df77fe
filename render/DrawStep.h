#pragma once
// The draw step the grid and tile runs share (UI thread only).
#include "platform/Bitmap.h"

#include <QString>
#include <cstdint>

class TForm1;

namespace qm {

struct DrawnCell {
    const Bitmap* thumbnail = nullptr;
    int32_t x = 0, y = 0;             // top-left in the canvas
    int32_t boxWidth = 0, boxHeight = 0;
    int32_t index = 0;                // number of the cell, from 0
    QString fileName;
    int32_t canvasWidth = 0, canvasHeight = 0;
    QString memoryLabel;              // "Size: " for the grid, "Memory: " for the tile sheet
};

// Copies the thumbnail one to one into the viewer's picture (clipped), refreshes the viewer and
// writes status panels 0 and 2 to 6.
void DrawCellStep(TForm1& form, const DrawnCell& cell);

} // namespace qm
