#include "app/Form1.h"
// SCAFFOLD: replaced by printing.
void TForm1::Print2Click() {}
void TForm1::PrintThumbnails2Click() {}
void TForm1::PrintSetup1Click() {}
void TForm1::PrintWizard1Click() {}
