// Page layout, page painting read back from PDF, the preview dialog, the photo printing wizard
// and the automation objects.
#include "output/Printing.h"
#include "output/Automation.h"
#include "output/PageLayout.h"
#include "output/PagePainter.h"
#include "output/PhotoPrintWizard.h"
#include "output/PrintPreviewDialog.h"
#include "platform/Error.h"
#include "tests/support/PrintTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qm;
using namespace qmtest;

namespace {

// Landscape Letter in inches, the unit of all layout rectangles here, measured from the paper's
// top-left corner. The PDF tests multiply these by their resolution to get pixels, so this size
// has to agree with the Letter page that PdfPrinter sets up.
constexpr QSizeF kLetterLandscape(11, 8.5);

// The settings the print commands start every preview from.
PrintPreviewParams CommandDefaults()
{
    // Fields not set here keep the defaults of PrintPreviewParams. The tests rely on those too: a
    // grid of 4 by 5 thumbnails, with file names printed.
    PrintPreviewParams p;
    p.Position = PrintPosition::ppTopLeft;
    p.Size = PrintSize::psFitToPage;
    p.Width = 11;
    p.Height = 8.5;
    // Half an inch on each side leaves an area of 10 x 7.5 inches on landscape Letter, the base of
    // most expected numbers below.
    p.MarginTop = p.MarginLeft = p.MarginRight = p.MarginBottom = 0.5;
    return p;
}

// The label goes into each failure message, since a failing line number alone would not tell which
// row of a case table was being checked.
void ExpectRectNear(const QRectF& got, const QRectF& want, double tolerance, const char* what)
{
    EXPECT_NEAR(got.x(), want.x(), tolerance) << what;
    EXPECT_NEAR(got.y(), want.y(), tolerance) << what;
    EXPECT_NEAR(got.width(), want.width(), tolerance) << what;
    EXPECT_NEAR(got.height(), want.height(), tolerance) << what;
}

// A PDF printer on a temporary file, landscape, as the commands leave the printer.
struct PdfPrinter {
    // Declared before the printer so that it is destroyed after it: the folder must still exist
    // while the printer is being torn down.
    QTemporaryDir dir;
    QPrinter printer{QPrinter::HighResolution};
    QString file;
    explicit PdfPrinter(QPageLayout::Orientation o = QPageLayout::Landscape, bool fullPage = false)
    {
        // Only the path is set here. The file appears once something is printed, which the OK and
        // Cancel test uses to show that neither button prints.
        file = dir.path() + QStringLiteral("/page.pdf");
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        printer.setPageSize(QPageSize(QPageSize::Letter));
        printer.setPageOrientation(o);
        // In Qt this moves the painter's origin: the paper's corner when true, the corner of the
        // printable area when false. Painting has to give the same page either way.
        printer.setFullPage(fullPage);
    }
};

// A dark, even colour on white paper, so that DarkBounds can find the picture's edges in the
// rendered page.
Bitmap SolidPicture(int w, int h) { return Bitmap(w, h, qRgb(20, 40, 120)); }

}   // namespace

