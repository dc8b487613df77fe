// Starting the grid and the tile sheet, and the live tile layout.
#include "app/Controls.h"
#include "app/Form1.h"
#include "render/FullImageThread.h"
#include "render/TileThread.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

// These handlers clear the viewer, turn on the run indicator and hand a new worker to StartWorker,
// which sets its completion callback before starting it. The grid and tile buttons also disable
// the commands that would clash with a run and clear the restart flag. Edits to the layout fields
// take a shorter path through StartTileThread. Each worker pointer is stored before the start,
// because Cancel1Click stops runs through it and ThreadTerminate resets it.
void TForm1::VerticalGrid2Click()
{
    // ThreadTerminate starts a flash run when this flag is set, Loop1 is checked and the strip has
    // images, so a flag left over from flashing would follow the grid with a flash.
    ARestartThread = false;
    SetEnabled({Folder1, Fill1, Tile1, Print1}, false);
    Fit1->setChecked(false);
    SetEnabled({Folder2, Fill1,  Fill2,    Fill3,        VerticalGrid2, Tile1,        Tile2,
                Tile3,   Flash1, Open1,    Open2,        Save1,         Save2,        SaveAs1,
                SaveAs2, Print2, Enhance1, AutoEnhance1, AutoEnhance2,  AutoEnhance3, AutoEnhance4},
               false);
    ImageEnView1->SetAutoShrink(false);
    ImageEnView1->SetZoom(100);
    ImageEnView1->Clear();
    ImageEnView1->SetAutoShrink(false);
    Fit1->setChecked(false);
    SetRunIndicator(true);
    AFullImageThread = new qm::TFullImageThread(RunHost(), services_);
    StartWorker(AFullImageThread);
}

void TForm1::Tile2Click()
{
    ARestartThread = false;
    SetEnabled({Folder1, Fill1, VerticalGrid1, VerticalGrid2, VerticalGrid3, Print1,       Print2,       Folder2,
                Fill2,   Fill3, Tile1,         Tile2,         Tile3,         Enhance1,     Open1,        Open2,
                Save1,   Save2, SaveAs1,       SaveAs2,       AutoEnhance1,  AutoEnhance2, AutoEnhance3, AutoEnhance4},
               false);
    Fit1->setChecked(false);
    ImageEnView1->SetAutoShrink(false);
    ImageEnView1->SetZoom(100);
    ImageEnView1->Clear();
    // The running colours come before the desktop look-up, the caption after it: a failing
    // look-up leaves the colours under the old caption and starts nothing.
    const QString caption = LabelThread1->text();
    SetRunIndicator(true);
    // SetRunIndicator writes the text as well as the colours, so the old caption has to be put
    // back by hand.
    LabelThread1->setText(caption);
    // Folder and name are joined as they stand, so the folder must already end in a separator.
    ImageEnView1->IO().Params.Filename = GetDesktopFolder() + QStringLiteral("Untitled.jpg");
    LabelThread1->setText(QStringLiteral("Thread Is Running..."));
    ATileThread = new qm::TTileThread(RunHost(), services_);
    StartWorker(ATileThread);
}

// Unlike Tile2Click, this neither clears the viewer nor disables commands, and it leaves
// ARestartThread as it was.
void TForm1::StartTileThread()
{
    SetRunIndicator(true);
    ATileThread = new qm::TTileThread(RunHost(), services_);
    StartWorker(ATileThread);
}

// Prepares the viewer and the file name but starts no run; that is left to the key and up-down
// handlers below.
void TForm1::Columns1Change()
{
    SetEnabled({Folder1, Fill1, VerticalGrid1, Print1}, false);
    ImageEnView1->SetAutoShrink(false);
    ImageEnView1->SetZoom(100);
    ImageEnView1->Clear();
    ImageEnView1->IO().Params.Filename = GetDesktopFolder() + QStringLiteral("Untitled.jpg");
}

void TForm1::Columns1KeyPress() { StartTileThread(); }
void TForm1::Width1KeyPress() { StartTileThread(); }
void TForm1::Height1KeyPress() { StartTileThread(); }
void TForm1::Padding1KeyPress() { StartTileThread(); }
void TForm1::UpDown1Click() { StartTileThread(); }
void TForm1::UpDown2Click() { StartTileThread(); }
void TForm1::UpDown3Click() { StartTileThread(); }
void TForm1::UpDown4Click() { StartTileThread(); }
