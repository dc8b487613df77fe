// Grid and tile runs over folders that fight back: broken files, decompression bombs, odd
// names, files that vanish or change kind between the fill and the run, and a spinner held
// down so that hundreds of runs supersede each other.
#include "platform/ProcessStatus.h"
#include "tests/app/RunSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qmtest;

namespace {

const QRgb kGood[] = {qRgb(220, 20, 20), qRgb(20, 200, 20), qRgb(20, 20, 220), qRgb(220, 200, 20)};

void WritePlain(const QString& path, QRgb colour)
{
    QImage image(400, 300, QImage::Format_RGB888);
    image.fill(QColor::fromRgb(colour));
    WriteImage(path, image, "PNG");
}

// Whether some pixel of the canvas is near `colour` (every 5th pixel looked at).
bool CanvasHas(const qm::Bitmap& canvas, QRgb colour)
{
    for (int y = 0; y < canvas.Height(); y += 5)
        for (int x = 0; x < canvas.Width(); x += 5)
            if (Near(canvas.Pixel(x, y), colour, 6)) return true;
    return false;
}

// Four good pictures among files no decoder can read or that a forged header makes too large.
QString HostileFolder(const TempHome& home)
{
    const QString dir = home.makeFolder(QStringLiteral("hostile"));
    WritePlain(dir + QStringLiteral("/a good one.png"), kGood[0]);
    WritePlain(dir + QStringLiteral("/[b] & -c.png"), kGood[1]);
    WritePlain(dir + QStringLiteral("/d\nnewline.png"), kGood[2]);
    WritePlain(dir + QStringLiteral("/\u00e9t\u00e9.png"), kGood[3]);
    WriteTextFile(dir + QStringLiteral("/empty.jpg"), QByteArray());
    WriteTextFile(dir + QStringLiteral("/text.png"), "not a picture at all");
    WriteTextFile(dir + QStringLiteral("/noframes.gif"), QByteArray("GIF89a\x0A\0\x0A\0\0\0\0;", 14));
    // An IHDR claiming 100000 x 100000 (its checksum is not even looked at before the size).
    WriteTextFile(dir + QStringLiteral("/bomb.png"),
                  QByteArray("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\x01\x86\xA0\0\x01\x86\xA0\x08\x02\0\0\0\0\0\0\0", 33));
    QDir(dir).mkdir(QStringLiteral("folder.jpg"));
    return dir;
}

// Peak resident memory in kB since the last ResetPeak (Linux's clear_refs), or -1.
qint64 PeakKb() { return qm::StatusKb("VmHWM:"); }
bool ResetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

struct RunCase {
    const char* name;
    std::function<void(TForm1&)> start;
};

const RunCase kRuns[] = {
    {"tile", [](TForm1& f) { f.Tile2Click(); }},
    {"grid", [](TForm1& f) { f.VerticalGrid2Click(); }},
};

}   // namespace

TEST(HostileRun, BrokenAndTooLargeFilesLeaveTheirCellsEmptyAndRaiseNothing)
{
    for (const RunCase& run : kRuns) {
        SCOPED_TRACE(run.name);
        FormFixture f;
        f.create();
        f.form->Loop1->setChecked(false);
        const QString dir = HostileFolder(f.home);
        ASSERT_TRUE(FillAndSettle(*f.form, dir));
        ASSERT_EQ(f.form->ImageEnMView1->ImageCount(), 8);
        run.start(*f.form);
        ASSERT_TRUE(WaitUntil(NoWorkersAlive, 60000));
        EXPECT_TRUE(f.dialogs.errors.empty()) << f.dialogs.errors.front().toStdString();
        EXPECT_EQ(Caption(*f.form), QStringLiteral("Thread Is Not Running..."));
        for (QRgb colour : kGood)
            EXPECT_TRUE(CanvasHas(f.form->ImageEnView1->IEBitmap(), colour)) << std::hex << colour;
    }
}

