// quiltmere-sheet and the window make the same sheet, pixel for pixel, at the same settings.
#include "imaging/decode/Decode.h"
#include "platform/SharedThumbnails.h"
#include "tests/app/RunSupport.h"
#include "tools/sheet/SheetTool.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

using namespace qmtest;

namespace {

// Photos of several shapes: landscape, portrait, square, smaller than a tile, odd sizes.
QStringList MakePhotos(const QString& folder)
{
    const QSize sizes[] = {{640, 480}, {480, 640}, {300, 300}, {120, 90}, {1001, 333}, {333, 1001}, {800, 533}};
    QStringList files;
    int k = 0;
    for (const QSize& s : sizes) {
        const QString f = folder + QStringLiteral("/photo%1.jpg").arg(k++);
        WriteJpeg(f, s.width(), s.height());
        files << f;
    }
    return files;
}

int SharedThumbnailCount()
{
    int n = 0;
    for (QDirIterator it(qm::SharedThumbnailRoot(), {QStringLiteral("*.png")}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext(); it.next())
        ++n;
    return n;
}

qm::Bitmap ReadSheet(const QString& path)
{
    qm::Bitmap b;
    qm::ImageIO io(&b);
    EXPECT_TRUE(qm::LoadFromFile(io, path)) << path.toStdString();
    return b;
}

}   // namespace

TEST(SheetToolMatchesWindow, TileSheetsAtSeveralSettings)
{
    FormFixture fx;
    fx.create();
    const QString folder = fx.home.makeFolder(QStringLiteral("shoot"));
    const int photos = int(MakePhotos(folder).size());
    const int before = SharedThumbnailCount();
    ASSERT_TRUE(FillAndSettle(*fx.form, folder));
    // Both take a cell from the desktop's thumbnail when it holds enough; the strip writes
    // those after showing them, so both start once the strip is done writing.
    ASSERT_TRUE(WaitUntil([&] { return SharedThumbnailCount() >= before + photos; }));
    fx.form->Loop1->setChecked(false);
    QTemporaryDir out;
    const struct {
        const char *columns, *width, *height, *padding;
    } settings[] = {{"6", "240", "190", "2"}, {"3", "150", "120", "5"}, {"8", "100", "100", "16"}};
    for (const auto& s : settings) {
        fx.form->Columns1->setText(QString::fromLatin1(s.columns));
        fx.form->Width1->setText(QString::fromLatin1(s.width));
        fx.form->Height1->setText(QString::fromLatin1(s.height));
        fx.form->Padding1->setText(QString::fromLatin1(s.padding));
        ASSERT_TRUE(WaitUntil(NoWorkersAlive));
        fx.form->Tile2Click();
        ASSERT_TRUE(WaitUntil(NoWorkersAlive));
        const qm::Bitmap window = fx.form->ImageEnView1->IEBitmap();
        ASSERT_NE(window.Pixel(20, 20), qRgb(255, 255, 255));   // the run drew its first picture

        const QString sheet = out.filePath(QStringLiteral("sheet-%1.png").arg(QLatin1String(s.columns)));
        const QStringList args = {folder,
                                  QStringLiteral("-o"),
                                  sheet,
                                  QStringLiteral("--columns"),
                                  QString::fromLatin1(s.columns),
                                  QStringLiteral("--tile"),
                                  QStringLiteral("%1x%2").arg(QLatin1String(s.width), QLatin1String(s.height)),
                                  QStringLiteral("--padding"),
                                  QString::fromLatin1(s.padding)};
        std::FILE* sink = std::tmpfile();
        ASSERT_EQ(qm::sheet::RunSheetTool(args, sink, sink), qm::sheet::kExitOk);
        std::fclose(sink);
        const qm::Bitmap tool = ReadSheet(sheet);
        ASSERT_EQ(tool.Width(), window.Width()) << s.columns;
        ASSERT_EQ(tool.Height(), window.Height()) << s.columns;
        EXPECT_TRUE(tool == window) << "columns " << s.columns;
    }
}
