#include "app/Form1.h"
// SCAFFOLD: replaced by saving, printing and enhancement.
void TForm1::Save2Click() {}
void TForm1::SaveAs2Click() {}
void TForm1::SavePictureDialog1TypeChange() {}
void TForm1::Print2Click() {}
void TForm1::PrintThumbnails2Click() {}
void TForm1::PrintSetup1Click() {}
void TForm1::PrintWizard1Click() {}
void TForm1::AutoEnhance2Click() {}
void TForm1::Undo2Click() {}
