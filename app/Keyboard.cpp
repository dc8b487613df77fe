// The keyboard: shortcuts of the commands that had none, shown in their hints; the focus
// marks; full screen (the viewer alone), which keeps the screen awake while flashing.
#include "app/Form1.h"
#include "app/ScreenSaverInhibit.h"
#include "widgets/FocusFrame.h"

#include <QAction>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>

namespace {

// The hint with its key: "Tile the images (Ctrl+T)".
void HintWithKey(QWidget* control, const QKeySequence& key)
{
    const QString hint =
        control->toolTip() + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) + QLatin1Char(')');
    control->setToolTip(hint);
    control->setAccessibleDescription(hint);
}

}   // namespace

void TForm1::InstallKeyboard()
{
    const QKeySequence folderKey(Qt::CTRL | Qt::SHIFT | Qt::Key_O), fillKey(Qt::Key_F5), gridKey(Qt::CTRL | Qt::Key_G),
        tileKey(Qt::CTRL | Qt::Key_T), flashKey(Qt::CTRL | Qt::Key_F), enhanceKey(Qt::CTRL | Qt::Key_E);
    Folder1->setShortcut(folderKey);
    Fill1->setShortcut(fillKey);
    VerticalGrid1->setShortcut(gridKey);
    Tile1->setShortcut(tileKey);
    AutoEnhance1->setShortcut(enhanceKey);
    // Flash has no menu item: its key clicks the button, as a click would (only while enabled).
    FlashKey1 = new QAction(QStringLiteral("Flash"), this);
    FlashKey1->setObjectName(QStringLiteral("FlashKey1"));
    FlashKey1->setShortcut(flashKey);
    connect(FlashKey1, &QAction::triggered, this, [this] {
        if (Flash1->isEnabled()) Flash1->click();
    });
    HintWithKey(Folder2, folderKey);
    HintWithKey(Fill2, fillKey);
    HintWithKey(VerticalGrid2, gridKey);
    HintWithKey(Tile2, tileKey);
    Flash1->setToolTip(QStringLiteral("Flash the images one after another"));
    HintWithKey(Flash1, flashKey);
    HintWithKey(Enhance1, enhanceKey);

    FullScreen1 = new QAction(QStringLiteral("Full Screen"), this);
    FullScreen1->setObjectName(QStringLiteral("FullScreen1"));
    FullScreen1->setShortcut(QKeySequence(Qt::Key_F11));
    connect(FullScreen1, &QAction::triggered, this, [this] { Guarded([this] { FullScreen1Click(); }); });
    auto* leave = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    leave->setObjectName(QStringLiteral("LeaveFullScreen1"));
    leave->setEnabled(false);
    connect(leave, &QShortcut::activated, this, [this] {
        if (isFullScreen()) Guarded([this] { FullScreen1Click(); });
    });
    leaveFullScreen_ = leave;

    // The commands' keys work also while the menu bar is hidden (full screen): the window
    // itself carries them.
    for (QAction* a : {Folder1, Fill1, Open1, Save1, SaveAs1, Print1, Exit1, Undo1, AutoEnhance1, VerticalGrid1, Tile1,
                       FlashKey1, FullScreen1})
        addAction(a);

    qm::ShowFocusFrame(ImageEnMView1);
    qm::ShowFocusFrame(ImageEnView1);
    // The window opens with the strip in focus, not the first button: the arrow keys move
    // through the pictures at once.
    ImageEnMView1->setFocus(Qt::OtherFocusReason);

    ScreenSaver = new ScreenSaverInhibit(this);
    // Flashing is switched on and goes on: the button's state and the viewer's pause both count.
    auto* watch = new QTimer(this);
    watch->setInterval(1000);
    connect(watch, &QTimer::timeout, this, &TForm1::UpdateScreenSaver);
    inhibitWatch_ = watch;
    connect(Flash1, &QAbstractButton::toggled, this, &TForm1::UpdateScreenSaver);
}

void TForm1::FullScreen1Click()
{
    const bool enter = !isFullScreen();
    for (QWidget* w : std::initializer_list<QWidget*>{menuBar(), ProcessingPanel1, Panel3, Panel4, Panel2,
                                                      findChild<QWidget*>(QStringLiteral("StatusBar1")), ImageEnMView1})
        w->setVisible(!enter);
    leaveFullScreen_->setEnabled(enter);
    if (enter) {
        maximizedBeforeFullScreen_ = isMaximized();
        showFullScreen();
        ImageEnView1->setFocus(Qt::ShortcutFocusReason);
        inhibitWatch_->start();
    } else {
        if (maximizedBeforeFullScreen_) showMaximized();
        else showNormal();
        inhibitWatch_->stop();
    }
    UpdateScreenSaver();
}

void TForm1::UpdateScreenSaver()
{
    if (ScreenSaver) ScreenSaver->Set(isFullScreen() && Flash1->isChecked() && ARestartThread && !closing_);
}
