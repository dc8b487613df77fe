// Print, Print Thumbnails, Print Setup and Print Wizard as the window runs them.
#include "output/PageLayout.h"
#include "output/PagePainter.h"
#include "output/PrintPreviewDialog.h"
#include "output/Printing.h"
#include "platform/Error.h"
#include "tests/support/PrintTestSupport.h"
#include "tests/support/WindowFixture.h"

#include <QDir>
#include <QGuiApplication>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <gtest/gtest.h>

using namespace qmtest;
using qm::PrintPosition;
using qm::PrintPreviewParams;
using qm::PrintSize;

namespace {

// Runs the window's print commands against scripted dialogs and checks what they hand over: the
// settings, the page orientation, the file list and the pointer shape while a dialog is open.
// PrintDialogs notes its own observations and then mostly passes the call on to FakeDialogs, and
// PrintFixture ties it to a form and sends commands through Guarded. Page layout is judged from
// PDFs rendered back into images. The shape is read from the application's override cursor, with
// -1 for none, which is what a command must leave behind even when it fails.
int CursorShape()
{
    const QCursor* c = QGuiApplication::overrideCursor();
    return c ? int(c->shape()) : -1;
}

// Scripted dialogs that also print what the image preview would show into a PDF, can make
// Print Setup choose an orientation, can hand the thumbnail preview to the real dialog and
// can make the wizard fail.
class PrintDialogs : public FakeDialogs {
public:
    // Has to be set before the first image preview, which builds its file name from it; the
    // fixture's constructor does so.
    QString pdfFolder;
    std::vector<QString> imagePdfs;
    // Left empty, Print Setup keeps the printer's orientation as it is.
    std::optional<QPageLayout::Orientation> setupChooses;
    bool realThumbnailPreview = false;
    bool failWizard = false;
    // The shape is noted at the moment of the call, because the command may have changed the
    // pointer again by the time the test looks.
    std::vector<int> cursorAtMessage;
    std::vector<int> cursorAtWizard;

