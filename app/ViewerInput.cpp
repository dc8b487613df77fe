#include "app/Form1.h"
// SCAFFOLD: replaced by the viewer's pause/resume, scrolling and prompt.
void TForm1::ImageEnView1KeyDown() {}
void TForm1::ImageEnView1MouseDown() {}
void TForm1::ImageEnView1KeyUp(int) {}
void TForm1::ImageEnView1DrawBackBuffer(QImage&) {}
