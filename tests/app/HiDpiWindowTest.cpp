// The thumbnail view on a scaled screen (the hidpi_screens test: a screen at ratio 1 and one
// at 2): shown at device pixels, made again when the window moves to the other screen, while
// what Save As writes and the print preview gets stay the picture of ratio 1.
#include "app/ThumbnailView.h"
#include "platform/Paths.h"
#include "platform/SharedThumbnails.h"
#include "render/RunServices.h"
#include "tests/app/PictureWindow.h"
#include "tests/app/RunSupport.h"
#include "tests/support/HiDpiSupport.h"
#include "widgets/ViewLayout.h"

#include <QLineEdit>
#include <QScopeGuard>
#include <QTest>

using namespace qmtest;

namespace {

struct ScaledWindow : FormFixture {
    QString folder, file;
    explicit ScaledWindow(int pictures = 1)
    {
        folder = home.makeFolder(QStringLiteral("Photos"));
        file = folder + QStringLiteral("/a.png");
        const QImage noise = Noise(1600, 1200);
        for (int i = 0; i < pictures; ++i)
            WriteImage(folder + QStringLiteral("/%1.png").arg(QChar(u'a' + i)), noise.copy(i * 40, 0, 1400, 1000),
                       "PNG");
        create();
        form->ImageEnView1->setFixedSize(819, 495);
        form->show();
        dialogs.folderAnswers.push_back(folder);
        form->Folder2Click();
    }
    qm::ImageView& view() { return *form->ImageEnView1; }
    void moveTo(QScreen* screen)
    {
        MoveToScreen(*form, screen);
        ASSERT_TRUE(WaitUntil([&] { return view().DevicePixelRatio() == screen->devicePixelRatio(); }));
        QCoreApplication::processEvents();   // the queued ratio notice
    }
    void select(int index = 0)
    {
        form->ImageEnMView1->SetSelectedImage(index);
        form->ImageEnMView1ImageSelect(index);
    }
    // The rendering for the screen's pixels, made off the UI thread, is shown.
    bool finer()
    {
        return WaitUntil([&] { return view().HasScreenPicture(); });
    }
    QByteArray saveAs(const QString& name)
    {
        const QString target = folder + QStringLiteral("/") + name;
        dialogs.saveAnswers.push_back(target);
        form->Guarded([&] { form->SaveAs2Click(); });
        return FileBytes(target);
    }
    qm::Bitmap previewed()
    {
        form->Guarded([&] { form->Print2Click(); });
        return dialogs.previewPictures.empty() ? qm::Bitmap() : dialogs.previewPictures.back();
    }
    int padding() { return qm::StrToIntDef(form->Padding1->text(), 6); }
    // The client box the thumbnail view was made for, from its canvas: (W - 9) + P + 2 by H + P.
    QSize client()
    {
        const qm::Bitmap& canvas = view().IEBitmap();
        return QSize(canvas.Width() + 9 - padding() - 2 + 16, canvas.Height() - padding());
    }
    // The viewport as the screen gets it, and where the picture's top left is in it.
    QImage shot() { return view().viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    QPoint origin()
    {
        const QSize content =
            qm::ZoomedSize(QSize(view().IEBitmap().Width(), view().IEBitmap().Height()), view().Zoom());
        return qm::PictureOrigin(content, view().viewport()->size(), view().ViewX(), view().ViewY());
    }
};

}   // namespace

TEST(HiDpiScreens, TheThumbnailViewIsShownAtDevicePixelsAndSavedAsAtRatioOne)
{
    const TwoScreens screens = FindTwoScreens();
    if (!screens.Found()) GTEST_SKIP() << "needs a screen at ratio 1 and one at 2 (the hidpi_screens test)";
    ScaledWindow w;
    ASSERT_TRUE(w.form->Thumbnail1->isChecked());
    w.moveTo(screens.plain);
    w.select();
    EXPECT_FALSE(w.view().HasScreenPicture()) << "at ratio 1 the picture itself is shown";
    const qm::Bitmap plainPicture = w.view().IEBitmap();
    const QByteArray plainSaved = w.saveAs(QStringLiteral("plain.png"));
    ASSERT_FALSE(plainSaved.isEmpty());
    const qm::Bitmap plainPreview = w.previewed();
    ASSERT_TRUE(plainPreview == plainPicture);

    // Selected on the scaled screen, and moved onto it: the same picture to save and print.
    for (const bool selectThere : {true, false}) {
        SCOPED_TRACE(selectThere ? "selected on the scaled screen" : "moved onto the scaled screen");
        w.moveTo(screens.plain);
        w.select();
        w.moveTo(screens.scaled);
        if (selectThere) w.select();
        ASSERT_TRUE(w.finer());
        EXPECT_TRUE(w.view().IEBitmap() == plainPicture);
        EXPECT_EQ(w.saveAs(QStringLiteral("scaled.png")), plainSaved);
        EXPECT_TRUE(w.previewed() == plainPicture);

        // Fitted (a little under 100 %): scaled from device pixels, none doubled.
        ASSERT_TRUE(w.form->Fit1->isChecked());
        const QImage fitted = w.shot();
        ASSERT_EQ(fitted.devicePixelRatio(), 2.0);
        const QRect thumbnail(2 * w.origin().x() + 120, 2 * w.origin().y() + 120, 600, 400);
        EXPECT_LT(DoubledShare(fitted.copy(thumbnail)), 0.1) << "the canvas of logical size enlarged";

        // At 100 %: pixel for pixel the rendering made for the viewer's device size.
        w.form->Fit1->setChecked(false);
        w.form->Fit1Click();
        ASSERT_EQ(w.view().Zoom(), 100.0);
        ASSERT_TRUE(w.view().HasScreenPicture());
        const QImage actual = w.shot();
        const QImage expected = ThumbnailViewForScreen(w.file, w.client(), w.padding(), 2.0);
        const QPoint at = 2 * w.origin();
        const QRect part(at.x() + 100, std::max(0, at.y()) + 100, 800, 600);
        EXPECT_TRUE(actual.copy(part) == expected.copy(part.translated(-at))) << "not the device rendering";
        EXPECT_LT(DoubledShare(actual.copy(part)), 0.1);
        w.form->Fit1->setChecked(true);
        w.form->Fit1Click();
    }

    // Back on the plain screen the picture itself is shown again.
    w.moveTo(screens.plain);
    EXPECT_FALSE(w.view().HasScreenPicture());
    EXPECT_TRUE(w.view().IEBitmap() == plainPicture);
}

TEST(HiDpiScreens, QuickSelectionsShowTheLastPicturesRendering)
{
    const TwoScreens screens = FindTwoScreens();
    if (!screens.Found()) GTEST_SKIP() << "needs a screen at ratio 1 and one at 2 (the hidpi_screens test)";
    ScaledWindow w(3);
    w.moveTo(screens.scaled);
    // Three selections before the first rendering can be made: the last one is shown.
    for (int i : {0, 1, 2}) w.select(i);
    EXPECT_FALSE(w.view().HasScreenPicture()) << "made on the UI thread";
    ASSERT_TRUE(w.finer());
    QTest::qWait(300);   // any older rendering still on its way has come too
    w.form->Fit1->setChecked(false);
    w.form->Fit1Click();
    ASSERT_EQ(w.view().Zoom(), 100.0);
    ASSERT_TRUE(w.view().HasScreenPicture());
    const QString last = w.folder + QStringLiteral("/c.png");
    const QImage expected = ThumbnailViewForScreen(last, w.client(), w.padding(), 2.0);
    const QImage actual = w.shot();
    const QPoint at = 2 * w.origin();
    const QRect part(at.x() + 100, std::max(0, at.y()) + 100, 800, 600);
    EXPECT_TRUE(actual.copy(part) == expected.copy(part.translated(-at)));
}

TEST(HiDpiScreens, AnEnhancedThumbnailViewShowsTheEnhancedPicture)
{
    const TwoScreens screens = FindTwoScreens();
    if (!screens.Found()) GTEST_SKIP() << "needs a screen at ratio 1 and one at 2 (the hidpi_screens test)";
    ScaledWindow w;
    w.moveTo(screens.scaled);
    w.select();
    ASSERT_TRUE(w.finer());
    w.form->Fit1->setChecked(false);
    w.form->Fit1Click();
    w.form->AutoEnhance2Click();
    // The rendering made before is stale now: the screen shows the enhanced picture itself,
    // and moving screens does not bring the old rendering back.
    EXPECT_FALSE(w.view().HasScreenPicture());
    w.moveTo(screens.plain);
    w.moveTo(screens.scaled);
    QTest::qWait(300);   // a rendering, were one made, would have come by now
    EXPECT_FALSE(w.view().HasScreenPicture());
    const QImage actual = w.shot();
    const QPoint at = w.origin();
    const QRect part(at.x() + 60, std::max(0, at.y()) + 60, 300, 200);
    const QImage enhanced =
        w.view().IEBitmap().ToImage().copy(part.translated(-at)).convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(actual.copy(QRect(2 * part.topLeft(), 2 * part.size())) ==
                enhanced.scaled(enhanced.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

TEST(HiDpiScreens, SheetsAreShownAtDevicePixelsAndSavedAsAtRatioOne)
{
    const TwoScreens screens = FindTwoScreens();
    if (!screens.Found()) GTEST_SKIP() << "needs a screen at ratio 1 and one at 2 (the hidpi_screens test)";
    struct Case {
        const char* name;
        void (TForm1::*command)();
        bool tile;
    };
    // The desktop's shared thumbnails feed the cells too, and which of them the strip wrote
    // first is a matter of timing: left out, so that both sheets come from their own decodes.
    qm::SetSharedThumbnailsEnabled(false);
    const auto sharedAgain = qScopeGuard([] { qm::SetSharedThumbnailsEnabled(true); });
    for (const Case& c : {Case{"tile", &TForm1::Tile2Click, true}, Case{"grid", &TForm1::VerticalGrid2Click, false}}) {
        SCOPED_TRACE(c.name);
        // The same sheet in a fresh window on each screen (a grid's size follows the viewer).
        struct Result {
            qm::Bitmap sheet;
            QByteArray saved;
        };
        auto sheetOn = [&](QScreen* screen, bool showsFiner) -> Result {
            ScaledWindow w(3);
            w.form->Loop1->setChecked(false);
            w.moveTo(screen);
            const QSize box(qm::StrToIntDef(w.form->Width1->text(), 0), qm::StrToIntDef(w.form->Height1->text(), 0));
            w.form->Guarded([&] { (w.form.get()->*c.command)(); });
            EXPECT_TRUE(WaitUntil(NoWorkersAlive));
            EXPECT_TRUE(w.dialogs.errors.empty());
            EXPECT_EQ(w.view().HasScreenPicture(), showsFiner);
            EXPECT_EQ(w.view().Zoom(), 100.0);
            if (showsFiner) {
                const QImage actual = w.shot();
                const QPoint at = 2 * w.origin();
                const QRect part(std::max(0, at.x()) + 20, std::max(0, at.y()) + 20, 200, 150);
                EXPECT_LT(DoubledShare(actual.copy(part)), 0.1) << "the sheet's pixels doubled";
                if (c.tile) {
                    // The first cell as the screen shows it: the one made for its box in device pixels.
                    qm::Bitmap cell;
                    w.form->Services().makeScreenCell(cell, w.file, 2 * box.width(), 2 * box.height());
                    const QImage expected = cell.View().convertToFormat(QImage::Format_RGB32);
                    EXPECT_TRUE(actual.copy(part) == expected.copy(part.translated(-at))) << "not the screen's cell";
                }
                // Moved to the plain screen, the sheet is shown from itself.
                w.moveTo(screens.plain);
                EXPECT_FALSE(w.view().HasScreenPicture());
            }
            return {w.view().IEBitmap(), w.saveAs(QStringLiteral("sheet.png"))};
        };
        const Result scaled = sheetOn(screens.scaled, true);
        const Result plain = sheetOn(screens.plain, false);
        ASSERT_FALSE(plain.saved.isEmpty());
        EXPECT_TRUE(scaled.sheet == plain.sheet);
        EXPECT_EQ(scaled.saved, plain.saved);
    }
}