    void PrinterSetup(QWidget* owner, QPrinter& printer) override
    {
        FakeDialogs::PrinterSetup(owner, printer);
        // Comes after the base call, so this orientation is the one left on the printer.
        if (setupChooses) printer.setPageOrientation(*setupChooses);
    }
    bool PrintPreviewImage(QWidget* owner, QPrinter& printer, PrintPreviewParams& params,
                           const qm::Bitmap& picture) override
    {
        // The page as the preview opens, through the application's own printer.
        imagePdfs.push_back(QDir(pdfFolder).filePath(QStringLiteral("image%1.pdf").arg(imagePdfs.size())));
        // The printer belongs to the application and outlives this call. Its file name is put back
        // after painting, or later printing would go into this PDF too.
        const QString oldFile = printer.outputFileName();
        printer.setOutputFileName(imagePdfs.back());
        // Painted before the base call, where the scripted answer may change the settings, so the
        // PDF shows the page as offered and not as confirmed.
        EXPECT_TRUE(qm::PaintImagePage(printer, params, picture));
        printer.setOutputFileName(oldFile);
        return FakeDialogs::PrintPreviewImage(owner, printer, params, picture);
    }
    bool PrintPreviewThumbnails(QWidget* owner, QPrinter& printer, PrintPreviewParams& params,
                                const QStringList& files) override
    {
        if (!realThumbnailPreview) return FakeDialogs::PrintPreviewThumbnails(owner, printer, params, files);
        // The real dialog bypasses the base class, so the settings are recorded here, before the
        // user's part can change them. The file list is not recorded on this path.
        thumbnailPreviews.push_back(params);
        return qm::RunThumbnailPrintPreview(owner, printer, params, files);
    }
    qm::MsgResult MessageBox(const QString& text, const QString& title, qm::MsgIcon icon,
                             qm::MsgButtons buttons) override
    {
        cursorAtMessage.push_back(CursorShape());
        return FakeDialogs::MessageBox(text, title, icon, buttons);
    }
    void PhotoPrintingWizard(QWidget* owner, QPrinter& printer, const QStringList& files) override
    {
        cursorAtWizard.push_back(CursorShape());
        FakeDialogs::PhotoPrintingWizard(owner, printer, files);
        // Thrown after the base call, so the shape and the call are on record even when the wizard
        // fails.
        if (failWizard) throw qm::Error(QStringLiteral("The wizard could not start."));
    }
};

// The form is built on a reference to the dialogs, so they are declared before it and are
// destroyed after it.
struct PrintFixture {
    TempHome home;
    PrintDialogs dialogs;
    std::unique_ptr<TForm1> form;
    PrintFixture()
    {
        dialogs.pdfFolder = home.makeFolder(QStringLiteral("pdf"));
        form = std::make_unique<TForm1>(dialogs);
    }
    ~PrintFixture()
    {
        // Closes the window and then destroys it while the dialogs still exist, in case closing
        // calls on them.
        form->close();
        form.reset();
    }
    // Runs a handler the way its controls do: a failure goes to the error box.
    void Run(void (TForm1::*handler)())
    {
        form->Guarded([this, handler] { (form.get()->*handler)(); });
    }
    void ShowPicture(int w, int h)
    {
        // Writes a solid dark blue bitmap straight into the viewer, with no file involved. The
        // dark colour stands out from white paper when the printed page is searched for the
        // picture.
        form->ImageEnView1->IEBitmap().Allocate(w, h, qm::PixelFormat::ie24RGB, qRgb(20, 40, 120));
    }
    // A folder of generated JPEGs in the strip.
    QStringList FillStrip(int count)
    {
        const QString folder = home.makeFolder(QStringLiteral("pictures"));
        // Numbers are padded to two digits, pic00.jpg to pic09.jpg for ten files, so that sorting
        // by name matches the numeric order.
        for (int i = 0; i < count; ++i)
            WriteJpeg(QDir(folder).filePath(QStringLiteral("pic%1.jpg").arg(i, 2, 10, QLatin1Char('0'))), 64, 48);
        form->ImageEnMView1->FillFromDirectory(folder);
        QStringList names;
        // Names are read back from the strip, so callers compare against the strip's own order and
        // not the order of creation.
        for (int i = 0; i < form->ImageEnMView1->ImageCount(); ++i) names << form->ImageEnMView1->ImageFileName(i);
        return names;
    }
};

// Covers the settings a command resets before its preview: an 11 by 8.5 inch fit to page with
// half-inch margins. Thumbnail columns and file names are left out because they carry over. Exact
// comparison works, as 8.5 and 0.5 have exact binary forms.
void ExpectCommandDefaults(const PrintPreviewParams& p, const char* what)
{
    EXPECT_EQ(p.Position, PrintPosition::ppTopLeft) << what;
    EXPECT_EQ(p.Size, PrintSize::psFitToPage) << what;
    EXPECT_EQ(p.Width, 11) << what;
    EXPECT_EQ(p.Height, 8.5) << what;
    EXPECT_EQ(p.MarginTop, 0.5) << what;
    EXPECT_EQ(p.MarginLeft, 0.5) << what;
    EXPECT_EQ(p.MarginRight, 0.5) << what;
    EXPECT_EQ(p.MarginBottom, 0.5) << what;
}

// What a user does in a preview: moves the picture, changes the size mode, a margin and the
// thumbnail columns, and confirms.
bool ChangeEverything(PrintPreviewParams& p)
{
    // The position, size mode, width and two margins all differ from the defaults checked above,
    // so a value that survived the reset would show up.
    p.Position = PrintPosition::ppCenter;
    p.Size = PrintSize::psNormal;
    p.Width = 3;
    p.MarginLeft = 2;
    p.MarginBottom = 1;
    // Neither this nor the file name switch is reset, so both should reappear in the next preview
    // of the same kind.
    p.ThumbnailColumns = 7;
    p.PrintFileNames = false;
    return true;
}

}   // namespace

