/*
 * Builds the main window in code, connects its controls to their handlers, and carries it from
 * start-up to shutdown. The constructor creates the widgets first, then makes the connections,
 * then lets FormCreate read the settings and set the first enabled states. From then on user
 * actions reach the handlers through Guarded, which turns an exception into an error box. Closing
 * the window or destroying it stops the workers before FormDestroy saves the settings, and
 * destroyed_ keeps that from happening twice. Most positions are fixed pixels, so eventFilter
 * moves the few parts that follow the window's width.
 */
#include "app/Form1.h"

#include "app/Controls.h"
#include "app/WindowRunHost.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/PictureFormats.h"
#include "render/RunServices.h"
#include "widgets/ToggleButtonAccessible.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The button face is the desktop's: the window and its panels follow the palette.
const QColor kBtnFace;
const QColor kGray(128, 128, 128);
const QColor kMoneyGreen(192, 220, 192);

constexpr int kClientWidth = 994;
constexpr int kClientHeight = 586;
// The design's minimum width, 1010, is that of the framed window: the 994-pixel client area
// and a frame of 8 pixels each side. Qt's minimum applies to the client area.
constexpr int kMinWidth = 1010 - 16;
constexpr int kPanelHeight = 32;
constexpr int kBarHeight = 4;
constexpr int kStatusHeight = 19;
constexpr int kStripWidth = 175;
// These add up to 1275, more than the 994 of the design width, so the panels on the right are cut
// off until the window is widened.
constexpr int kStatusWidths[TForm1::kPanelCount] = {350, 250, 125, 125, 125, 125, 125, 50};

// A panel in the window's own colour (the palette's), or in a colour of its own when given.
QFrame* ColouredPanel(QWidget* parent, const char* name, const QColor& colour, int height)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameShape(QFrame::NoFrame);
    panel->setFixedHeight(height);
    // Without this a child widget does not paint its palette's background, and the colour set
    // below would not show.
    panel->setAutoFillBackground(true);
    // kBtnFace is an invalid colour and so leaves the palette alone. The panel has no labels yet
    // at this point: SetFixedBackground only reaches labels that exist when it is called.
    if (colour.isValid()) SetFixedBackground(panel, colour);
    return panel;
}

// Names and places a widget at fixed pixels and returns it with its own type, so a caller can
// create, place and store it in one expression. The object name matters beyond display: findChild
// and eventFilter look widgets up by it. A hint also becomes the accessible description; an empty
// one sets neither.
template <class W> W* Place(W* widget, const char* name, int x, int y, int width, int height, const QString& hint = {})
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, width, height);
    if (!hint.isEmpty()) {
        widget->setToolTip(hint);
        widget->setAccessibleDescription(hint);
    }
    return widget;
}

// The menu owns the action it creates; the pointer returned is for enabling and connecting it
// later.
QAction* Item(QMenu* menu, const char* name, const QString& caption)
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

QAction* Separator(QMenu* menu, const char* name)
{
    QAction* action = menu->addSeparator();
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

}   // namespace

// The order matters. KeepDropsForTheWindow goes through the line edits that BuildWindow has made,
// and ConnectHandlers needs the controls to exist. As the connections come after building, the
// initial check marks and spinner positions run no handler. FormCreate comes last because it works
// on the finished window.
TForm1::TForm1(qm::Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), dialogs_(dialogs), printer_(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    runHost_ = new WindowRunHost(*this);
    services_ = std::make_shared<qm::RunServices>();
    InstallRunStopKey();
    BuildWindow();
    KeepDropsForTheWindow();
    ConnectHandlers();
    InstallKeyboard();
    FormCreate();
}

TForm1::~TForm1()
{
    // A window that was closed has already done this in closeEvent; this covers one destroyed
    // without being closed.
    if (!destroyed_) {
        closing_ = true;
        ShutDownWorkers();
        // Through Guarded because an exception that leaves a destructor ends the program.
        Guarded([this] { FormDestroy(); });
    }
}

QPrinter& TForm1::Printer() { return *printer_; }

qm::RunHost& TForm1::RunHost() { return *runHost_; }

