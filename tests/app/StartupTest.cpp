// The window as it is first shown: every command control's enabled state and captions.
#include "tests/support/WindowFixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace qmtest;

namespace {

// One row of the table below. The enabled state is always compared; a null caption or hint leaves
// that text out, which differs from expecting an empty one.
struct ControlState {
    const char* name;
    bool enabled;
    const char* caption;   // nullptr: not checked
    const char* hint;      // nullptr: not checked
};

// Commands are actions or buttons, two unrelated Qt classes, so each is tried in turn. The text
// comes back with its mnemonic marks, which is why the table has "&Open..." and "E&xit". Other
// objects give an empty string.
QString CaptionOf(QObject* o)
{
    if (auto* a = qobject_cast<QAction*>(o)) return a->text();
    if (auto* b = qobject_cast<QAbstractButton*>(o)) return b->text();
    return QString();
}

// Only widgets are asked for a tool tip. An action gives an empty string here, so a row for an
// action should leave its hint null.
QString HintOf(QObject* o)
{
    if (auto* w = qobject_cast<QWidget*>(o)) return w->toolTip();
    return QString();
}

}   // namespace

// Checks the window after create() with no fill and no picture opened, so commands that need
// pictures are mostly still off.
TEST(Startup, CommandStatesCaptionsAndHints)
{
    FormFixture f;
    f.create();
    // Controls of one command are listed one by one because their states can differ: Tile1 and
    // Tile2 start disabled while Tile3 starts enabled. A control that is added or renamed needs
    // its own row here.
    const ControlState table[] = {
        {"Folder1", true, "Folder", nullptr},
        {"Folder2", true, "Folder", "Select a folder (Ctrl+Shift+O)"},
        {"Fill1", true, "Fill", nullptr},
        {"Fill2", true, "Fill", "Fill with files from selected folder (F5)"},
        {"Fill3", true, "Fill", nullptr},
        {"Open1", true, "&Open...", nullptr},
        {"Open2", true, "Open", "Open an image"},
        {"Save1", false, "Save", nullptr},
        {"Save2", false, "Save", "Save the image to a file"},
        {"Save3", false, "Save", nullptr},
        {"SaveAs1", false, "Save &As...", nullptr},
        {"SaveAs2", false, "SaveAs", "Save the image to a file with a new filename"},
        {"S2", true, "SaveAs", nullptr},
        {"PrintThumbnails1", true, "Print Thumbnails", nullptr},
        {"PrintThumbnails2", false, "Print", "Print preview thumbnails"},
        {"PrintThumbnails3", true, "Print Thumbnails", nullptr},
        {"Print1", false, "&Print...", nullptr},
        {"Print2", false, "Print", "Print preview individual images or tiled images"},
        {"Print3", false, "Print", nullptr},
        {"PrintSetup1", true, "P&rint Setup...", nullptr},
        {"PrintWizard1", false, "Print Wizard", nullptr},
        {"PrintWizard2", false, "Wizard", "Photo printing wizard"},
        {"PrintWizard3", false, "PrintWizard", nullptr},
        {"VerticalGrid1", false, "Vertical Grid", nullptr},
        {"VerticalGrid2", false, "Grid", "Draw large images to a vertical grid (Ctrl+G)"},
        {"VerticalGrid3", true, "VerticalGrid", nullptr},
        {"Tile1", false, "Tile", nullptr},
        {"Tile2", false, "Tile", "Tile the images (Ctrl+T)"},
        {"Tile3", true, "Tile", nullptr},
        {"Flash1", false, "Flash", "Flash the images one after another (Ctrl+F)"},
        {"AutoEnhance1", true, "AutoEnhance", nullptr},
        {"Enhance1", false, "Enhance", "Enhance image (Ctrl+E)"},
        {"AutoEnhance2", true, "AutoEnhance", nullptr},
        {"AutoEnhance3", true, "AutoEnhance", nullptr},
        {"AutoEnhance4", true, "AutoEnhance", nullptr},
        {"Undo1", false, "Undo", nullptr},
        {"Undo2", false, "Undo", "Undo the last change"},
        {"Undo3", false, "Undo", nullptr},
        {"Undo4", true, "Undo", nullptr},
        {"Cancel1", false, "Cancel", nullptr},
        {"RemoveImage1", true, "Remove", nullptr},
        {"Exit1", true, "E&xit", nullptr},
        {"Exit3", true, "Exit", nullptr},
        {"Fit1", true, "Fit", "Fit image to screen"},
        {"Thumbnail1", true, "Thumbnail", "View thumbnail or image"},
        {"Loop1", true, "Loop", "Flash images continuously when flashing"},
        {"SetThumbnailIndex1", true, "Set Index", "Set the index of the thumbnail when flashing images"},
    };
    for (const ControlState& c : table) {
        SCOPED_TRACE(c.name);
        QObject* o = Control(f.form.get(), QString::fromLatin1(c.name));
        // A name that finds no control ends the whole test, since the checks below need the
        // object. The trace above tells which row it was.
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(IsEnabled(f.form.get(), QString::fromLatin1(c.name)), c.enabled);
        // Without this test a null caption would turn into an empty string and be compared as if
        // the control had to have no text.
        if (c.caption) {
            EXPECT_EQ(CaptionOf(o), QString::fromLatin1(c.caption));
        }
        if (c.hint) {
            EXPECT_EQ(HintOf(o), QString::fromLatin1(c.hint));
        }
    }
    EXPECT_EQ(f.form->LabelThread1->text(), QStringLiteral("Thread Is Not Running..."));
    EXPECT_TRUE(f.form->Fit1->isChecked());
    EXPECT_TRUE(f.form->Loop1->isChecked());
}