TEST(Print, PageIsLandscapeWithTheFittedPictureAtTheHalfInchMargins)
{
    PrintFixture f;
    f.ShowPicture(400, 200);
    f.Run(&TForm1::Print2Click);
    ASSERT_TRUE(f.dialogs.errors.empty()) << f.dialogs.errors.front().toStdString();
    ASSERT_EQ(f.dialogs.imagePreviews.size(), 1u);
    ExpectCommandDefaults(f.dialogs.imagePreviews[0], "first preview");
    EXPECT_FALSE(f.dialogs.imagePreviews[0].PrintThumbnails);
    EXPECT_EQ(f.dialogs.previewOrientations.at(0), int(QPageLayout::Landscape));
    EXPECT_EQ(CursorShape(), -1) << "cursor restored";

    // At 50 dots per inch a half-inch margin is 25 pixels. On an 11 by 8.5 inch sheet, for
    // example, 10 by 7.5 inches remain inside the margins, and the 2:1 picture becomes 10 by 5,
    // limited by its width.
    constexpr int dpi = 50;
    const std::vector<QImage> pages = ReadPdfPages(f.dialogs.imagePdfs.at(0), dpi);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_GT(pages[0].width(), pages[0].height()) << "landscape";
    // Finds the dark picture on the white page. The rectangle's right edge is its last pixel
    // inside, hence the + 1 when it is compared with the page width.
    const QRect picture = DarkBounds(pages[0]);
    EXPECT_NEAR(picture.left(), 0.5 * dpi, 1);
    EXPECT_NEAR(picture.top(), 0.5 * dpi, 1);
    EXPECT_NEAR(double(picture.width()) / picture.height(), 2.0, 0.02) << "fit keeps the aspect ratio";
    // Fitted: the width fills the paper inside the margins.
    EXPECT_NEAR(picture.right() + 1, pages[0].width() - 0.5 * dpi, 1.5);
}

TEST(Print, LandscapeEveryTimeWhateverPrintSetupChose)
{
    struct Case {
        const char* what;
        void (TForm1::*command)();
    };
    for (const Case& c :
         {Case{"Print", &TForm1::Print2Click}, Case{"Print Thumbnails", &TForm1::PrintThumbnails2Click}}) {
        PrintFixture f;
        f.ShowPicture(300, 200);
        // Stays set for the whole fixture, so each run of Print Setup turns the printer to
        // portrait again.
        f.dialogs.setupChooses = QPageLayout::Portrait;
        f.Run(&TForm1::PrintSetup1Click);
        EXPECT_EQ(f.dialogs.printerSetups, 1) << c.what;
        // Makes sure the setup really changed the application's printer; otherwise a landscape
        // preview would prove nothing.
        EXPECT_EQ(f.form->Printer().pageLayout().orientation(), QPageLayout::Portrait) << c.what;
        f.Run(c.command);
        // Portrait is chosen again after the first print, so the command has to set landscape on
        // each run and not just once.
        f.Run(&TForm1::PrintSetup1Click);
        f.Run(c.command);
        ASSERT_EQ(f.dialogs.previewOrientations.size(), 2u) << c.what;
        for (int o : f.dialogs.previewOrientations) EXPECT_EQ(o, int(QPageLayout::Landscape)) << c.what;
    }
    // And the picture really comes out on a landscape page.
    PrintFixture f;
    f.ShowPicture(300, 200);
    f.dialogs.setupChooses = QPageLayout::Portrait;
    f.Run(&TForm1::PrintSetup1Click);
    f.Run(&TForm1::Print2Click);
    // A coarse 20 dots per inch is enough, since just the page's proportions are compared.
    const std::vector<QImage> pages = ReadPdfPages(f.dialogs.imagePdfs.at(0), 20);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_GT(pages[0].width(), pages[0].height());
}

TEST(Print, EachPreviewStartsFromTheResetSettingsAndKeepsTheRest)
{
    PrintFixture f;
    f.ShowPicture(300, 200);
    // Both kinds of preview get the same answer, so the second round shows what each command
    // resets and what it leaves.
    f.dialogs.previewAnswer = ChangeEverything;
    for (int i = 0; i < 2; ++i) {
        f.Run(&TForm1::Print2Click);
        f.Run(&TForm1::PrintThumbnails2Click);
    }
    ASSERT_EQ(f.dialogs.imagePreviews.size(), 2u);
    ASSERT_EQ(f.dialogs.thumbnailPreviews.size(), 2u);
    ExpectCommandDefaults(f.dialogs.imagePreviews[1], "second Print");
    ExpectCommandDefaults(f.dialogs.thumbnailPreviews[1], "second Print Thumbnails");
    EXPECT_TRUE(f.dialogs.thumbnailPreviews[0].PrintThumbnails);
    // Not reset: what the user confirmed carries over to the next preview of the same kind.
    EXPECT_EQ(f.dialogs.thumbnailPreviews[0].ThumbnailColumns, 4);
    EXPECT_EQ(f.dialogs.thumbnailPreviews[0].ThumbnailRows, 5);
    // The first preview opened with 4 columns and the answer made them 7, which the second preview
    // now offers.
    EXPECT_EQ(f.dialogs.thumbnailPreviews[1].ThumbnailColumns, 7);
    EXPECT_FALSE(f.dialogs.thumbnailPreviews[1].PrintFileNames);
    // The image preview's own settings keep the column count too, although that command prints a
    // single picture.
    EXPECT_EQ(f.dialogs.imagePreviews[1].ThumbnailColumns, 7);
}