TEST(PageLayout, ImageRectFollowsSizeModeAndPosition)
{
    struct Case {
        const char* what;
        PrintPosition position;
        PrintSize size;
        QSize picture;
        double margin;
        QRectF want;
    };
    // The rectangles follow from the paper less its margins. Centred 200 x 400 is height-bound:
    // 7.5 high, 3.75 wide, x = 0.5 + (10 - 3.75) / 2 = 3.625. Normal size counts 96 pixels to the
    // inch, so 96 x 192 is 1 x 2 inches and ends at 10.5 and 8, giving 9.5 and 6. Right alone
    // centres vertically: 0.5 + (7.5 - 2) / 2 = 3.25. Margins of 6 exceed the paper, and the size
    // becomes zero, not negative.
    const Case cases[] = {
        // 2:1 on a 10 x 7.5 area: width-bound.
        {"fit, top-left", PrintPosition::ppTopLeft, PrintSize::psFitToPage, {400, 200}, 0.5, {0.5, 0.5, 10, 5}},
        {"fit, centred, tall",
         PrintPosition::ppCenter,
         PrintSize::psFitToPage,
         {200, 400},
         0.5,
         {3.625, 0.5, 3.75, 7.5}},
        {"fit enlarges small", PrintPosition::ppTopLeft, PrintSize::psFitToPage, {4, 3}, 0.5, {0.5, 0.5, 10, 7.5}},
        {"normal, bottom-right", PrintPosition::ppBottomRight, PrintSize::psNormal, {96, 192}, 0.5, {9.5, 6, 1, 2}},
        {"stretch", PrintPosition::ppTopLeft, PrintSize::psStretchToPage, {400, 200}, 0.5, {0.5, 0.5, 10, 7.5}},
        {"specified, right", PrintPosition::ppRight, PrintSize::psSpecifiedSize, {400, 200}, 0.5, {7.5, 3.25, 3, 2}},
        {"margins leave nothing", PrintPosition::ppTopLeft, PrintSize::psFitToPage, {400, 200}, 6, {6, 6, 0, 0}},
    };
    for (const Case& c : cases) {
        PrintPreviewParams p = CommandDefaults();
        p.Position = c.position;
        p.Size = c.size;
        // Set for every row, although only psSpecifiedSize may use it; the other rows would fail
        // if their size modes picked up the 3 x 2 inches.
        p.Width = 3;
        p.Height = 2;
        p.MarginTop = p.MarginLeft = p.MarginRight = p.MarginBottom = c.margin;
        ExpectRectNear(ImageRectOnPage(p, kLetterLandscape, c.picture), c.want, 1e-9, c.what);
    }
}

TEST(PageLayout, ThumbnailGridPagesAndCells)
{
    PrintPreviewParams p = CommandDefaults();   // 4 x 5 per page
    struct Case {
        int columns, rows, count, pages;
    };
    // No files still make one page, and file 21 starts a second. A grid of 0 by -3 acts as 1 by 1,
    // so three files take three pages. 100000 x 100000 is past the range of a 32-bit int, so the
    // cell count must be limited before or while it is multiplied.
    for (const Case& c :
         {Case{4, 5, 0, 1}, Case{4, 5, 20, 1}, Case{4, 5, 21, 2}, Case{0, -3, 3, 3}, Case{100000, 100000, 5, 1}}) {
        p.ThumbnailColumns = c.columns;
        p.ThumbnailRows = c.rows;
        EXPECT_EQ(ThumbnailGridFor(p, kLetterLandscape, c.count).pages, c.pages)
            << c.columns << "x" << c.rows << " " << c.count;
    }

    // The loop above left its last, huge grid in the settings.
    p.ThumbnailColumns = 4;
    p.ThumbnailRows = 5;
    // The cells share the area inside the margins evenly: 10 / 4 = 2.5 wide and 7.5 / 5 = 1.5
    // high.
    const ThumbnailGrid grid = ThumbnailGridFor(p, kLetterLandscape, 23);
    ExpectRectNear(QRectF(QPointF(), grid.cell), QRectF(0, 0, 2.5, 1.5), 1e-9, "cell size");
    // Cells fill row by row. Index 5 is column 5 % 4 = 1 and row 5 / 4 = 1, so x = 0.5 + 2.5 = 3
    // and y = 0.5 + 1.5 = 2.
    const ThumbnailCell c5 = ThumbnailCellAt(grid, p, 5);   // second row, second column
    EXPECT_EQ(c5.page, 0);
    ExpectRectNear(c5.cell, QRectF(3, 2, 2.5, 1.5), 1e-9, "cell 5");
    // With 20 cells a page, index 21 is cell 1 of the second page: the same column as cell 5, but
    // back in the top row.
    const ThumbnailCell c21 = ThumbnailCellAt(grid, p, 21);
    EXPECT_EQ(c21.page, 1);
    ExpectRectNear(c21.cell, QRectF(3, 0.5, 2.5, 1.5), 1e-9, "cell 21");
    // The name line sits under the picture box, both inside the cell.
    EXPECT_TRUE(c5.cell.contains(c5.pictureBox.united(c5.caption)));
    EXPECT_NEAR(c5.caption.top(), c5.pictureBox.bottom(), 1e-9);
    EXPECT_GT(c5.caption.height(), 0);
    p.PrintFileNames = false;
    // The grid is the one computed while names were on, so the caption is decided by the settings
    // passed to ThumbnailCellAt. Without it the picture box gets the freed height.
    const ThumbnailCell bare = ThumbnailCellAt(grid, p, 5);
    EXPECT_TRUE(bare.caption.isEmpty());
    EXPECT_GT(bare.pictureBox.height(), c5.pictureBox.height());
}

