// Showing the selected picture in the viewer, the display modes, Open, and progress.
#include "app/Controls.h"
#include "app/Form1.h"
#include "app/HourGlass.h"
#include "app/ThumbnailView.h"
#include "app/ThumbnailViewMaker.h"
#include "imaging/TextHelpers.h"
#include "imaging/decode/Decode.h"
#include "platform/CheckedMath.h"
#include "platform/Paths.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

// Draws the file selected in the strip straight into the viewer's own bitmap, and returns whether
// DrawThumbnailView managed it. What was drawn is recorded in shownThumbnail_, so that
// ShowThumbnailOnScreen can ask for the same view again when the screen's pixel ratio differs.
bool TForm1::ShowSelectedImage()
{
    HourGlass hourglass;
    qm::ImageView& view = *ImageEnView1;
    qm::Bitmap& picture = view.IEBitmap();

    const QSize client(view.ClientWidth(), view.ClientHeight());
    picture.Resize(qm::CheckedSub(client.width(), 16), client.height(), qRgb(255, 255, 255), 255, qm::HAnchor::iehLeft,
                   qm::VAnchor::ievTop);

    const int selected = ImageEnMView1->SelectedImage();
    SetStatusText(FolderPanel, AFolder);
    SetStatusText(FilePanel, qm::ExtractFileName(ImageEnMView1->ImageFileName(selected)));

    // Text that is not a number, an emptied field for one, gives a padding of 6.
    const int P = qm::StrToIntDef(Padding1->text(), 6);
    view.Clear();
    const QString file = ImageEnMView1->ImageFileName(selected);
    const bool drawn = DrawThumbnailView(picture, file, client, P);
    view.ImageChanged();
    // The generation is read after ImageChanged, so the record carries the number that
    // ShowThumbnailOnScreen later compares with the viewer's.
    shownThumbnail_ = {file, client, P, view.Generation()};
    ShowThumbnailOnScreen();
    return drawn;
}

// Gives the viewer a separate screen picture of the recorded thumbnail view, leaving the viewer's
// bitmap alone. At a ratio of 1.0 any such picture is taken away and the bitmap itself is shown;
// at 1.5, say, a rendering is requested from screenViews_ and set when it is ready.
void TForm1::ShowThumbnailOnScreen()
{
    qm::ImageView& view = *ImageEnView1;
    // Only while the viewer still shows the rendering as it was made: not after an
    // enhancement, a run's canvas or another picture.
    if (shownThumbnail_.generation != view.Generation()) return;
    const qreal ratio = view.DevicePixelRatio();
    if (ratio == 1.0) {
        view.SetScreenPicture(QImage());
        return;
    }
    // Created at the first need and kept, so its callback is set once.
    if (!screenViews_) {
        screenViews_ = new ThumbnailViewMaker(this);
        // The request comes back with its result. A rendering asked for at generation 7 is dropped
        // when the viewer has reached 8 by then, since it would cover the newer picture.
        screenViews_->OnMade = [this](const ThumbnailViewMaker::Request& made, QImage rendering) {
            qm::ImageView& shown = *ImageEnView1;
            // Still the same rendering in the viewer, on a screen of that ratio.
            if (made.key != shown.Generation() || made.key != shownThumbnail_.generation ||
                made.ratio != shown.DevicePixelRatio() || rendering.isNull())
                return;
            shown.SetScreenPicture(std::move(rendering));
        };
    }
    screenViews_->Make(
        {shownThumbnail_.file, shownThumbnail_.client, shownThumbnail_.padding, ratio, shownThumbnail_.generation});
}

// Moving the window between screens can change the ratio. A thumbnail view still on show is
// rendered again for the new one; another picture only loses its screen picture.
void TForm1::ImageEnView1DevicePixelRatioChanged()
{
    qm::ImageView& view = *ImageEnView1;
    if (shownThumbnail_.generation == view.Generation()) ShowThumbnailOnScreen();
    // A sheet drawn finer for the other screen: shown from the sheet itself from now on.
    else if (view.HasScreenPicture()) view.SetScreenPicture(QImage());
}