TEST(Print, TheTwoPreviewsKeepSeparateSettings)
{
    PrintFixture f;
    f.ShowPicture(300, 200);
    f.dialogs.previewAnswer = ChangeEverything;
    f.Run(&TForm1::Print2Click);   // the viewer's settings change ...
    // Without an answer the thumbnail preview changes nothing, so its settings show whether the
    // earlier Print reached them.
    f.dialogs.previewAnswer = nullptr;
    f.Run(&TForm1::PrintThumbnails2Click);
    ASSERT_EQ(f.dialogs.thumbnailPreviews.size(), 1u);
    // ... and the strip's are untouched.
    EXPECT_EQ(f.dialogs.thumbnailPreviews[0].ThumbnailColumns, 4);
    EXPECT_TRUE(f.dialogs.thumbnailPreviews[0].PrintFileNames);
    // The confirmed margin stays in the form after the command; the reset happens when the next
    // preview is prepared.
    EXPECT_EQ(f.form->ViewerPrintPreviewParams.MarginLeft, 2);
    EXPECT_EQ(f.form->StripPrintPreviewParams.MarginLeft, 0.5);
    EXPECT_FALSE(f.form->ViewerPrintPreviewParams.PrintThumbnails);
    EXPECT_TRUE(f.form->StripPrintPreviewParams.PrintThumbnails);
}

TEST(Print, ConfirmedColumnsStayAndCancelledOnesDoNotInTheRealPreview)
{
    PrintFixture f;
    f.dialogs.realThumbnailPreview = true;
    struct Step {
        int columns;   // what the user enters
        const char* button;
        int shownAtOpen;   // what the preview offers when it opens
        int kept;          // what the strip's settings hold afterwards
    };
    // The steps build on each other: 6 is confirmed and replaces 4, 3 is cancelled so 6 stays, 2
    // is kept because Print confirms as well, and 9 is cancelled so 2 stays.
    const Step steps[] = {
        {6, "OkButton", 4, 6}, {3, "CancelButton", 6, 6}, {2, "PrintButton", 6, 2}, {9, "CancelButton", 2, 2}};
    // Sends the step that presses Print into a file, so the test needs no printer.
    f.form->Printer().setOutputFileName(QDir(f.dialogs.pdfFolder).filePath(QStringLiteral("thumbs.pdf")));
    for (const Step& s : steps) {
        int shown = -1;
        // Starts at -2 because -1 already means no override cursor; a driver that never ran would
        // then be recognisable.
        int cursor = -2;
        // Set up before the command, which does not return until the dialog closes. The driver
        // works inside that call and writes to the locals of this pass through the loop.
        auto driver = WhenModal<qm::PrintPreviewDialog>([&](qm::PrintPreviewDialog* d) {
            cursor = CursorShape();
            auto* columns = d->findChild<QSpinBox*>(QStringLiteral("Columns"));
            shown = columns->value();
            columns->setValue(s.columns);
            d->findChild<QPushButton*>(QString::fromLatin1(s.button))->click();
        });
        f.Run(&TForm1::PrintThumbnails2Click);
        EXPECT_EQ(shown, s.shownAtOpen) << s.button;
        // An arrow override is expected here, not -1: while the preview is open an override is in
        // force and shows the normal pointer.
        EXPECT_EQ(cursor, int(Qt::ArrowCursor)) << "the normal pointer over the open preview";
        EXPECT_EQ(CursorShape(), -1);
        EXPECT_EQ(f.form->StripPrintPreviewParams.ThumbnailColumns, s.kept) << s.button;
        EXPECT_EQ(f.form->StripPrintPreviewParams.MarginTop, 0.5);
    }
    EXPECT_TRUE(f.dialogs.errors.empty());
    EXPECT_EQ(ReadPdfPages(f.form->Printer().outputFileName(), 10).size(), 1u) << "the empty strip printed one page";
}