TEST(PageLayout, DecodeBoxIsCappedAndPhotoLayoutsFollowThePaper)
{
    // A 2 x 1 inch box at 1200 dpi would be 2400 x 1200 pixels; the result stops at 300 dpi. At 72
    // dpi the box follows the printer, and a degenerate size still gives one pixel each way, a
    // size a decoder can be asked for.
    EXPECT_EQ(DecodeBoxFor({2, 1}, 1200), QSize(600, 300));
    EXPECT_EQ(DecodeBoxFor({2, 1}, 72), QSize(144, 72));
    EXPECT_EQ(DecodeBoxFor({0, -1}, 300), QSize(1, 1));
    // Long lists share a pixel budget, down to a floor resolution.
    for (int count : {1000, 20000, 1000000}) {
        const QSize box = DecodeBoxFor({2, 1}, 1200, count);
        EXPECT_LT(box.width(), 600) << count;
        EXPECT_GE(box.width(), int(2 * kMinThumbnailDpi)) << count;
        // The budget holds only above the floor: once a box is down to kMinThumbnailDpi, a longer
        // list may exceed it. The extra pixel and the 5 percent allow for rounding to whole
        // pixels.
        if (box.width() > 2 * kMinThumbnailDpi + 1) {
            EXPECT_LE(double(box.width()) * box.height() * count, kThumbnailPixelBudget * 1.05) << count;
        }
    }

    struct Case {
        PhotoLayout layout;
        QSizeF paper;
        int columns, rows;
        bool names;
    };
    const QSizeF portrait(8.5, 11);
    // Two per page puts the pictures along the paper's longer side, and the contact sheet swaps 5
    // x 7 for 7 x 5 when the paper is turned. Only the contact sheet prints names.
    for (const Case& c :
         {Case{PhotoLayout::OnePerPage, kLetterLandscape, 1, 1, false},
          Case{PhotoLayout::TwoPerPage, kLetterLandscape, 2, 1, false},
          Case{PhotoLayout::TwoPerPage, portrait, 1, 2, false}, Case{PhotoLayout::FourPerPage, portrait, 2, 2, false},
          Case{PhotoLayout::NinePerPage, kLetterLandscape, 3, 3, false},
          Case{PhotoLayout::ContactSheet, portrait, 5, 7, true},
          Case{PhotoLayout::ContactSheet, kLetterLandscape, 7, 5, true}}) {
        const PrintPreviewParams p = PhotoLayoutParams(c.layout, c.paper);
        EXPECT_EQ(p.ThumbnailColumns, c.columns) << int(c.layout);
        EXPECT_EQ(p.ThumbnailRows, c.rows) << int(c.layout);
        EXPECT_EQ(p.PrintFileNames, c.names) << int(c.layout);
    }
}