// Shows entry `idx` as a thumbnail view or in full, then sets the controls and the status bar to
// match. The outcome is kept in `shown`, because the size panels stay empty for a file that could
// not be read.
void TForm1::ImageEnMView1ImageSelect(int idx)
{
    AFilename = ImageEnMView1->ImageFileName(idx);
    bool shown = false;
    if (Thumbnail1->isChecked()) {
        shown = ShowSelectedImage();
        ImageEnView1->Fit(true);
        ImageEnView1->IO().Params.Filename = AFilename;
        SetStatusText(FilePanel, qm::ExtractFileName(AFilename));
    } else {
        shown = ShowFullImage(idx);
    }
    // Cleared only after the picture has been shown: a newly selected entry starts out unmodified.
    ImageEnView1->SetModified(false);

    Save1->setEnabled(true);
    SetEnabled({Save2, Save3}, false);
    SetEnabled({SaveAs1, SaveAs2, Print1, Print3, Print2}, true);
    SetEnabled({PrintThumbnails1, PrintThumbnails2}, false);
    SetEnabled({VerticalGrid1, VerticalGrid3, Tile1, Tile3, VerticalGrid2, Tile2, Enhance1}, true);
    ApplyUndoRule();
    SetEnabled({AutoEnhance1, AutoEnhance2, AutoEnhance3, AutoEnhance4}, true);

    SetStatusText(FilePanel, qm::ExtractFileName(AFilename));
    SetStatusText(CountPanel, QStringLiteral("Image Count: ") + QString::number(ImageEnMView1->ImageCount()));
    // Entries count from 0 but are shown from 1: index 0 reads "Image: 1".
    SetStatusText(CurrentPanel, QStringLiteral("Image: ") + QString::number(qm::CheckedAdd(idx, 1)));
    // A file that could not be read has no size to show: not the blank canvas's, nor the
    // previous picture's.
    const qm::Bitmap& picture = ImageEnView1->IEBitmap();
    SetStatusText(WidthPanel, shown ? QStringLiteral("Width: ") + qm::FormatThousands(picture.Width()) : QString());
    SetStatusText(HeightPanel, shown ? QStringLiteral("Height: ") + qm::FormatThousands(picture.Height()) : QString());
    SetStatusText(MemoryPanel, QString());
}

void TForm1::Thumbnail1Click()
{
    if (Thumbnail1->isChecked()) {
        ShowSelectedImage();
        return;
    }
    ShowFullImage(ImageEnMView1->SelectedImage());
}

// Shows entry `idx` itself and returns true only when its bitmap was obtained. An index outside
// the strip, such as -1 for no selection, returns false without clearing the viewer.
bool TForm1::ShowFullImage(int idx)
{
    bool shown = false;
    if (qm::Bitmap* full = ImageEnMView1->GetTIEBitmap(idx)) {
        ImageEnView1->IEBitmap().Assign(*full);
        ImageEnView1->ImageChanged();
        // Released only after Assign has used it: `full` belongs to the strip.
        ImageEnMView1->ReleaseBitmap(idx, true);
        shown = true;
    } else if (idx >= 0 && idx < ImageEnMView1->ImageCount()) {
        // The entry's file cannot be read: blank, not the previous picture under its name.
        ImageEnView1->Clear();
    } else {
        ImageEnView1->Update();   // no selection: the picture stays as it was
    }
    FitWhenChecked();
    return shown;
}

// Fits the picture again after a new one is shown; with Fit off, the zoom stays as the user left
// it.
void TForm1::FitWhenChecked()
{
    if (!Fit1->isChecked()) return;
    ImageEnView1->SetAutoShrink(true);
    ImageEnView1->Fit(true);
}

void TForm1::Fit1Click()
{
    if (Fit1->isChecked()) {
        ImageEnView1->SetAutoShrink(true);
        ImageEnView1->Fit(true);
    } else {
        ImageEnView1->SetAutoShrink(false);
        ImageEnView1->SetZoom(100);
    }
    ImageEnView1->Repaint();
}

void TForm1::Open1Click() { OpenChosen(dialogs_.OpenPicture(this, PictureFilter)); }

// Shared by Open and by a picture dropped on the window. A cancelled dialog or a file that is gone
// returns before anything is cleared, so the strip and viewer keep what they show.
void TForm1::OpenChosen(const std::optional<QString>& chosen)
{
    if (!chosen || !qm::FileExists(*chosen)) return;
    AFilename = *chosen;
    ImageEnMView1->Clear();
    ImageEnView1->Clear();
    qm::LoadFromFile(ImageEnView1->IO(), AFilename);
    ImageEnView1->ImageChanged();
    ImageEnView1->SetModified(false);
    SetEnabled({VerticalGrid1, Tile1}, false);
    Print1->setEnabled(true);
    PrintThumbnails1->setEnabled(false);
    ShowTitle(AFilename);
    SetStatusText(FolderPanel, qm::ShortenPathToWidth(qm::ExtractFileDir(AFilename), font(), 325));
    SetStatusText(FilePanel, qm::FitTextToWidth(false, qm::ExtractFileName(AFilename), font(), 225));
    FitWhenChecked();
}

// Keeps the four undo controls in step with the history; whatever pushes or pops a step has to end
// up here.
void TForm1::ApplyUndoRule()
{
    const bool canUndo = Proc().CanUndo();
    SetEnabled({Undo1, Undo2, Undo3, Undo4}, canUndo);
}

void TForm1::ImageEnView1ImageChange() { ApplyUndoRule(); }

void TForm1::ImageEnView1Progress(int per)
{
    ProgressBar1->setValue(per);
    // Painted at once, as the work that reports progress may be holding up the event loop.
    ProgressBar1->repaint();
}

void TForm1::ImageEnView1FinishWork() { ProgressBar1->setValue(0); }