// The window is created but not shown, so these sizes come from the design and not from a layout
// on screen.
TEST(Startup, FirstStartUsesDesktopAndDesignSizes)
{
    FormFixture f;
    f.create();
    const QString desktop = f.home.desktop();
    EXPECT_EQ(f.form->AFolder, desktop);
    EXPECT_EQ(f.form->windowTitle(), QStringLiteral("Quiltmere - ") + desktop);
    EXPECT_EQ(f.form->StatusText(0), desktop);
    EXPECT_EQ(f.form->ImageEnMView1->ImageCount(), 0);
    // Viewer client 819 x 495 at design size; its white picture is 16 smaller each way.
    EXPECT_EQ(f.form->ImageEnView1->IEBitmap().Width(), 819 - 16);
    EXPECT_EQ(f.form->ImageEnView1->IEBitmap().Height(), 495 - 16);
    EXPECT_EQ(f.form->ImageEnView1->IEBitmap().Pixel(10, 10), qRgb(255, 255, 255));
    EXPECT_TRUE(f.dialogs.errors.empty());
}

TEST(Startup, FirstStartShowsTheDesignedClientAndViewerWidths)
{
    // Shown as a user first sees it: client 994 wide, viewer 819 x 495, and a Fill shows the
    // canvas of the design's example (798 x 497 with padding 2).
    FormFixture f;
    // The desktop path already ends in a slash, so the name is simply appended. The photo is
    // written before create(), so it is there when the window starts in this folder.
    WriteJpeg(f.home.desktop() + QStringLiteral("photo.jpg"), 1600, 1200);
    f.create();
    f.form->show();
    // Showing a window takes effect through events, so the sizes are read only once it is visible
    // and its central widget has a width.
    ASSERT_TRUE(WaitUntil([&] { return f.form->isVisible() && f.form->centralWidget()->width() > 0; }));
    EXPECT_EQ(f.form->centralWidget()->width(), 994);
    EXPECT_EQ(f.form->ImageEnView1->ClientWidth(), 819);
    EXPECT_EQ(f.form->ImageEnView1->ClientHeight(), 495);
    f.form->Fill2Click();
    // The photo is 1600 x 1200, so these numbers can only be those of the canvas and not of the
    // picture.
    EXPECT_EQ(f.form->ImageEnView1->IEBitmap().Width(), 798);
    EXPECT_EQ(f.form->ImageEnView1->IEBitmap().Height(), 497);
    f.form->ImageEnMView1->SetSelectedImage(0);   // as a click selects it before the event
    f.form->ImageEnMView1ImageSelect(0);
    // The panels report the canvas too, even with the photo selected.
    EXPECT_EQ(f.form->StatusText(4), QStringLiteral("Width: 798"));
    EXPECT_EQ(f.form->StatusText(5), QStringLiteral("Height: 497"));
}

// The start folder is settled in create(), so each round arranges the home folder first and then
// opens a window of its own.
TEST(Startup, WithoutADesktopFolderStartsInPicturesElseHome)
{
    struct Case {
        const char* what;
        bool desktop;
        bool pictures;
        // Relative to the home folder and with a closing slash; empty means the home folder
        // itself.
        const char* expected;
    };
    const Case cases[] = {
        {"desktop there", true, true, "Desktop/"},
        {"no desktop: pictures", false, true, "Pictures/"},
        {"neither: home", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture for each case, so that a folder made or removed in one round does not
        // affect the next.
        FormFixture f;
        if (!c.desktop) {
            // rmdir removes only an empty folder. The assertion stops the test if the desktop
            // could not be removed, as the case would then prove nothing.
            ASSERT_TRUE(QDir(f.home.path()).rmdir(QStringLiteral("Desktop")));
        }
        // The first case has both folders, which shows that the desktop wins over Pictures and not
        // just that it is found.
        if (c.pictures) f.home.makeFolder(QStringLiteral("Pictures"));
        f.create();
        // The home path has no closing slash, so one is added before the expected part. With
        // neither folder, the result is the home path followed by that slash.
        const QString expected = f.home.path() + QLatin1Char('/') + QLatin1String(c.expected);
        EXPECT_EQ(f.form->AFolder, expected);
        EXPECT_EQ(f.form->windowTitle(), QStringLiteral("Quiltmere - ") + expected);
        EXPECT_TRUE(f.form->Fill2->isEnabled());   // Fill works at once
        EXPECT_TRUE(f.dialogs.errors.empty());
    }
}