TEST(PagePainting, ImagePageOnPdfMatchesTheLayout)
{
    constexpr int dpi = 50;
    struct Case {
        const char* what;
        QPageLayout::Orientation orientation;
        bool fullPage;
        PrintPosition position;
        PrintSize size;
        QSize picture;
    };
    const Case cases[] = {
        {"command defaults",
         QPageLayout::Landscape,
         false,
         PrintPosition::ppTopLeft,
         PrintSize::psFitToPage,
         {400, 200}},
        {"tall picture keeps its aspect",
         QPageLayout::Landscape,
         false,
         PrintPosition::ppTopLeft,
         PrintSize::psFitToPage,
         {150, 300}},
        {"full-page printer",
         QPageLayout::Landscape,
         true,
         PrintPosition::ppTopLeft,
         PrintSize::psFitToPage,
         {400, 200}},
        {"normal size, bottom right",
         QPageLayout::Portrait,
         false,
         PrintPosition::ppBottomRight,
         PrintSize::psNormal,
         {192, 96}},
    };
    for (const Case& c : cases) {
        // A new printer and folder for each row, so that no page or setting carries over from the
        // row before.
        PdfPrinter pdf(c.orientation, c.fullPage);
        PrintPreviewParams p = CommandDefaults();
        p.Position = c.position;
        p.Size = c.size;
        ASSERT_TRUE(PaintImagePage(pdf.printer, p, SolidPicture(c.picture.width(), c.picture.height()))) << c.what;
        // The file is read while the printer object still exists, so PaintImagePage must have
        // finished the document by the time it returns.
        const std::vector<QImage> pages = ReadPdfPages(pdf.file, dpi);
        ASSERT_EQ(pages.size(), 1u) << c.what;
        const QImage& page = pages[0];
        const QSizeF paper = c.orientation == QPageLayout::Landscape ? kLetterLandscape : QSizeF(8.5, 11);
        EXPECT_NEAR(page.width(), paper.width() * dpi, 1) << c.what;
        EXPECT_NEAR(page.height(), paper.height() * dpi, 1) << c.what;
        // The expected place comes from the layout function tested above, so this compares
        // painting with layout. The first row gives 0.5, 0.5, 10 x 5 inches, which is 25, 25, 500
        // x 250 pixels at 50 dpi.
        const QRectF want = ImageRectOnPage(p, paper, c.picture);
        const QRect got = DarkBounds(page);
        ExpectRectNear(QRectF(got.x(), got.y(), got.width(), got.height()),
                       QRectF(want.x() * dpi, want.y() * dpi, want.width() * dpi, want.height() * dpi), 1.5, c.what);
        // Only fitting promises the aspect by scaling, and a ratio catches a slight stretch in a
        // small picture more directly than the edge tolerance does.
        if (c.size == PrintSize::psFitToPage) {
            EXPECT_NEAR(double(got.width()) / got.height(), double(c.picture.width()) / c.picture.height(), 0.02)
                << c.what;
        }
    }
    // The reset values put the picture's corner at the half-inch margins.
    PdfPrinter pdf;
    ASSERT_TRUE(PaintImagePage(pdf.printer, CommandDefaults(), SolidPicture(400, 200)));
    const QRect got = DarkBounds(ReadPdfPages(pdf.file, dpi).at(0));
    // Checked against plain numbers, 25 pixels, and not against ImageRectOnPage: a layout error
    // shared by painting and expectation would pass the loop above.
    EXPECT_NEAR(got.left(), 0.5 * dpi, 1);
    EXPECT_NEAR(got.top(), 0.5 * dpi, 1);
}

