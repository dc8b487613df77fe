/*
 * Gives TForm1's run, input and viewer handlers bodies that link but do nothing when called;
 * Cancel1Click alone changes state.
 */
#include "app/Form1.h"
// SCAFFOLD: replaced by the worker frame and the run commands.
void TForm1::ThreadTerminate(qm::TWorkerThread*) {}
// Flips the flag rather than setting it, so a second click undoes the first: false becomes true,
// then false again.
void TForm1::Cancel1Click() { ARestartThread = !ARestartThread; }
void TForm1::VerticalGrid2Click() {}
void TForm1::Tile2Click() {}
void TForm1::StartTileThread() {}
void TForm1::StartFlashThread() {}
void TForm1::Columns1Change() {}
void TForm1::Columns1KeyPress() {}
void TForm1::Width1KeyPress() {}
void TForm1::Height1KeyPress() {}
void TForm1::Padding1KeyPress() {}
void TForm1::UpDown1Click() {}
void TForm1::UpDown2Click() {}
void TForm1::UpDown3Click() {}
void TForm1::UpDown4Click() {}
void TForm1::Flash1Click() {}
void TForm1::Loop1Click() {}
void TForm1::SetRunIndicator(bool) {}
void TForm1::ShutDownWorkers() {}
void TForm1::ViewerToggle() {}
