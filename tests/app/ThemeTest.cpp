// Any theme: under a dark palette and a light one, every text of the window's chrome stands out
// from what is behind it, where the window fixes a colour as much as where the palette decides.
// With QM_SHOTS_DIR set, the window is also written there as dark.png and light.png.
#include "tests/app/PictureWindow.h"

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QStyle>
#include <QStyleFactory>
#include <QToolButton>

using namespace qmtest;

namespace {

QPalette DarkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(45, 45, 48));
    p.setColor(QPalette::WindowText, QColor(235, 235, 235));
    p.setColor(QPalette::Base, QColor(30, 30, 30));
    p.setColor(QPalette::AlternateBase, QColor(53, 53, 53));
    p.setColor(QPalette::Text, QColor(235, 235, 235));
    p.setColor(QPalette::Button, QColor(60, 60, 64));
    p.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    p.setColor(QPalette::ToolTipBase, QColor(60, 60, 64));
    p.setColor(QPalette::ToolTipText, QColor(235, 235, 235));
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(140, 140, 140));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(140, 140, 140));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(140, 140, 140));
    return p;
}

// The most common colour of the picture (the background) and the largest difference in grey
// from it anywhere (the text's strongest pixel, anti-aliased edges aside).
int TextContrast(const QImage& shot)
{
    std::map<QRgb, int> counts;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) ++counts[shot.pixel(x, y) | 0xff000000u];
    const QRgb background =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    int most = 0;
    for (const auto& [colour, n] : counts) most = std::max(most, std::abs(qGray(colour) - qGray(background)));
    return most;
}

struct Themed {
    QPalette saved = QApplication::palette();
    QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"));
    explicit Themed(const QPalette& palette)
    {
        QApplication::setStyle(style);
        QApplication::setPalette(palette);
    }
    ~Themed() { QApplication::setPalette(saved); }
};

}   // namespace

TEST(Theme, EveryChromeTextReadsInADarkAndALightPalette)
{
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Themed theme(dark ? DarkPalette() : QStyleFactory::create(QStringLiteral("Fusion"))->standardPalette());
        PictureWindow w;
        w.form->show();
        w.select(0);
        QCoreApplication::processEvents();
        const QImage window = w.form->grab().toImage();
        // Each text, cut out of the window as it is drawn there (a label's own background
        // is not painted: what is behind it is its parent's).
        auto at = [&](QWidget* widget) {
            return window.copy(QRect(widget->mapTo(w.form.get(), QPoint(0, 0)), widget->size()));
        };
        struct Part {
            const char* name;
            QWidget* widget;
        };
        QWidget* status = w.form->findChild<QWidget*>(QStringLiteral("StatusBar1Panel0"));
        const Part parts[] = {
            {"menu bar", w.form->menuBar()}, {"run indicator", w.form->LabelThread1},
            {"status panel", status},        {"Fit", w.form->Fit1},
            {"Delay", w.form->Label5},       {"Columns", w.form->Label1},
            {"Padding", w.form->Label4},     {"Loop", w.form->Loop1},
        };
        for (const Part& p : parts) {
            SCOPED_TRACE(p.name);
            EXPECT_GE(TextContrast(at(p.widget)), 120);
        }
        // The run indicator while a run goes: gold, its text as readable.
        w.form->SetRunIndicator(true);
        EXPECT_GE(TextContrast(w.form->grab().toImage().copy(
                      QRect(w.form->LabelThread1->mapTo(w.form.get(), QPoint(0, 0)), w.form->LabelThread1->size()))),
                  120);
        // The split buttons' arrows are drawn on the buttons' faces, which are the palette's,
        // gold panel or green: the style draws them translucent, so less stands out than text.
        for (const bool running : {true, false}) {
            w.form->SetRunIndicator(running);
            const QImage shot = w.form->grab().toImage();
            for (QToolButton* split : {w.form->Folder2, w.form->Enhance1}) {
                SCOPED_TRACE(split->objectName().toStdString() + (running ? " running" : " idle"));
                const int arrow = split->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, split);
                // Inside the arrow's part of the button, clear of its frame and the panel.
                const QRect face(split->mapTo(w.form.get(), QPoint(split->width() - arrow + 3, 5)),
                                 QSize(arrow - 6, split->height() - 10));
                EXPECT_GE(TextContrast(shot.copy(face)), 80);
            }
        }
        // The chrome follows the palette where no colour is the window's own.
        EXPECT_EQ(w.form->menuBar()->palette().color(QPalette::Window),
                  QApplication::palette().color(QPalette::Window));
        EXPECT_EQ(w.form->Panel2->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
        if (const QByteArray dir = qgetenv("QM_SHOTS_DIR"); !dir.isEmpty())
            window.save(QString::fromLocal8Bit(dir) + (dark ? "/dark.png" : "/light.png"));
    }
}