// Creates the widgets and lays them out at the design size. The two grey bars separate the top and
// bottom panels from the middle row, which holds the strip and the viewer.
void TForm1::BuildWindow()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Quiltmere"));
    setAcceptDrops(true);   // folders and pictures from the file manager (app/Drops.cpp)
    // Pixel sizes of the icon, so it shows without an SVG plug-in.
    QIcon icon;
    for (int side : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/quiltmere-%1.png").arg(side), QSize(side, side));
    setWindowIcon(icon);

    QFont font;
    // Qt takes the first of these families that is installed.
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    // A size in pixels, to go with controls that are placed in pixels: a size in points would grow
    // with the screen's resolution while the buttons stayed the same.
    font.setPixelSize(12);
    setFont(font);

    // The menus come before the panels, because BuildTopPanel hands two of them to its split
    // buttons.
    BuildMenus();

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("Client"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    ProcessingPanel1 = ColouredPanel(central, "ProcessingPanel1", kBtnFace, kPanelHeight);
    Panel3 = ColouredPanel(central, "Panel3", kGray, kBarHeight);
    Panel4 = ColouredPanel(central, "Panel4", kGray, kBarHeight);
    Panel2 = ColouredPanel(central, "Panel2", kBtnFace, kPanelHeight);
    BuildTopPanel();
    BuildBottomPanel();

    auto* middle = new QWidget(central);
    auto* row = new QHBoxLayout(middle);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    ImageEnMView1 = new qm::ThumbStrip(middle);
    ImageEnMView1->setObjectName(QStringLiteral("ImageEnMView1"));
    ImageEnMView1->setAccessibleName(QStringLiteral("Thumbnails"));
    ImageEnMView1->setFixedWidth(kStripWidth);
    ImageEnMView1->setFrameShape(QFrame::NoFrame);
    ImageEnMView1->setContextMenuPolicy(Qt::CustomContextMenu);
    ImageEnView1 = new qm::ImageView(middle);
    // The viewer's processing (enhancement and undo) works on the viewer's own picture and
    // reports through the viewer's signals, as the viewer's IO does.
    proc_ = std::make_unique<qm::ImageProc>(&ImageEnView1->IEBitmap());
    // The callbacks hold the viewer's pointer itself and not the window's, so the viewer has to
    // live as long as proc_ may call them.
    proc_->OnProgress = [view = ImageEnView1](int percent) { emit view->Progress(percent); };
    proc_->OnFinishWork = [view = ImageEnView1] { emit view->FinishWork(); };
    proc_->OnImageChange = [view = ImageEnView1] { view->ImageChanged(); };
    ImageEnView1->setObjectName(QStringLiteral("ImageEnView1"));
    ImageEnView1->setAccessibleName(QStringLiteral("Picture"));
    ImageEnView1->setFrameShape(QFrame::NoFrame);
    ImageEnView1->setContextMenuPolicy(Qt::CustomContextMenu);
    ImageEnView1->SetBackground(Qt::white);   // clWindow
    row->addWidget(ImageEnMView1);
    // The viewer takes the width the strip leaves: 994 - 175 = 819 pixels at the design size.
    row->addWidget(ImageEnView1, 1);

    column->addWidget(ProcessingPanel1);
    column->addWidget(Panel3);
    // The middle row takes the remaining height. At the design size that is 586 less two panels of
    // 32, two bars of 4 and the status bar of 19: 495 pixels.
    column->addWidget(middle, 1);
    column->addWidget(Panel4);
    column->addWidget(Panel2);
    BuildStatusBar();
    // BuildStatusBar returns nothing, so the bar is found by its name; renaming it there would put
    // a null widget here.
    column->addWidget(findChild<QWidget*>(QStringLiteral("StatusBar1")));
    setCentralWidget(central);

    // Design size: the client area below the menu is 994 x 586. Lay the children out now so
    // that start-up sees the design sizes before the settings move and resize the window.
    const int menuHeight = menuBar()->sizeHint().height();
    // The window's size includes the menu bar, so its height is added: with a menu of 22 pixels
    // the window becomes 608 high and the client area keeps its 586.
    resize(kClientWidth, kClientHeight + menuHeight);
    // A hidden window's layouts do not run until it is shown, and start-up needs the design
    // sizes now: place the client area and every nested layout explicitly, parents first.
    central->setGeometry(0, menuHeight, kClientWidth, kClientHeight);
    // The client area is not among its own children, so it is put in front. Each layout sizes its
    // children from w->rect(), which is right only once the parent's layout has run.
    for (QWidget* w : QList<QWidget*>{central} + central->findChildren<QWidget*>())
        if (w->layout()) w->layout()->setGeometry(w->rect());
}

// Creates the menu bar and the pop-up menus. The same command often appears in several of them as
// separate actions; ConnectHandlers joins these to one handler, and a change of state has to name
// each of them.
void TForm1::BuildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));

    File1 = bar->addMenu(QStringLiteral("&File"));
    File1->setObjectName(QStringLiteral("File1"));
    Folder1 = Item(File1, "Folder1", QStringLiteral("Folder"));
    Fill1 = Item(File1, "Fill1", QStringLiteral("Fill"));
    Open1 = Item(File1, "Open1", QStringLiteral("&Open..."));
    Save1 = Item(File1, "Save1", QStringLiteral("Save"));
    SaveAs1 = Item(File1, "SaveAs1", QStringLiteral("Save &As..."));
    SaveSheetAs1 = Item(File1, "SaveSheetAs1", QStringLiteral("Save S&heet As..."));
    N2 = Separator(File1, "N2");
    PrintThumbnails1 = Item(File1, "PrintThumbnails1", QStringLiteral("Print Thumbnails"));
    Print1 = Item(File1, "Print1", QStringLiteral("&Print..."));
    PrintSetup1 = Item(File1, "PrintSetup1", QStringLiteral("P&rint Setup..."));
    PrintWizard1 = Item(File1, "PrintWizard1", QStringLiteral("Print Wizard"));
    N1 = Separator(File1, "N1");
    Exit1 = Item(File1, "Exit1", QStringLiteral("E&xit"));
    // Standard keys follow the platform's own bindings. The twins of these actions in the pop-up
    // menus get no shortcut here: Qt runs neither of two actions that claim the same key in the
    // same scope.
    Open1->setShortcut(QKeySequence::Open);
    Save1->setShortcut(QKeySequence::Save);
    SaveAs1->setShortcut(QKeySequence::SaveAs);
    Print1->setShortcut(QKeySequence::Print);
    Exit1->setShortcut(QKeySequence::Quit);

    N4 = bar->addMenu(QStringLiteral("&Edit"));
    N4->setObjectName(QStringLiteral("N4"));
    Undo1 = Item(N4, "Undo1", QStringLiteral("Undo"));
    Undo1->setShortcut(QKeySequence::Undo);
    N5 = Separator(N4, "N5");
    N3 = N4->addMenu(QStringLiteral("&Enhance"));
    N3->setObjectName(QStringLiteral("N3"));
    AutoEnhance1 = Item(N3, "AutoEnhance1", QStringLiteral("AutoEnhance"));

    C1 = bar->addMenu(QStringLiteral("&Create"));
    C1->setObjectName(QStringLiteral("C1"));
    VerticalGrid1 = Item(C1, "VerticalGrid1", QStringLiteral("Vertical Grid"));
    Tile1 = Item(C1, "Tile1", QStringLiteral("Tile"));

    PopupMenuImageEnView1 = new QMenu(this);
    PopupMenuImageEnView1->setObjectName(QStringLiteral("PopupMenuImageEnView1"));
    Undo3 = Item(PopupMenuImageEnView1, "Undo3", QStringLiteral("Undo"));
    N6 = Separator(PopupMenuImageEnView1, "N6");
    PrintThumbnails3 = Item(PopupMenuImageEnView1, "PrintThumbnails3", QStringLiteral("Print Thumbnails"));
    Print3 = Item(PopupMenuImageEnView1, "Print3", QStringLiteral("Print"));
    PrintWizard3 = Item(PopupMenuImageEnView1, "PrintWizard3", QStringLiteral("PrintWizard"));
    N7 = Separator(PopupMenuImageEnView1, "N7");
    VerticalGrid3 = Item(PopupMenuImageEnView1, "VerticalGrid3", QStringLiteral("VerticalGrid"));
    Tile3 = Item(PopupMenuImageEnView1, "Tile3", QStringLiteral("Tile"));
    N8 = Separator(PopupMenuImageEnView1, "N8");
    AutoEnhance3 = Item(PopupMenuImageEnView1, "AutoEnhance3", QStringLiteral("AutoEnhance"));

    PopupMenuImageEnMView1 = new QMenu(this);
    PopupMenuImageEnMView1->setObjectName(QStringLiteral("PopupMenuImageEnMView1"));
    Undo4 = Item(PopupMenuImageEnMView1, "Undo4", QStringLiteral("Undo"));
    N9 = Separator(PopupMenuImageEnMView1, "N9");
    Fill3 = Item(PopupMenuImageEnMView1, "Fill3", QStringLiteral("Fill"));
    RemoveImage1 = Item(PopupMenuImageEnMView1, "RemoveImage1", QStringLiteral("Remove"));
    Save3 = Item(PopupMenuImageEnMView1, "Save3", QStringLiteral("Save"));
    S2 = Item(PopupMenuImageEnMView1, "S2", QStringLiteral("SaveAs"));
    SaveSheetAs2 = Item(PopupMenuImageEnMView1, "SaveSheetAs2", QStringLiteral("Save Sheet As..."));
    AutoEnhance4 = Item(PopupMenuImageEnMView1, "AutoEnhance4", QStringLiteral("AutoEnhance"));

    PopupMenuEnhance1 = new QMenu(this);
    PopupMenuEnhance1->setObjectName(QStringLiteral("PopupMenuEnhance1"));
    AutoEnhance2 = Item(PopupMenuEnhance1, "AutoEnhance2", QStringLiteral("AutoEnhance"));

    // Left empty here: PopupMenuMRF1Popup is called each time the menu is about to open.
    PopupMenuMRF1 = new QMenu(this);
    PopupMenuMRF1->setObjectName(QStringLiteral("PopupMenuMRF1"));
}

