/*
 * Carries the placement, size, margin and thumbnail grid choices that a print preview starts from
 * and hands back.
 */
#pragma once
// Settings of a print preview, lengths in inches.

namespace qm {

// PrintPreviewDialog casts between these values and combo box indexes, so the order must match its
// items: ppCenter is index 4.
enum class PrintPosition {
    ppTopLeft,
    ppTop,
    ppTopRight,
    ppLeft,
    ppCenter,
    ppRight,
    ppBottomLeft,
    ppBottom,
    ppBottomRight
};
enum class PrintSize { psNormal, psFitToPage, psStretchToPage, psSpecifiedSize };

struct PrintPreviewParams {
    PrintPosition Position = PrintPosition::ppCenter;
    PrintSize Size = PrintSize::psNormal;
    double Width = 0;
    double Height = 0;
    double MarginTop = 1;
    double MarginLeft = 1;
    double MarginRight = 1;
    double MarginBottom = 1;
    bool PrintThumbnails = false;
    int ThumbnailColumns = 4;
    int ThumbnailRows = 5;
    bool PrintFileNames = true;
};

}   // namespace qm