TEST(Print, ThumbnailPreviewOpensForAnEmptyStripAndGetsTheStripFiles)
{
    PrintFixture f;
    // Unlike Print with an empty viewer, this command opens its preview with nothing to show and
    // passes an empty list.
    f.Run(&TForm1::PrintThumbnails2Click);
    ASSERT_EQ(f.dialogs.thumbnailPreviewFiles.size(), 1u);
    EXPECT_TRUE(f.dialogs.thumbnailPreviewFiles[0].isEmpty());

    const QStringList names = f.FillStrip(3);
    ASSERT_EQ(names.size(), 3);
    f.Run(&TForm1::PrintThumbnails2Click);
    ASSERT_EQ(f.dialogs.thumbnailPreviewFiles.size(), 2u);
    EXPECT_EQ(f.dialogs.thumbnailPreviewFiles[1], names);
}

TEST(Print, AnEmptyViewerOpensNoPreview)
{
    PrintFixture f;
    // A single pixel counts as an empty viewer just as a bitmap without any does, so both sizes
    // must be turned away silently.
    for (QSize s : {QSize(1, 1), QSize(0, 0)}) {
        f.ShowPicture(s.width(), s.height());
        f.Run(&TForm1::Print2Click);
    }
    EXPECT_TRUE(f.dialogs.imagePreviews.empty());
    EXPECT_TRUE(f.dialogs.errors.empty());
    EXPECT_EQ(CursorShape(), -1);
    f.ShowPicture(2, 1);   // two pixels are a picture
    f.Run(&TForm1::Print2Click);
    EXPECT_EQ(f.dialogs.imagePreviews.size(), 1u);
}

TEST(PrintWizard, EmptyStripWarnsAndLeavesTheCursorAlone)
{
    PrintFixture f;
    f.Run(&TForm1::PrintWizard1Click);
    ASSERT_EQ(f.dialogs.messages.size(), 1u);
    const ShownMessage& m = f.dialogs.messages[0];
    // Compared letter for letter, including the double space and the closing comma, so rewording
    // the message means changing this line.
    EXPECT_EQ(m.text, QStringLiteral("There are no images to print.  Select fill to load the images to print,"));
    EXPECT_EQ(m.title, QStringLiteral("Warning"));
    EXPECT_EQ(m.icon, qm::MsgIcon::Warning);
    EXPECT_EQ(m.buttons, qm::MsgButtons::Ok);
    EXPECT_EQ(f.dialogs.cursorAtMessage.at(0), -1) << "no hourglass around the warning";
    EXPECT_TRUE(f.dialogs.wizardFiles.empty());
    EXPECT_TRUE(f.dialogs.errors.empty());
}

TEST(PrintWizard, TenStripImagesPassTenPathsInStripOrder)
{
    PrintFixture f;
    const QStringList names = f.FillStrip(10);
    ASSERT_EQ(names.size(), 10);
    f.Run(&TForm1::PrintWizard1Click);
    ASSERT_EQ(f.dialogs.wizardFiles.size(), 1u);
    EXPECT_EQ(f.dialogs.wizardFiles[0], names);
    EXPECT_TRUE(f.dialogs.messages.empty());
    // The hourglass is up when the wizard is called, unlike at the warning for an empty strip, and
    // is gone once the command returns.
    EXPECT_EQ(f.dialogs.cursorAtWizard.at(0), int(Qt::WaitCursor));
    EXPECT_EQ(CursorShape(), -1);
}

TEST(PrintWizard, AFailingWizardGoesToTheErrorBoxWithTheCursorRestored)
{
    PrintFixture f;
    // The strip must hold something, or the command would stop at the warning and not reach the
    // wizard.
    ASSERT_EQ(f.FillStrip(2).size(), 2);
    f.dialogs.failWizard = true;
    f.Run(&TForm1::PrintWizard1Click);
    ASSERT_EQ(f.dialogs.errors.size(), 1u);
    EXPECT_EQ(f.dialogs.errors[0], QStringLiteral("The wizard could not start."));
    // The exception passes through the command on its way to the error box, so the pointer has to
    // be restored while it unwinds, not just at the normal end.
    EXPECT_EQ(CursorShape(), -1);
}