TEST(HostileRun, FilesVanishingOrChangingKindAfterTheFill)
{
    struct Change {
        const char* what;
        std::function<void(const QString&)> apply;
    };
    const Change changes[] = {
        {"deleted", [](const QString& p) { QFile::remove(p); }},
        {"replaced by a folder", [](const QString& p) { QFile::remove(p), QDir().mkdir(p); }},
        {"replaced by a FIFO",
         [](const QString& p) { QFile::remove(p), ::mkfifo(QFile::encodeName(p).constData(), 0644); }},
        {"replaced by a dangling link",
         [](const QString& p) { QFile::remove(p), QFile::link(p + QStringLiteral(".gone"), p); }},
        {"cut to nothing", [](const QString& p) { QFile(p).resize(0); }},
        {"cut in the middle", [](const QString& p) { QFile(p).resize(QFileInfo(p).size() / 2); }},
        {"made unreadable", [](const QString& p) { ::chmod(QFile::encodeName(p).constData(), 0); }},
    };
    for (const RunCase& run : kRuns) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(run.name) + ", " + change.what);
            FormFixture f;
            f.create();
            f.form->Loop1->setChecked(false);
            PictureFolder pics;
            pics.Make(f.home, {kGood[0], kGood[1], kGood[2]});
            ASSERT_TRUE(FillAndSettle(*f.form, pics.path));
            change.apply(pics.files[1]);
            run.start(*f.form);
            ASSERT_TRUE(WaitUntil(NoWorkersAlive, 60000));
            EXPECT_TRUE(f.dialogs.errors.empty());
            const qm::Bitmap& canvas = f.form->ImageEnView1->IEBitmap();
            EXPECT_TRUE(CanvasHas(canvas, kGood[0]));
            EXPECT_TRUE(CanvasHas(canvas, kGood[2]));
            // Root reads an unreadable file anyway; everyone else gets an empty cell.
            if (std::string(change.what) != "made unreadable" || ::geteuid() != 0) {
                EXPECT_FALSE(CanvasHas(canvas, kGood[1]));
            }
        }
    }
}

TEST(HostileRun, HoldingTheSpinnersDownEndsWithTheLastSettings)
{
    FormFixture f;
    f.create();
    f.form->Loop1->setChecked(false);
    PictureFolder pics;
    pics.Make(f.home, DistinctColours(12), 200, 150);
    ASSERT_TRUE(FillAndSettle(*f.form, pics.path));
    const bool measured = ResetPeak();
    const qint64 before = PeakKb();
    // Hundreds of clicks as auto-repeat delivers them, the event loop turning now and then.
    for (int k = 0; k < 400; ++k) {
        switch (k % 4) {
        case 0:
            f.form->UpDown1->StepUp();
            break;
        case 1:
            f.form->UpDown2->StepUp();
            break;
        case 2:
            f.form->UpDown1->StepDown();
            break;
        default:
            f.form->UpDown4->StepUp();
            break;
        }
        if (k % 7 == 0) QCoreApplication::processEvents();
    }
    f.form->UpDown1->StepDown();
    ASSERT_TRUE(WaitUntil(NoWorkersAlive, 120000));
    EXPECT_TRUE(f.dialogs.errors.empty());
    if (measured) {
        // Generous for the sanitizers' quarantine; 400 leaked canvases would be gigabytes.
        EXPECT_LT(PeakKb() - before, 1024 * 1024) << "kB above the start";
        RecordProperty("peak_kb_above_start", int(PeakKb() - before));
    }
    EXPECT_EQ(f.form->Columns1->text(), QStringLiteral("5"));
    EXPECT_EQ(f.form->Width1->text(), QStringLiteral("1024"));
    EXPECT_EQ(f.form->Padding1->text(), QStringLiteral("16"));
    // Superseded workers go on drawing into the current canvas (their steps interleave by
    // design), so only the last canvas is fixed: the one a single run of these settings makes.
    const QSize held(f.form->ImageEnView1->IEBitmap().Width(), f.form->ImageEnView1->IEBitmap().Height());
    f.form->Tile2Click();
    ASSERT_TRUE(WaitUntil(NoWorkersAlive, 60000));
    EXPECT_EQ(held, QSize(f.form->ImageEnView1->IEBitmap().Width(), f.form->ImageEnView1->IEBitmap().Height()));
    EXPECT_TRUE(f.dialogs.errors.empty());
}
