// Viewer input: any key or mouse press pauses or resumes flashing, Page Down/Up scroll, and
// the paused prompt drawn over the picture.
#include "app/Form1.h"
#include "app/ViewerKeys.h"
#include "render/ContrastText.h"

#include <QPainter>
#include <QScrollBar>
#include <QToolButton>

namespace {

constexpr int kScrollStep = 1024;
const char* const kPrompt = "Click on the image or press the any key to toggle flashing";

}   // namespace

void TForm1::ImageEnView1KeyDown() { ViewerToggle(); }

void TForm1::ViewerKeyPress(int key, Qt::KeyboardModifiers modifiers)
{
    switch (qm::ViewerKeyUseOf(key, modifiers, ImageEnView1->verticalScrollBar()->maximum() > 0)) {
    case qm::ViewerKeyUse::Toggle:
        ImageEnView1KeyDown();
        break;
    case qm::ViewerKeyUse::Strip:
        ImageEnMView1->Navigate(key);
        break;
    case qm::ViewerKeyUse::Scroll:   // on the key's release, in ImageEnView1KeyUp
    case qm::ViewerKeyUse::Nothing:
        break;
    }
}

void TForm1::ImageEnView1MouseDown() { ViewerToggle(); }

void TForm1::ImageEnView1KeyUp(int key)
{
    if (key == Qt::Key_PageDown) ImageEnView1->SetViewY(ImageEnView1->ViewY() + kScrollStep);
    else if (key == Qt::Key_PageUp) ImageEnView1->SetViewY(ImageEnView1->ViewY() - kScrollStep);
}

void TForm1::ImageEnView1DrawBackBuffer(QImage& backBuffer)
{
    if (!Flash1->isChecked() || AFlashing) return;
    if (backBuffer.isNull()) return;
    const QString text = QString::fromLatin1(kPrompt);
    QPainter painter(&backBuffer);   // released on every way out
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.setBrush(Qt::NoBrush);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(8);
    painter.setFont(font);
    const QFontMetrics metrics = painter.fontMetrics();
    // The buffer may have more pixels than the view (a scaled screen): placed in the view's.
    const QSize view = backBuffer.deviceIndependentSize().toSize();
    const int x = view.width() / 2 - metrics.horizontalAdvance(text) / 2;
    const int y = view.height() / 2;
    // The picture is sampled at the buffer's coordinates as they are; outside the picture the
    // viewer shows its background, which is what the text then has to stand out against.
    const qm::Bitmap& picture = ImageEnView1->IEBitmap();
    const bool inside = x >= 0 && y >= 0 && x < picture.Width() && y < picture.Height();
    const QRgb sample = inside ? picture.Pixel(x, y) : ImageEnView1->Background().rgb();
    painter.setPen(QColor::fromRgb(qm::ContrastTextColor(sample)));
    painter.drawText(x, y + metrics.ascent(), text);
}