TEST(PagePainting, ThumbnailPagesLayOutEveryFileWithItsName)
{
    QTemporaryDir dir;
    QStringList files;
    for (int i = 0; i < 7; ++i) {
        files << dir.filePath(QStringLiteral("photo%1.jpg").arg(i));
        WriteJpeg(files.back(), 320, 240);
    }
    // Inserting at 3 moves the later photos up by one. The list now has 8 entries, and at 3 x 2
    // cells a page that makes two pages.
    files.insert(3, dir.filePath(QStringLiteral("missing.jpg")));   // keeps its cell, empty
    PrintPreviewParams p = CommandDefaults();
    p.PrintThumbnails = true;
    p.ThumbnailColumns = 3;
    p.ThumbnailRows = 2;
    PdfPrinter pdf;
    ThumbnailCache cache;
    ASSERT_TRUE(PaintThumbnailPages(pdf.printer, p, files, cache));
    constexpr int dpi = 40;
    const std::vector<QImage> pages = ReadPdfPages(pdf.file, dpi);
    ASSERT_EQ(pages.size(), 2u);
    const ThumbnailGrid grid = ThumbnailGridFor(p, kLetterLandscape, int(files.size()));
    // Turns inches into pixels and pulls each side in by about a pixel, so that ink from a
    // neighbouring box or a rounded edge is not counted as this box's content.
    const auto px = [](const QRectF& r) {
        return QRect(int(r.x() * dpi) + 1, int(r.y() * dpi) + 1, int(r.width() * dpi) - 2, int(r.height() * dpi) - 2);
    };
    // Runs over all 12 cells, not just the 8 files, so the four unused cells of the last page are
    // checked to be blank as well.
    for (int i = 0; i < grid.perPage * grid.pages; ++i) {
        const ThumbnailCell cell = ThumbnailCellAt(grid, p, i);
        const QImage& page = pages[size_t(cell.page)];
        const bool readable = i < int(files.size()) && i != 3;
        const QRect picture = DarkBounds(page, 250, px(cell.pictureBox));
        EXPECT_EQ(!picture.isNull(), readable) << "picture of cell " << i;
        if (readable) {   // 4:3 fitted into the box, top-left as the settings say
            EXPECT_NEAR(double(picture.width()) / picture.height(), 4.0 / 3.0, 0.1) << i;
            EXPECT_NEAR(picture.left(), cell.pictureBox.left() * dpi, 2) << i;
        }
        // Unlike the picture, the name is expected for the missing file too: cell 3 has a caption
        // under an empty box.
        const bool named = i < int(files.size());
        EXPECT_EQ(!DarkBounds(page, 160, px(cell.caption)).isNull(), named) << "name of cell " << i;
    }
}

TEST(PagePainting, EmptyListIsOneBlankPageAndThumbnailsDecodeSmall)
{
    PdfPrinter pdf;
    ThumbnailCache cache;
    // Matches ThumbnailGridFor, which also counts one page for no files: an empty list succeeds
    // and still yields a page.
    ASSERT_TRUE(PaintThumbnailPages(pdf.printer, CommandDefaults(), {}, cache));
    const std::vector<QImage> pages = ReadPdfPages(pdf.file, 30);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(DarkBounds(pages[0], 250).isNull());

    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.jpg"));
    WriteJpeg(big, 2400, 1800);
    cache.Prepare({big}, QSize(200, 150));
    const QImage* thumb = cache.Get(big);
    ASSERT_NE(thumb, nullptr);
    // The decode must cover the requested box but may be larger, as a decoder need not hit the
    // size exactly. Half the original width is the limit.
    EXPECT_GE(thumb->width(), 200);
    EXPECT_LT(thumb->width(), 1200) << "decoded near full size";
    EXPECT_EQ(cache.Get(dir.filePath(QStringLiteral("none.jpg"))), nullptr);
    // A slightly smaller box reuses the decode; a much larger one decodes again.
    ASSERT_TRUE(QFile::remove(big));
    cache.Prepare({big}, QSize(190, 140));
    EXPECT_NE(cache.Get(big), nullptr);
    cache.Prepare({big}, QSize(800, 600));
    EXPECT_EQ(cache.Get(big), nullptr);
}

