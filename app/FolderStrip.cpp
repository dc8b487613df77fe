/*
 * Gives a set of TForm1's strip, viewer, undo and recent-folder handlers empty bodies: a call to
 * one of them returns at once and changes nothing in the window.
 */
#include "app/Form1.h"
// SCAFFOLD
void TForm1::Folder2Click() {}
void TForm1::Fill2Click() {}
void TForm1::ImageEnMView1AllDisplayed() {}
void TForm1::RemoveImage1Click() {}
void TForm1::FillStrip(const QString&) {}
void TForm1::ShowSelectedImage() {}
void TForm1::ImageEnMView1ImageSelect(int) {}
void TForm1::Thumbnail1Click() {}
void TForm1::Fit1Click() {}
void TForm1::Open1Click() {}
void TForm1::ImageEnView1ImageChange() {}
void TForm1::ImageEnView1Progress(int) {}
void TForm1::ImageEnView1FinishWork() {}
void TForm1::ApplyUndoRule() {}
void TForm1::PopupMenuMRF1Popup() {}
void TForm1::RecentFolderClick(QAction*) {}
void TForm1::ClearRecentClick() {}
