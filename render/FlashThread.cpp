#include "render/FlashThread.h"

#include "app/Form1.h"
#include "app/Paths.h"
#include "imaging/PictureHelpers.h"
#include "render/FileOrder.h"

#include <QCheckBox>
#include <QLineEdit>
#include <algorithm>

namespace qm {

int FlashDelay(const QString& text)
{
    return std::clamp(StrToIntDef(text, 0), 0, 5000);
}

void TFlashThread::Execute()
{
    QStringList iFilesList;
    QString iFilename;
    int i = -1;
    int iFileCount = -1;
    int iFlashLastImage = 0;
    bool iLooping = false;
    bool iSetThumbnailIndex = false;
    int iDelay = 0;
    int iMaxX = 0, iMaxY = 0;

    if (!Terminated()) {
        Synchronize([&] {
            TForm1& f = *Form();
            iMaxX = f.ImageEnView1->ExtentX();
            iMaxY = f.ImageEnView1->ExtentY();
            iDelay = FlashDelay(f.Delay1->text());
            iSetThumbnailIndex = f.SetThumbnailIndex1->isChecked();
            f.AFlashing = true;
            iLooping = f.Loop1->isChecked();
            iFlashLastImage = std::max(0, f.AFlashLastImage + 1);
            iFileCount = f.ImageEnMView1->ImageCount();
            iFilesList.clear();
            // Wrap also when the list became shorter than the last position shown: a looping run
            // that starts past the end would show nothing and be followed at once by the next.
            if (iLooping && iFlashLastImage >= iFileCount) iFlashLastImage = 0;
            for (int k = 0; k < iFileCount; ++k) iFilesList.append(f.ImageEnMView1->ImageFileName(k));
            SortFilesByLocale(iFilesList);
        });
    }

    if (Terminated() || iFileCount <= 0) return;
    const int last = std::min(iFileCount, int(iFilesList.size())) - 1;
    for (i = iFlashLastImage; i <= last; ++i) {
        if (Terminated()) break;   // the remaining positions pass without work
        Bitmap iIEBitmap;
        iFilename = iFilesList.at(i);
        LoadImageForDisplay(iIEBitmap, iFilename, iMaxX, iMaxY, /*adjustOrientation=*/true);
        if (Terminated()) continue;
        Synchronize([&] {
            TForm1& f = *Form();
            iDelay = FlashDelay(f.Delay1->text());
            iSetThumbnailIndex = f.SetThumbnailIndex1->isChecked();
            iLooping = f.Loop1->isChecked();
            f.AFlashing = true;
            f.ImageEnView1->IEBitmap().Assign(iIEBitmap);
            f.ImageEnView1->Update();
            f.AFlashLastImage = i;
            if (iSetThumbnailIndex) f.ImageEnMView1->SetSelectedImage(i);
            f.SetStatusText(0, ExtractFileDir(iFilename));
            f.SetStatusText(2, QStringLiteral("Processing Image: ") + QString::number(i + 1));
            f.SetStatusText(3, ExtractFileName(iFilename));
            if (f.OnFlashShown) f.OnFlashShown(i);
        });
        // A stop request (Flash released, the window closing) ends the sleep early.
        SleepUnlessTerminated(iDelay);
    }
}

} // namespace qm