TEST(PrintPreviewDialog, ControlsEditTheSettingsAndLeaveTheRestExact)
{
    PdfPrinter pdf;
    PrintPreviewParams in = CommandDefaults();
    // The value is exact in binary, so the comparisons below can use plain equality; a value
    // passed through a rounding spin box would not come back the same.
    in.MarginRight = 0.125;   // more digits than the box shows
    in.PrintThumbnails = true;
    QStringList files;
    // The files need not exist: the page count depends on the length of the list, and unreadable
    // files just leave their cells empty.
    for (int i = 0; i < 9; ++i) files << QStringLiteral("/nonexistent/p%1.jpg").arg(i);
    ThumbnailCache cache;
    // The callback holds the list and the cache by reference, so both are declared before the
    // dialog and outlive it.
    PrintPreviewDialog dialog(
        nullptr, pdf.printer, in, PrintPreviewDialog::Kind::Thumbnails,
        [&](QPrinter& p, const PrintPreviewParams& pp) { return PaintThumbnailPages(p, pp, files, cache); });
    PrintPreviewParams same = dialog.Params();
    EXPECT_EQ(same.MarginRight, 0.125);
    EXPECT_EQ(same.ThumbnailColumns, 4);
    EXPECT_EQ(same.ThumbnailRows, 5);
    EXPECT_TRUE(same.PrintThumbnails);
    EXPECT_EQ(dialog.PageCount(), 1);

    // Controls are found by object name. Renaming one in the dialog makes findChild return null,
    // and the call on it would crash the test.
    dialog.findChild<QSpinBox*>(QStringLiteral("Columns"))->setValue(2);
    dialog.findChild<QSpinBox*>(QStringLiteral("Rows"))->setValue(2);
    dialog.findChild<QDoubleSpinBox*>(QStringLiteral("MarginLeft"))->setValue(1.5);
    dialog.findChild<QCheckBox*>(QStringLiteral("PrintFileNames"))->setChecked(false);
    EXPECT_EQ(dialog.PageCount(), 3);   // nine files, four a page
    const PrintPreviewParams edited = dialog.Params();
    EXPECT_EQ(edited.ThumbnailColumns, 2);
    EXPECT_EQ(edited.MarginLeft, 1.5);
    EXPECT_FALSE(edited.PrintFileNames);
    // Still exact after other controls were edited: Params must not read every box back, only take
    // over what was changed.
    EXPECT_EQ(edited.MarginRight, 0.125);
}

TEST(PrintPreviewDialog, ConfirmWritesBackCancelDoesNot)
{
    struct Case {
        const char* button;
        bool confirmed;
    };
    for (const Case& c : {Case{"OkButton", true}, Case{"CancelButton", false}}) {
        PdfPrinter pdf;
        PrintPreviewParams params = CommandDefaults();
        // Set up before the call below, which returns only when the dialog has closed. Both rows
        // make the same edits, so the button alone decides whether they reach the caller's
        // settings.
        auto driver = WhenModal<PrintPreviewDialog>([&](PrintPreviewDialog* d) {
            d->findChild<QSpinBox*>(QStringLiteral("Columns"))->setValue(7);
            d->findChild<QDoubleSpinBox*>(QStringLiteral("MarginTop"))->setValue(2);
            d->findChild<QPushButton*>(QString::fromLatin1(c.button))->click();
        });
        EXPECT_EQ(RunThumbnailPrintPreview(nullptr, pdf.printer, params, {}), c.confirmed) << c.button;
        EXPECT_EQ(params.ThumbnailColumns, c.confirmed ? 7 : 4) << c.button;
        EXPECT_EQ(params.MarginTop, c.confirmed ? 2 : 0.5) << c.button;
        EXPECT_FALSE(QFileInfo::exists(pdf.file)) << "OK and Cancel print nothing";
    }
}

