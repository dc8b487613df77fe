// AutoEnhance and Undo: the history is pushed before each enhancement and popped by Undo;
// the strip's selected entry follows the viewer.
#include "app/Form1.h"
#include "platform/Error.h"

#include <QPushButton>

namespace {

QString EnhanceCaption(int count) { return QStringLiteral("AutoEnhance ") + QString::number(count); }

}   // namespace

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
    try {
        proc.Undo();
    } catch (const qm::Error& e) {
        // The copy was deleted or damaged under the program (a cleaner of the temporary
        // folder): its entry goes, with those of other copies that went the same way, so the
        // next click does not show the same error again and the controls follow the history.
        proc.ClearUndo();
        const int dropped = 1 + proc.DropLostUndo();
        ApplyUndoRule();
        throw qm::Error(QStringLiteral("%1\nThe picture stays as it is; %2 undo %3 dropped.")
                            .arg(e.message())
                            .arg(dropped)
                            .arg(dropped == 1 ? QStringLiteral("step was") : QStringLiteral("steps were")));
    }
    proc.ClearUndo();
    ApplyUndoRule();
    ImageEnView1->SetModified(proc.CanUndo());
    ImageEnMView1->SetImage(ImageEnMView1->SelectedImage(), ImageEnView1->IEBitmap());
    ImageEnMView1->UpdateImage(ImageEnMView1->SelectedImage());
}
