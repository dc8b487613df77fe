#include "render/FlashThread.h"

#include "imaging/PictureHelpers.h"
#include "platform/Paths.h"
#include "render/FileOrder.h"

#include <algorithm>

namespace qm {

int FlashDelay(const QString& text) { return std::clamp(StrToIntDef(text, 0), 0, 5000); }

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
            const QSize box = Host().ViewerClientSize();
            iMaxX = box.width();
            iMaxY = box.height();
            const FlashSettings settings = Host().ReadFlashSettings();
            iDelay = settings.delayMs;
            iSetThumbnailIndex = settings.setThumbnailIndex;
            iLooping = settings.looping;
            iFlashLastImage = std::max(0, Host().BeginFlashing() + 1);
            iFilesList = Host().Files();
            iFileCount = int(iFilesList.size());
            // Wrap also when the list became shorter than the last position shown: a looping run
            // that starts past the end would show nothing and be followed at once by the next.
            if (iLooping && iFlashLastImage >= iFileCount) iFlashLastImage = 0;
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
            const FlashSettings settings = Host().ReadFlashSettings();
            iDelay = settings.delayMs;
            iSetThumbnailIndex = settings.setThumbnailIndex;
            iLooping = settings.looping;
            RunStatus status;
            status.folder = ExtractFileDir(iFilename);
            status.processing = QStringLiteral("Processing Image: ") + QString::number(i + 1);
            status.fileName = ExtractFileName(iFilename);
            Host().ShowFlashPicture(std::move(iIEBitmap), i, iSetThumbnailIndex, status);
        });
        // A stop request (Flash released, the window closing) ends the sleep early.
        SleepUnlessTerminated(iDelay);
    }
}

}   // namespace qm
