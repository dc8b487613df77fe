// AutoEnhance and Undo: the history is pushed before each enhancement and popped by Undo;
// the strip's selected entry follows the viewer.
#include "app/Form1.h"

#include <QPushButton>

namespace {

QString EnhanceCaption(int count) { return QStringLiteral("AutoEnhance ") + QString::number(count); }

} // namespace

void TForm1::AutoEnhance2Click()
{
    qm::ImageProc& proc = Proc();
    const QString caption = EnhanceCaption(proc.UndoCount());
    proc.SaveUndo(caption);
    Undo2->setToolTip(EnhanceCaption(proc.UndoCount()));
    ApplyUndoRule();
    proc.AutoImageEnhance3(0.35, 80);
    ImageEnView1->SetModified(true);
    ImageEnView1->Update();
    ImageEnMView1->SetImage(ImageEnMView1->SelectedImage(), ImageEnView1->IEBitmap());
    ImageEnMView1->UpdateImage(ImageEnMView1->SelectedImage());
}

void TForm1::Undo2Click()
{
    qm::ImageProc& proc = Proc();
    proc.Undo();
    proc.ClearUndo();
    ApplyUndoRule();
    ImageEnView1->SetModified(proc.CanUndo());
    ImageEnMView1->SetImage(ImageEnMView1->SelectedImage(), ImageEnView1->IEBitmap());
    ImageEnMView1->UpdateImage(ImageEnMView1->SelectedImage());
}
