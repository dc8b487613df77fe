#include "app/Form1.h"
// SCAFFOLD: replaced by enhancement and undo.
void TForm1::AutoEnhance2Click() {}
void TForm1::Undo2Click() {}