TEST(PrintPreviewDialog, PrintButtonPrintsThePageAndConfirms)
{
    PdfPrinter pdf;
    PrintPreviewParams params = CommandDefaults();
    Bitmap picture = SolidPicture(300, 300);
    auto driver = WhenModal<PrintPreviewDialog>([&](PrintPreviewDialog* d) {
        d->findChild<QDoubleSpinBox*>(QStringLiteral("MarginLeft"))->setValue(1);
        // The viewer's picture changes under the open preview (a worker drawing): the page
        // shown and printed stays the one the preview opened with, and nothing dangles.
        picture.Allocate(40, 40, PixelFormat::ie24RGB, qRgb(255, 255, 255));
        // Renders the dialog now, so the preview has to paint after the caller's bitmap was
        // reallocated and not just before.
        d->grab();
        d->findChild<QPushButton*>(QStringLiteral("PrintButton"))->click();
    });
    EXPECT_TRUE(RunImagePrintPreview(nullptr, pdf.printer, params, picture));
    EXPECT_EQ(params.MarginLeft, 1);
    const std::vector<QImage> pages = ReadPdfPages(pdf.file, 50);
    ASSERT_EQ(pages.size(), 1u);
    const QRect printed = DarkBounds(pages[0]);
    // The edited margin of one inch at 50 dpi: printing uses the values in the controls, not those
    // the preview opened with.
    EXPECT_NEAR(printed.left(), 50, 1);
    EXPECT_NEAR(printed.width(), printed.height(), 2) << "the square picture the preview opened with";
    EXPECT_GT(pages[0].width(), pages[0].height());
}

TEST(PrintPreviewDialog, OnePixelPictureOpensNoPreview)
{
    PdfPrinter pdf;
    PrintPreviewParams params = CommandDefaults();
    bool opened = false;
    // Should a preview open after all, it is closed at once, so the test fails on the flag and
    // does not hang in a modal dialog.
    auto driver = WhenModal<PrintPreviewDialog>([&](PrintPreviewDialog* d) {
        opened = true;
        d->reject();
    });
    // An empty bitmap and a single pixel both count as having no picture to print.
    for (const Bitmap& b : {Bitmap(), Bitmap(1, 1)})
        EXPECT_FALSE(RunImagePrintPreview(nullptr, pdf.printer, params, b));
    EXPECT_FALSE(opened);
}

TEST(PhotoPrintWizard, LayoutAndCheckedPhotosDecideThePages)
{
    PdfPrinter pdf;
    QStringList files;
    for (int i = 0; i < 10; ++i) files << QStringLiteral("/nonexistent/p%1.jpg").arg(i);
    PhotoPrintWizard wizard(nullptr, pdf.printer, files);
    // Every photo starts out checked, in the order given.
    EXPECT_EQ(wizard.CheckedFiles(), files);
    struct Case {
        PhotoLayout layout;
        int pages;
    };
    // Ten photos, rounded up to whole pages: 10 / 4 gives 3 and 10 / 9 gives 2, while a contact
    // sheet of 35 cells holds them all.
    for (const Case& c :
         {Case{PhotoLayout::OnePerPage, 10}, Case{PhotoLayout::TwoPerPage, 5}, Case{PhotoLayout::FourPerPage, 3},
          Case{PhotoLayout::NinePerPage, 2}, Case{PhotoLayout::ContactSheet, 1}}) {
        wizard.SetLayout(c.layout);
        EXPECT_EQ(wizard.PageCount(), c.pages) << int(c.layout);
    }
    wizard.SetLayout(PhotoLayout::NinePerPage);
    // Nine photos remain and fill one page of nine exactly; counting unchecked ones would still
    // give two pages.
    wizard.SetChecked(0, false);
    EXPECT_EQ(wizard.PageCount(), 1);
    EXPECT_EQ(wizard.CheckedFiles().size(), 9);
    EXPECT_EQ(wizard.CheckedFiles().front(), files[1]);

    auto* print = wizard.findChild<QPushButton*>(QStringLiteral("PrintButton"));
    for (int i = 1; i < 10; ++i) wizard.SetChecked(i, false);
    EXPECT_FALSE(print->isEnabled());
    // The refusal is in PrintPhotos itself as well as in the disabled button, so a direct call
    // with nothing checked prints nothing either.
    EXPECT_FALSE(wizard.PrintPhotos());
    wizard.SetChecked(4, true);
    wizard.SetChecked(7, true);
    wizard.SetLayout(PhotoLayout::OnePerPage);
    ASSERT_TRUE(print->isEnabled());
    print->click();
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    // Two checked photos at one per page. Neither file can be read, yet each keeps its page.
    EXPECT_EQ(ReadPdfPages(pdf.file, 20).size(), 2u);
}