// Places the command buttons by hand, from Folder at the left to Exit at the right, with no
// layout: a caption that gets longer needs a new width and a shift of the buttons after it.
void TForm1::BuildTopPanel()
{
    QWidget* p = ProcessingPanel1;
    auto button = [p](const char* name, int x, int w, const QString& caption, const QString& hint) {
        auto* b = Place(new QPushButton(caption, p), name, x, 3, w, 25, hint);
        return b;
    };
    // A button with two parts: the face sends clicked, and the arrow opens the menu. setMenu does
    // not take ownership, so the menu stays a child of the window.
    auto split = [p](const char* name, int x, int w, const QString& caption, const QString& hint, QMenu* menu) {
        auto* b = Place(new QToolButton(p), name, x, 3, w, 25, hint);
        b->setText(caption);
        b->setPopupMode(QToolButton::MenuButtonPopup);
        b->setMenu(menu);
        return b;
    };
    Folder2 = split("Folder2", 4, 75, QStringLiteral("Folder"), QStringLiteral("Select a folder"), PopupMenuMRF1);
    Fill2 = button("Fill2", 85, 32, QStringLiteral("Fill"), QStringLiteral("Fill with files from selected folder"));
    Open2 = button("Open2", 123, 46, QStringLiteral("Open"), QStringLiteral("Open an image"));
    Save2 = button("Save2", 175, 44, QStringLiteral("Save"), QStringLiteral("Save the image to a file"));
    SaveAs2 = button("SaveAs2", 225, 56, QStringLiteral("SaveAs"),
                     QStringLiteral("Save the image to a file with a new filename"));
    PrintThumbnails2 =
        button("PrintThumbnails2", 287, 44, QStringLiteral("Print"), QStringLiteral("Print preview thumbnails"));
    VerticalGrid2 = button("VerticalGrid2", 337, 38, QStringLiteral("Grid"),
                           QStringLiteral("Draw large images to a vertical grid"));
    Tile2 = button("Tile2", 381, 34, QStringLiteral("Tile"), QStringLiteral("Tile the images"));
    Flash1 = Place(new qm::ToggleButton(p), "Flash1", 421, 3, 42, 25);   // its accessible actions click it
    Flash1->setText(QStringLiteral("Flash"));
    Print2 = button("Print2", 469, 42, QStringLiteral("Print"),
                    QStringLiteral("Print preview individual images or tiled images"));
    PrintWizard2 = button("PrintWizard2", 517, 54, QStringLiteral("Wizard"), QStringLiteral("Photo printing wizard"));
    Enhance1 =
        split("Enhance1", 577, 75, QStringLiteral("Enhance"), QStringLiteral("Enhance image"), PopupMenuEnhance1);
    Undo2 = button("Undo2", 658, 49, QStringLiteral("Undo"), QStringLiteral("Undo the last change"));
    Cancel1 = button("Cancel1", 713, 52, QStringLiteral("Cancel"), QString());
    LabelThread1 = Place(new QLabel(QStringLiteral("Thread Is Not Running..."), p), "LabelThread1", 780, 7, 133, 17);
    // 133 pixels hold the longest caption in Segoe UI, and end just left of Exit at the
    // design width. Where a fallback font is wider, a narrow face of it is used; failing
    // that, the label gets the room it needs, as a self-sizing label would.
    auto widthFor = [](const QFont& font) {
        // The widest of the captions counts, with 2 pixels to spare. Both spellings of the idle
        // text are measured because the flash commands set the one with a small "is". A new
        // caption for this label belongs in the list.
        int width = 0;
        for (const QString& caption :
             {QStringLiteral("Thread Is Not Running..."), QStringLiteral("Thread is Not Running..."),
              QStringLiteral("Thread Is Running...")})
            width = std::max(width, QFontMetrics(font).horizontalAdvance(caption) + 2);
        return width;
    };
    QFont bold = LabelThread1->font();
    // Bold is set before measuring, since bold text is wider.
    bold.setBold(true);
    int labelWidth = widthFor(bold);
    // Tries the narrow faces in turn and stops as soon as the text fits. If the bold font needs
    // 150 pixels and the first narrow face 128, that face is taken and the next round ends at the
    // test against 133.
    for (const char* narrow : {"Liberation Sans Narrow", "DejaVu Sans Condensed"}) {
        if (labelWidth <= 133) break;
        QFont candidate = bold;
        candidate.setFamilies({QString::fromLatin1(narrow)});
        // Qt silently replaces a family it does not have, so the family really found is compared;
        // otherwise the width of some other font would be measured under this name.
        if (QFontInfo(candidate).family() != QLatin1String(narrow)) continue;   // not installed
        const int width = widthFor(candidate);
        // A narrow face that is still too wide is kept when it beats the best so far.
        if (width < labelWidth) {
            bold = candidate;
            labelWidth = width;
        }
    }
    LabelThread1->setFont(bold);
    // Never narrower than the design: a text of 120 pixels still gets 133, one of 140 gets 140.
    LabelThread1->resize(std::max(133, labelWidth), LabelThread1->height());
    // Drawn on the panel's colour: the label's own colour (set by the run indicator) is kept
    // but not painted, so its black text stays readable in both states.
    LabelThread1->setAutoFillBackground(false);
    Exit3 = button("Exit3", 914, 75, QStringLiteral("Exit"), QString());

    // Design-time enabled states.
    SetEnabled({Save2, SaveAs2, PrintThumbnails2, VerticalGrid2, Tile2, Flash1, Print2, Enhance1, Undo2, Cancel1},
               false);

    // Exit3 keeps its distance to the right edge.
    ProcessingPanel1->installEventFilter(this);
}

