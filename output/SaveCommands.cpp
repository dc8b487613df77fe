#include "app/Form1.h"
// SCAFFOLD: replaced by saving.
void TForm1::Save2Click() {}
void TForm1::SaveAs2Click() {}
void TForm1::SavePictureDialog1TypeChange() {}