TEST(Automation, KnownIdentifiersWorkLateBoundAndOthersFail)
{
    QStringList shown;
    // The factory hands the file list to this callback, which here stands in for opening the
    // wizard and just records what it was given.
    const AutomationFactory factory([&](const QStringList& files) { shown = files; });
    const auto dialog = factory.CreateOleObject(QStringLiteral("WIA.CommonDialog"));
    // Lower case on purpose: identifiers are matched without regard to case.
    const auto vector = factory.CreateOleObject(QStringLiteral("wia.vector"));
    vector->Add(QStringLiteral("b.jpg"));
    vector->Add(QStringLiteral("a.jpg"));
    dialog->ShowPhotoPrintingWizard(*vector);
    // The order of the Add calls is kept, not sorted by name.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("b.jpg"), QStringLiteral("a.jpg")}));

    try {
        factory.CreateOleObject(QStringLiteral("WIA.DeviceManager"));
        // Reached only when nothing was thrown. The try block is used because the message must
        // also name the identifier, which EXPECT_THROW cannot check.
        ADD_FAILURE() << "an unknown identifier was created";
    } catch (const Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("\"WIA.DeviceManager\""))) << e.what();
    }
    // Methods called on the wrong object fail as a late-bound call would.
    EXPECT_THROW(dialog->Add(QStringLiteral("x.jpg")), Error);
    EXPECT_THROW(vector->ShowPhotoPrintingWizard(*vector), Error);
}

TEST(PagePainting, TransparentPicturesArePrintedOnWhite)
{
    // The pages of Print Thumbnails and of the wizard draw from this cache; Print draws the
    // viewer's picture through ToImage. Neither may print transparency as black.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("logo.png"));
    QImage logo(120, 80, QImage::Format_ARGB32);
    // Qt's transparent colour is black with zero alpha, so code that merely drops the alpha
    // channel would show black here.
    logo.fill(Qt::transparent);
    // An opaque green block at x 60 to 119 and y 20 to 59; qRgb sets full alpha. It shows that the
    // white background does not replace real picture content.
    for (int y = 20; y < 60; ++y)
        for (int x = 60; x < 120; ++x) logo.setPixel(x, y, qRgb(0, 128, 0));
    qmtest::WriteImage(file, logo, "PNG");
    ThumbnailCache cache;
    cache.Prepare({file}, QSize(120, 80));
    const QImage* thumb = cache.Get(file);
    ASSERT_NE(thumb, nullptr);
    ASSERT_FALSE(thumb->isNull());
    // The cached picture may differ in size from the original, so the sample points are scaled
    // with it.
    const double sx = thumb->width() / 120.0, sy = thumb->height() / 80.0;
    // The points 10, 10 and 90, 40 lie well away from the block's edges, where scaling could blend
    // green with white. QColor built from a pixel ignores its alpha, so only the colours are
    // compared.
    EXPECT_EQ(QColor(thumb->pixel(int(10 * sx), int(10 * sy))).rgb(), qRgb(255, 255, 255));
    EXPECT_EQ(QColor(thumb->pixel(int(90 * sx), int(40 * sy))).rgb(), qRgb(0, 128, 0));

    qm::Bitmap picture = qm::Bitmap::FromImage(logo);
    // Required for the next check to mean anything: the alpha must survive FromImage, so that it
    // is ToImage that lays the picture on white.
    ASSERT_TRUE(picture.HasAlpha());
    EXPECT_EQ(QColor(picture.ToImage().pixel(10, 10)).rgb(), qRgb(255, 255, 255));
}
