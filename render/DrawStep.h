#pragma once
// The draw step the grid and tile runs share (UI thread only).
#include "platform/Bitmap.h"
#include "render/RunHost.h"

#include <QString>
#include <cstdint>

namespace qm {

struct DrawnCell {
    const Bitmap* thumbnail = nullptr;
    int32_t x = 0, y = 0;   // top-left in the canvas
    int32_t boxWidth = 0, boxHeight = 0;
    int32_t index = 0;   // number of the cell, from 0
    QString fileName;
    int32_t canvasWidth = 0, canvasHeight = 0;
    QString memoryLabel;   // "Size: " for the grid, "Memory: " for the tile sheet
    // The cell as made for the screen's finer sheet (the host's ScreenCellDrawn; empty where
    // the sheet's is), or null when the run draws no sheet for the screen.
    const Bitmap* screenThumbnail = nullptr;
};

// The status texts of a drawn cell: its folder and name, its number from 1, the canvas's
// size and the bytes it takes as a 24-bit bitmap.
RunStatus CellStatus(const DrawnCell& cell);

// Copies the thumbnail one to one into the host's canvas (clipped), has the viewer refreshed
// and tells the host the cell is drawn.
void DrawCellStep(RunHost& host, const DrawnCell& cell);

}   // namespace qm