// Places the options of the flash and tile runs and the progress bar. Each number is a line edit
// with a spinner against its right side: the edit is 35 pixels wide, so Delay1 at 166 has its
// spinner at 201.
void TForm1::BuildBottomPanel()
{
    QWidget* p = Panel2;
    auto check = [p](const char* name, int x, int w, const QString& caption, const QString& hint) {
        auto* c = Place(new QCheckBox(caption, p), name, x, 7, w, 17, hint);
        // Each of these boxes starts checked. No handler is connected yet, so this does not start
        // Fit1Click or Thumbnail1Click.
        c->setChecked(true);
        return c;
    };
    auto label = [p](const char* name, int x, const QString& caption, const QString& hint = {}) {
        auto* l = Place(new QLabel(caption, p), name, x, 8, 50, 15, hint);
        // The 50 by 15 given above is only a start; the label takes the size of its caption.
        l->adjustSize();
        l->move(x, 8);
        return l;
    };
    auto edit = [p](const char* name, int x, const QString& text, const QString& hint) {
        auto* e = Place(new QLineEdit(text, p), name, x, 5, 35, 21, hint);
        // Shown inside the field when the user empties it.
        e->setPlaceholderText(hint);
        return e;
    };
    // The starting position is given apart from the edit's text, so the two have to be changed
    // together: Columns1 holds "6" and its spinner starts at 6.
    auto spinner = [p](const char* name, int x, QLineEdit* buddy, int min, int max, int step, int position) {
        auto* u = Place(new qm::UpDown(p), name, x, 5, 16, 21);
        u->Min = min;
        u->Max = max;
        u->Increment = step;
        u->SetPosition(position);
        u->SetAssociate(buddy);
        return u;
    };

    Fit1 = check("Fit1", 3, 40, QStringLiteral("Fit"), QStringLiteral("Fit image to screen"));
    Thumbnail1 = check("Thumbnail1", 46, 80, QStringLiteral("Thumbnail"), QStringLiteral("View thumbnail or image"));
    Label5 = label("Label5", 131, QStringLiteral("Delay"), QStringLiteral("Flashing images delay"));
    Delay1 = edit("Delay1", 166, QStringLiteral("500"), QStringLiteral("Flash delay"));
    UpDown5 = spinner("UpDown5", 201, Delay1, 0, 5000, 100, 500);
    Loop1 = check("Loop1", 223, 48, QStringLiteral("Loop"), QStringLiteral("Flash images continuously when flashing"));
    SetThumbnailIndex1 = check("SetThumbnailIndex1", 275, 72, QStringLiteral("Set Index"),
                               QStringLiteral("Set the index of the thumbnail when flashing images"));
    Label1 = label("Label1", 350, QStringLiteral("Columns"));
    Columns1 = edit("Columns1", 404, QStringLiteral("6"), QStringLiteral("Tile columns"));
    UpDown1 = spinner("UpDown1", 439, Columns1, 1, 8, 1, 6);
    Label2 = label("Label2", 460, QStringLiteral("Width"));
    Width1 = edit("Width1", 495, QStringLiteral("240"), QStringLiteral("Tile width"));
    UpDown2 = spinner("UpDown2", 530, Width1, 1, 1024, 20, 240);
    Label3 = label("Label3", 552, QStringLiteral("Height"));
    Height1 = edit("Height1", 593, QStringLiteral("190"), QStringLiteral("Tile height"));
    UpDown3 = spinner("UpDown3", 628, Height1, 1, 768, 20, 190);
    Label4 = label("Label4", 650, QStringLiteral("Padding"));
    Padding1 = edit("Padding1", 701, QStringLiteral("2"), QStringLiteral("Tile padding"));
    UpDown4 = spinner("UpDown4", 736, Padding1, 1, 16, 1, 2);
    ProgressBar1 = Place(new QProgressBar(p), "ProgressBar1", 758, 7, 151, 17);
    // Percentages: ImageEnView1Progress passes its value on unchanged, and ImageEnView1FinishWork
    // sets it back to 0.
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setAccessibleName(QStringLiteral("Progress"));

    Label5->setBuddy(Delay1);
    Label1->setBuddy(Columns1);
    Label2->setBuddy(Width1);
    Label3->setBuddy(Height1);
    Label4->setBuddy(Padding1);
    // Neither an edit nor its spinner has a caption of its own, so both give a screen reader the
    // text of the label beside them.
    Delay1->setAccessibleName(Label5->text());
    Columns1->setAccessibleName(Label1->text());
    Width1->setAccessibleName(Label2->text());
    Height1->setAccessibleName(Label3->text());
    Padding1->setAccessibleName(Label4->text());
    UpDown5->setAccessibleName(Label5->text());
    UpDown1->setAccessibleName(Label1->text());
    UpDown2->setAccessibleName(Label2->text());
    UpDown3->setAccessibleName(Label3->text());
    UpDown4->setAccessibleName(Label4->text());

    // Only the four tile fields are watched: eventFilter starts a rendering from their key
    // presses. Typing in Delay1 starts none.
    for (QLineEdit* e : {Columns1, Width1, Height1, Padding1}) e->installEventFilter(this);
}

