// Starting the grid and the tile sheet, and the live tile layout.
#include "app/Form1.h"
#include "render/FullImageThread.h"
#include "render/TileThread.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

void TForm1::VerticalGrid2Click()
{
    ARestartThread = false;
    for (QAction* a : {Folder1, Fill1, Tile1, Print1}) a->setEnabled(false);
    Fit1->setChecked(false);
    Folder2->setEnabled(false);
    Fill1->setEnabled(false);
    Fill2->setEnabled(false);
    Fill3->setEnabled(false);
    VerticalGrid2->setEnabled(false);
    Tile1->setEnabled(false);
    Tile2->setEnabled(false);
    Tile3->setEnabled(false);
    Flash1->setEnabled(false);
    Open1->setEnabled(false);
    Open2->setEnabled(false);
    Save1->setEnabled(false);
    Save2->setEnabled(false);
    SaveAs1->setEnabled(false);
    SaveAs2->setEnabled(false);
    Print2->setEnabled(false);
    Enhance1->setEnabled(false);
    for (QAction* a : {AutoEnhance1, AutoEnhance2, AutoEnhance3, AutoEnhance4}) a->setEnabled(false);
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
    for (QAction* a : {Folder1, Fill1, VerticalGrid1}) a->setEnabled(false);
    VerticalGrid2->setEnabled(false);
    VerticalGrid3->setEnabled(false);
    Print1->setEnabled(false);
    Print2->setEnabled(false);
    Folder2->setEnabled(false);
    Fill1->setEnabled(false);
    Fill2->setEnabled(false);
    Fill3->setEnabled(false);
    Tile1->setEnabled(false);
    Tile2->setEnabled(false);
    Tile3->setEnabled(false);
    Enhance1->setEnabled(false);
    Open1->setEnabled(false);
    Open2->setEnabled(false);
    Save1->setEnabled(false);
    Save2->setEnabled(false);
    SaveAs1->setEnabled(false);
    SaveAs2->setEnabled(false);
    for (QAction* a : {AutoEnhance1, AutoEnhance2, AutoEnhance3, AutoEnhance4}) a->setEnabled(false);
    Fit1->setChecked(false);
    ImageEnView1->SetAutoShrink(false);
    ImageEnView1->SetZoom(100);
    ImageEnView1->Clear();
    // The running colours come before the desktop look-up, the caption after it: a failing
    // look-up leaves the colours under the old caption and starts nothing.
    const QString caption = LabelThread1->text();
    SetRunIndicator(true);
    LabelThread1->setText(caption);
    ImageEnView1->IO().Params.Filename = GetDesktopFolder() + QStringLiteral("Untitled.jpg");
    LabelThread1->setText(QStringLiteral("Thread Is Running..."));
    ATileThread = new qm::TTileThread(RunHost(), services_);
    StartWorker(ATileThread);
}

void TForm1::StartTileThread()
{
    SetRunIndicator(true);
    ATileThread = new qm::TTileThread(RunHost(), services_);
    StartWorker(ATileThread);
}

void TForm1::Columns1Change()
{
    for (QAction* a : {Folder1, Fill1, VerticalGrid1, Print1}) a->setEnabled(false);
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