void TForm1::BuildStatusBar()
{
    // BuildWindow calls this before setCentralWidget, when centralWidget() is still null, so the
    // bar starts as a child of the window and is moved to the client area at the end.
    auto* bar = new QWidget(centralWidget() ? centralWidget() : this);
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setAccessibleName(QStringLiteral("Status bar"));
    bar->setFixedHeight(kStatusHeight);
    // Panels keep their widths and are cut off at the right edge of a narrow window, the last
    // one reaching to the edge: placed by hand, since a layout would make 1275 pixels the
    // window's minimum width.
    int x = 0;
    for (int i = 0; i < kPanelCount; ++i) {
        auto* panel = new QLabel(bar);
        panel->setObjectName(QStringLiteral("StatusBar1Panel%1").arg(i));
        panel->setGeometry(x, 0, kStatusWidths[i], kStatusHeight);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        // A label guesses the format by default, and a folder or file name that holds something
        // like markup would be drawn as rich text.
        panel->setTextFormat(Qt::PlainText);
        panel->setContentsMargins(2, 0, 2, 0);
        // Kept by position, the same index that SetStatusText and StatusText take.
        panels_[size_t(i)] = panel;
        x += kStatusWidths[i];
    }
    // On each resize eventFilter stretches the last panel.
    bar->installEventFilter(this);
    // Parented to the client area in BuildWindow.
    bar->setParent(findChild<QWidget*>(QStringLiteral("Client")));
}

QString TForm1::StatusText(int panel) const
{
    // An index out of range reads as empty text, the counterpart of SetStatusText, which ignores
    // one.
    return (panel >= 0 && panel < kPanelCount) ? panels_[size_t(panel)]->text() : QString();
}

void TForm1::ShowTitle(const QString& subject) { setWindowTitle(QStringLiteral("Quiltmere - ") + subject); }

void TForm1::SetStatusText(int panel, const QString& text)
{
    if (panel < 0 || panel >= kPanelCount) return;
    panels_[size_t(panel)]->setText(text);
    // The accessible name is set along with the text, so that a screen reader does not keep an
    // older value.
    panels_[size_t(panel)]->setAccessibleName(text);
}

// Runs a handler and shows its exception in the error box, since an exception must not pass
// through Qt's event loop. What the handler changed before it threw stays changed, so a handler
// has to leave the window usable at each point where it can fail. Something thrown that is not a
// std::exception still gets out.
void TForm1::Guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        dialogs_.ShowError(QString::fromUtf8(e.what()));
    }
}

// Joins each control to its handler. The lambdas drop the signal's own arguments and call the
// member through Guarded; a handler connected directly would miss that protection. With the window
// given as context, Qt cuts the connections when the window goes.
void TForm1::ConnectHandlers()
{
    auto on = [this](QAction* a, void (TForm1::*handler)()) {
        connect(a, &QAction::triggered, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    auto onClick = [this](QAbstractButton* b, void (TForm1::*handler)()) {
        connect(b, &QAbstractButton::clicked, this,
                [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    // toggled also fires when code changes the box: Flash1Click checks Fit1, and if it was off,
    // Fit1Click runs as though the user had clicked. Setting a box to the state it already has
    // sends nothing.
    auto onToggle = [this](QCheckBox* c, void (TForm1::*handler)()) {
        connect(c, &QCheckBox::toggled, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    auto onSpin = [this](qm::UpDown* u, void (TForm1::*handler)()) {
        connect(u, &qm::UpDown::Click, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };

    on(Folder1, &TForm1::Folder2Click);
    onClick(Folder2, &TForm1::Folder2Click);
    for (QAction* a : {Fill1, Fill3}) on(a, &TForm1::Fill2Click);
    onClick(Fill2, &TForm1::Fill2Click);
    on(Open1, &TForm1::Open1Click);
    onClick(Open2, &TForm1::Open1Click);
    for (QAction* a : {Save1, Save3}) on(a, &TForm1::Save2Click);
    onClick(Save2, &TForm1::Save2Click);
    for (QAction* a : {SaveAs1, S2}) on(a, &TForm1::SaveAs2Click);
    onClick(SaveAs2, &TForm1::SaveAs2Click);
    for (QAction* a : {SaveSheetAs1, SaveSheetAs2}) on(a, &TForm1::SaveSheetAs1Click);
    for (QAction* a : {PrintThumbnails1, PrintThumbnails3}) on(a, &TForm1::PrintThumbnails2Click);
    onClick(PrintThumbnails2, &TForm1::PrintThumbnails2Click);
    for (QAction* a : {Print1, Print3}) on(a, &TForm1::Print2Click);
    onClick(Print2, &TForm1::Print2Click);
    on(PrintSetup1, &TForm1::PrintSetup1Click);
    for (QAction* a : {PrintWizard1, PrintWizard3}) on(a, &TForm1::PrintWizard1Click);
    onClick(PrintWizard2, &TForm1::PrintWizard1Click);
    on(Exit1, &TForm1::Exit2Click);
    onClick(Exit3, &TForm1::Exit2Click);
    for (QAction* a : {Undo1, Undo3, Undo4}) on(a, &TForm1::Undo2Click);
    onClick(Undo2, &TForm1::Undo2Click);
    for (QAction* a : {AutoEnhance1, AutoEnhance2, AutoEnhance3, AutoEnhance4}) on(a, &TForm1::AutoEnhance2Click);
    for (QAction* a : {VerticalGrid1, VerticalGrid3}) on(a, &TForm1::VerticalGrid2Click);
    onClick(VerticalGrid2, &TForm1::VerticalGrid2Click);
    for (QAction* a : {Tile1, Tile3}) on(a, &TForm1::Tile2Click);
    onClick(Tile2, &TForm1::Tile2Click);
    on(RemoveImage1, &TForm1::RemoveImage1Click);
    // Connected to clicked and not to toggled, so setting the button's state with setChecked
    // starts or stops no run.
    onClick(Flash1, &TForm1::Flash1Click);
    onClick(Cancel1, &TForm1::Cancel1Click);
    // Enhance1's face runs nothing: only its drop-down does.

    onToggle(Fit1, &TForm1::Fit1Click);
    onToggle(Thumbnail1, &TForm1::Thumbnail1Click);
    onToggle(Loop1, &TForm1::Loop1Click);
    onSpin(UpDown1, &TForm1::UpDown1Click);
    onSpin(UpDown2, &TForm1::UpDown2Click);
    onSpin(UpDown3, &TForm1::UpDown3Click);
    onSpin(UpDown4, &TForm1::UpDown4Click);
    // textChanged reports changes made by code as well as typing.
    connect(Columns1, &QLineEdit::textChanged, this, [this] { Guarded([this] { Columns1Change(); }); });

    connect(PopupMenuMRF1, &QMenu::aboutToShow, this, [this] { Guarded([this] { PopupMenuMRF1Popup(); }); });

    connect(ImageEnMView1, &qm::ThumbStrip::ImageSelect, this,
            [this](int idx) { Guarded([this, idx] { ImageEnMView1ImageSelect(idx); }); });
    connect(ImageEnMView1, &qm::ThumbStrip::AllDisplayed, this,
            [this] { Guarded([this] { ImageEnMView1AllDisplayed(); }); });
    // The position arrives in the widget's coordinates, while popup wants the screen's. popup
    // returns at once and the chosen action reports through its own connection.
    connect(ImageEnMView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenuImageEnMView1->popup(ImageEnMView1->mapToGlobal(pos)); });

    connect(ImageEnView1, &qm::ImageView::ImageChange, this,
            [this] { Guarded([this] { ImageEnView1ImageChange(); }); });
    connect(ImageEnView1, &qm::ImageView::Progress, this,
            [this](int per) { Guarded([this, per] { ImageEnView1Progress(per); }); });
    connect(ImageEnView1, &qm::ImageView::FinishWork, this, [this] { Guarded([this] { ImageEnView1FinishWork(); }); });
    connect(ImageEnView1, &qm::ImageView::KeyDown, this,
            [this](QKeyEvent* e) { Guarded([this, e] { ViewerKeyPress(e->key(), e->modifiers()); }); });
    connect(ImageEnView1, &qm::ImageView::KeyUp, this,
            [this](int key) { Guarded([this, key] { ImageEnView1KeyUp(key); }); });
    connect(ImageEnView1, &qm::ImageView::MouseDown, this,
            [this](QMouseEvent*) { Guarded([this] { ImageEnView1MouseDown(); }); });
    connect(ImageEnView1, &qm::ImageView::DevicePixelRatioChanged, this,
            [this] { Guarded([this] { ImageEnView1DevicePixelRatioChanged(); }); });
    connect(ImageEnView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenuImageEnView1->popup(ImageEnView1->mapToGlobal(pos)); });
    // Not through Guarded: an error box opened while painting could cause the next paint, which
    // might fail and open another.
    ImageEnView1->OnDrawBackBuffer = [this](QImage& buffer) {
        try {
            ImageEnView1DrawBackBuffer(buffer);
        } catch (...) {
            // The overlay is decoration: a paint never fails because of it.
        }
    };
}

// Follows the width of the top panel and of the status bar, and listens to the keys of the tile
// fields. It ends in the base class's filter after each of these, so the watched widget still gets
// its event.
bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    // With a panel 1200 pixels wide, Exit3 goes to 1200 - 75 - 5 = 1120.
    if (watched == ProcessingPanel1 && event->type() == QEvent::Resize) {
        // Anchored to the top right: 994 - 914 - 75 = 5 pixels from the edge at design size.
        Exit3->move(ProcessingPanel1->width() - 75 - 5, 3);
    } else if (event->type() == QEvent::Resize && watched->objectName() == QLatin1String("StatusBar1")) {
        QLabel* last = panels_[kPanelCount - 1];
        // The last panel starts at 1225. In a bar 1400 wide it gets 175 pixels; in one of 994 the
        // difference is negative and it keeps its own 50.
        last->resize(std::max(kStatusWidths[kPanelCount - 1], static_cast<QWidget*>(watched)->width() - last->x()),
                     kStatusHeight);
    } else if (event->type() == QEvent::KeyPress) {
        // Arrow and function keys have no text and are passed over. Backspace has a control
        // character as its text and so counts; Delete can have one too, and is left out by its key
        // code.
        auto* key = static_cast<QKeyEvent*>(event);
        // Every key that produces a character starts a tile rendering before the edit takes it.
        if (!key->text().isEmpty() && key->key() != Qt::Key_Delete) {
            // The edit still holds its former text here: when 4 is typed after "2", the handler
            // finds "2" in the field.
            if (watched == Columns1) Guarded([this] { Columns1KeyPress(); });
            else if (watched == Width1) Guarded([this] { Width1KeyPress(); });
            else if (watched == Height1) Guarded([this] { Height1KeyPress(); });
            else if (watched == Padding1) Guarded([this] { Padding1KeyPress(); });
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Sets the starting state and reads the settings. A failure is shown and remembered in
// createFailed_; the window still opens, and FormDestroy then leaves the settings file alone.
void TForm1::FormCreate()
{
    try {
        // No worker yet; flashing goes on by default once started.
        ARestartThread = true;
        AFullImageThread = nullptr;
        ATileThread = nullptr;
        AFlashThread = nullptr;
        // No image has been flashed yet. Flash1Click sets 0 when a run is switched on.
        AFlashLastImage = -1;
        AFlashing = false;
        // The picture types, and the dialogs' filter built from them.
        qm::RegisterPictureFormats();
        // Built after the registration, because the filter lists the registered types. Open1Click
        // passes it to the dialog.
        PictureFilter = qm::PictureFormatsFilter();
        // The run indicator reads "not running".
        SetFixedBackground(ProcessingPanel1, kMoneyGreen);
        // The viewer starts with a white picture of its design size.
        ImageEnView1->IEBitmap().Allocate(ImageEnView1->ClientWidth() - 16, ImageEnView1->ClientHeight() - 16,
                                          qm::PixelFormat::ie24RGB, qRgb(255, 255, 255), 255);
        ImageEnView1->Update();
        // A wheel notch scrolls most of a page.
        ImageEnView1->SetWheelScrollPercent(90);
        // Nothing to save or undo yet.
        ImageEnView1->SetModified(false);
        // AutoEnhance2Click saves its own undo step, with a caption, before it changes the
        // picture.
        Proc().AutoUndo = false;
        Proc().UndoLimit = 99;
        AMostRecentFolders.clear();
        // The settings file lives in its own folder under the local application data.
        const QString appData = GetLocalAppDataFolder();
        // The folder's name is joined to appData with no separator between them, so
        // GetLocalAppDataFolder has to return a path that ends in one.
        const QChar sep = qm::PathDelimiter();
        AIniFilename = appData + QStringLiteral("Kestrelby") + sep + QStringLiteral("Quiltmere") + sep +
            QStringLiteral("Quiltmere.ini");
        // Creates the parent folders that are missing as well, and does no harm when the folder is
        // already there. The file itself is written only by SaveSettings.
        QDir().mkpath(GetLocalAppDataFolder() + QStringLiteral("Kestrelby") + sep + QStringLiteral("Quiltmere"));
        // The settings decide the folder, the window's place and the recent folders.
        LoadSettings(AIniFilename);
        // The folder shows in the title and the status bar; Fill needs it to exist.
        ShowTitle(AFolder);
        SetStatusText(FolderPanel, AFolder);
        // With no folder yet, or one deleted since the last run, Fill would have nothing to read.
        const bool folderExists = qm::DirectoryExists(AFolder);
        SetEnabled({Fill1, Fill2, Fill3}, folderExists);
        // What needs a picture or a filled strip waits for one.
        SetEnabled({Save1, Save3, SaveAs1, Print1, Print3, PrintWizard1, PrintWizard3, VerticalGrid1, Tile1, Undo1,
                    Undo3, Save2, SaveAs2, Print2, PrintWizard2, Enhance1, Undo2},
                   false);
    } catch (const std::exception& e) {
        createFailed_ = true;
        dialogs_.ShowError(QString::fromUtf8(e.what()));
    }
    // Outside the try block, so it holds after a failed start too. Coming after the settings, it
    // also widens a window that they made narrower than this.
    setMinimumWidth(kMinWidth);
}

// Undoes FormCreate, once: the flag is set before the work, so a failure further down does not
// lead to a second attempt from the destructor.
void TForm1::FormDestroy()
{
    if (destroyed_) return;
    destroyed_ = true;
    try {
        qm::UnregisterPictureFormats();
    } catch (...) {
        // Failures while removing the picture types are ignored.
    }
    // After a failed start-up the settings were never (fully) read: writing them would
    // replace the user's file with half-loaded values, or write to a path never built.
    if (!createFailed_ && !AIniFilename.isEmpty()) SaveSettings(AIniFilename);
    AMostRecentFolders.clear();
}

// Goes through close and so through closeEvent, which gives Exit and the window's own close button
// the same shutdown.
void TForm1::Exit2Click() { close(); }

// The workers are stopped before FormDestroy, so none is running while the settings are saved and
// the picture types are removed. The event is accepted in each case, as a failure in FormDestroy
// is shown and does not keep the window open.
void TForm1::closeEvent(QCloseEvent* event)
{
    if (!destroyed_) {
        // Set before the workers are stopped, so that code which runs while they end can tell the
        // window is going.
        closing_ = true;
        UpdateScreenSaver();   // given back now: the program may end before the window goes
        ShutDownWorkers();
        Guarded([this] { FormDestroy(); });
    }
    event->accept();
}
