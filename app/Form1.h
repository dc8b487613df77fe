#pragma once
// TForm1: the one window. It owns every control, the window's fields and the recent-folder
// list; one handler per event, one file per subsystem: start-up, settings, folder & strip,
// display & status, viewer input, recent folders, the run commands and their frame (grid,
// tile, layout, flash, cancel), saving, printing, enhancement and undo. The runs see the
// window only through its WindowRunHost.
#include "app/Dialogs.h"
#include "output/ImageProc.h"
#include "output/PrintPreviewParams.h"
#include "widgets/ImageView.h"
#include "widgets/ThumbStrip.h"
#include "widgets/UpDown.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPrinter;
class QProgressBar;
class QPushButton;
class QShortcut;
class QTimer;
class QToolButton;
class ScreenSaverInhibit;
class ThumbnailViewMaker;

namespace qm {
class TFullImageThread;
class TTileThread;
class TFlashThread;
class TWorkerThread;
class RunHost;
class RunServices;
}   // namespace qm
class WindowRunHost;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // `dialogs` answers every modal question; tests pass a scripted one.
    explicit TForm1(qm::Dialogs& dialogs, QWidget* parent = nullptr);
    ~TForm1() override;

    // ---- fields, in declaration order ----
    QString AIniFilename;
    QString AFolder;
    QStringList AMostRecentFolders;
    QString AFilename;
    qm::TFullImageThread* AFullImageThread = nullptr;
    qm::TTileThread* ATileThread = nullptr;
    qm::TFlashThread* AFlashThread = nullptr;
    bool ARestartThread = true;
    int AFlashLastImage = -1;
    bool AFlashing = false;

    // ---- components ----
    QFrame* ProcessingPanel1 = nullptr;
    QFrame* Panel3 = nullptr;
    QFrame* Panel4 = nullptr;
    QFrame* Panel2 = nullptr;
    QToolButton* Folder2 = nullptr;
    QPushButton* Fill2 = nullptr;
    QPushButton* Open2 = nullptr;
    QPushButton* Save2 = nullptr;
    QPushButton* SaveAs2 = nullptr;
    QPushButton* PrintThumbnails2 = nullptr;
    QPushButton* VerticalGrid2 = nullptr;
    QPushButton* Tile2 = nullptr;
    QToolButton* Flash1 = nullptr;
    QPushButton* Print2 = nullptr;
    QPushButton* PrintWizard2 = nullptr;
    QToolButton* Enhance1 = nullptr;
    QPushButton* Undo2 = nullptr;
    QPushButton* Cancel1 = nullptr;
    QLabel* LabelThread1 = nullptr;
    QPushButton* Exit3 = nullptr;

    QCheckBox* Fit1 = nullptr;
    QCheckBox* Thumbnail1 = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* Delay1 = nullptr;
    qm::UpDown* UpDown5 = nullptr;
    QCheckBox* Loop1 = nullptr;
    QCheckBox* SetThumbnailIndex1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Columns1 = nullptr;
    qm::UpDown* UpDown1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Width1 = nullptr;
    qm::UpDown* UpDown2 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* Height1 = nullptr;
    qm::UpDown* UpDown3 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* Padding1 = nullptr;
    qm::UpDown* UpDown4 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;

    qm::ThumbStrip* ImageEnMView1 = nullptr;
    qm::ImageView* ImageEnView1 = nullptr;
    // The viewer picture's processing: enhancement and the undo history.
    qm::ImageProc& Proc() { return *proc_; }

    // Main menu
    QMenu* File1 = nullptr;
    QAction *Folder1 = nullptr, *Fill1 = nullptr, *Open1 = nullptr, *Save1 = nullptr, *SaveAs1 = nullptr, *N2 = nullptr,
            *PrintThumbnails1 = nullptr, *Print1 = nullptr, *PrintSetup1 = nullptr, *PrintWizard1 = nullptr,
            *N1 = nullptr, *Exit1 = nullptr, *SaveSheetAs1 = nullptr;
    QMenu* N4 = nullptr;   // "&Edit"
    QAction *Undo1 = nullptr, *N5 = nullptr;
    QMenu* N3 = nullptr;   // "&Enhance"
    QAction* AutoEnhance1 = nullptr;
    QMenu* C1 = nullptr;   // "&Create"
    QAction *VerticalGrid1 = nullptr, *Tile1 = nullptr;
    // Viewer pop-up
    QMenu* PopupMenuImageEnView1 = nullptr;
    QAction *Undo3 = nullptr, *N6 = nullptr, *PrintThumbnails3 = nullptr, *Print3 = nullptr, *PrintWizard3 = nullptr,
            *N7 = nullptr, *VerticalGrid3 = nullptr, *Tile3 = nullptr, *N8 = nullptr, *AutoEnhance3 = nullptr;
    // Strip pop-up
    QMenu* PopupMenuImageEnMView1 = nullptr;
    QAction *Undo4 = nullptr, *N9 = nullptr, *Fill3 = nullptr, *RemoveImage1 = nullptr, *Save3 = nullptr, *S2 = nullptr,
            *AutoEnhance4 = nullptr, *SaveSheetAs2 = nullptr;
    // Split-button drop-downs
    QMenu* PopupMenuEnhance1 = nullptr;
    QAction* AutoEnhance2 = nullptr;
    QMenu* PopupMenuMRF1 = nullptr;

    // Print settings, living as long as the window.
    qm::PrintPreviewParams ViewerPrintPreviewParams;   // the viewer IO's
    qm::PrintPreviewParams StripPrintPreviewParams;    // the strip MIO's
    QPrinter& Printer();

    // ---- status bar ----
    static constexpr int kPanelCount = 8;
    // The panels by what they show. During a run, the count and current panels show the
    // number of the picture being processed and its name, the memory panel the sheet's bytes.
    enum StatusPanel : int {
        FolderPanel = 0,    // the folder
        FilePanel = 1,      // the file's name, or the strip's count after a fill
        CountPanel = 2,     // "Image Count: n"
        CurrentPanel = 3,   // "Image: n"
        WidthPanel = 4,
        HeightPanel = 5,
        MemoryPanel = 6,
    };
    QString StatusText(int panel) const;
    void SetStatusText(int panel, const QString& text);
    // The title names the program, then what is shown (a folder or a file).
    void ShowTitle(const QString& subject);

    // ---- handlers: start-up and shut-down (app/) ----
    void FormCreate();
    void FormDestroy();
    void Exit2Click();
    // settings (app/Settings.cpp)
    QString GetLocalAppDataFolder() const;
    QString GetDesktopFolder() const;
    void LoadSettings(const QString& iniFile);
    void LoadRecentFolders(const QString& iniFile, const QString& section);
    void SaveSettings(const QString& iniFile);
    void SaveRecentFolders(const QString& iniFile, const QString& section);
    void AddRecentFolder(const QString& folder);
    // folder and strip
    void Folder2Click();
    // Folder2Click from the dialog's answer on (also a folder dropped on the window).
    void FolderChosen(const std::optional<QString>& chosen);
    void Fill2Click();
    void ImageEnMView1AllDisplayed();
    void RemoveImage1Click();
    void FillStrip(const QString& folder);
    // display and status
    // True when the selected picture was read and drawn (false: only the white canvas).
    bool ShowSelectedImage();
    // On a scaled screen, the same rendering made for the viewer's device pixels is shown in
    // its place once made off the UI thread (the picture saved and printed stays the one
    // ShowSelectedImage made).
    void ShowThumbnailOnScreen();
    // The viewer is now painted at another ratio: the thumbnail rendering is made again for it.
    void ImageEnView1DevicePixelRatioChanged();
    void ImageEnMView1ImageSelect(int idx);
    void Thumbnail1Click();
    void Fit1Click();
    void Open1Click();
    // Open1Click from the dialog's answer on (also a picture dropped on the window).
    void OpenChosen(const std::optional<QString>& chosen);
    void ImageEnView1ImageChange();
    void ImageEnView1Progress(int per);
    void ImageEnView1FinishWork();
    void ApplyUndoRule();
    // With Fit1 checked: shrink large pictures and fit the picture to the view.
    void FitWhenChecked();
    // The strip's own picture of entry idx into the viewer (full-image mode).
    // False when entry idx exists but its file cannot be read: the viewer is then cleared.
    bool ShowFullImage(int idx);
    // viewer input and overlay
    void ImageEnView1KeyDown();
    // A key pressed in the viewer: toggles flashing (ImageEnView1KeyDown) unless it does
    // something else (app/ViewerKeys.h).
    void ViewerKeyPress(int key, Qt::KeyboardModifiers modifiers);
    void ImageEnView1MouseDown();
    void ImageEnView1KeyUp(int key);
    void ImageEnView1DrawBackBuffer(QImage& backBuffer);
    void ViewerToggle();
    // keyboard and full screen (app/Keyboard.cpp): the commands' keys, the focus marks, F11
    QAction* FlashKey1 = nullptr;     // Flash's key: clicks Flash1
    QAction* FullScreen1 = nullptr;   // F11: the viewer alone on the whole screen, and back
    ScreenSaverInhibit* ScreenSaver = nullptr;
    void InstallKeyboard();
    void FullScreen1Click();
    // Full screen while flashing is on and goes on keeps the screen awake.
    void UpdateScreenSaver();
    // recent folders
    void PopupMenuMRF1Popup();
    void RecentFolderClick(QAction* sender);
    void ClearRecentClick();

    // ---- run commands and their frame ----
    void ThreadTerminate(qm::TWorkerThread* sender);
    void Cancel1Click();
    void VerticalGrid2Click();
    void Tile2Click();
    void StartTileThread();
    void StartFlashThread();
    void Columns1Change();
    void Columns1KeyPress();
    void Width1KeyPress();
    void Height1KeyPress();
    void Padding1KeyPress();
    void UpDown1Click();
    void UpDown2Click();
    void UpDown3Click();
    void UpDown4Click();
    void Flash1Click();
    void Loop1Click();
    void SetRunIndicator(bool running);
    // Long runs (app/RunProgress.cpp): the grid and tile workers of this window still running;
    // Escape's stop request to them (false when there were none); the bar after cell `index`.
    std::vector<qm::TWorkerThread*> SheetRuns() const;
    bool StopSheetRuns();
    void ShowRunProgress(int32_t index, int32_t fileCount);
    void InstallRunStopKey();
    // Starts a worker made by a start site: its completion handler first, then the thread.
    void StartWorker(qm::TWorkerThread* worker);
    // The flash run that shows images; an older flash worker that ends leaves the window alone.
    QPointer<QObject> ACurrentFlashRun;
    // Observers of the runs, called on the UI thread after a draw step drew cell i and after
    // a show step showed position i (tests and benchmarks follow the runs through them).
    std::function<void(int i)> OnCellDrawn;
    std::function<void(int i)> OnFlashShown;

    // ---- saving, printing, enhancement ----
    void Save2Click();
    void SaveAs2Click();
    // The strip's pictures as a sheet file, through the sheet tool's engine.
    void SaveSheetAs1Click();
    void SavePictureDialog1TypeChange();
    void Print2Click();
    void PrintThumbnails2Click();
    void PrintSetup1Click();
    void PrintWizard1Click();
    void AutoEnhance2Click();
    void Undo2Click();

    // ---- infrastructure ----
    qm::Dialogs& Dialogs() { return dialogs_; }
    // Runs a handler; a failure that leaves it goes to the standard error box.
    void Guarded(const std::function<void()>& handler);
    // True once the window has begun to close: pending worker steps do nothing.
    bool Closing() const { return closing_; }
    // What the runs ask of the window, and what the grid and tile runs are handed: the decode
    // pool, the decode cache and the cell maker.
    qm::RunHost& RunHost();
    qm::RunServices& Services() { return *services_; }
    // The filter of the picture dialogs, built at start-up.
    QString PictureFilter;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Drops (app/Drops.cpp): a folder as if chosen with Folder, a picture as if opened.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The edits would take a dropped file's path as text: drops go to the window instead.
    void KeepDropsForTheWindow();

private:
    void BuildWindow();
    void BuildMenus();
    void BuildTopPanel();
    void BuildBottomPanel();
    void BuildStatusBar();
    void ConnectHandlers();
    void ShutDownWorkers();
    // Save As with the dialog set up as given; the rest of Save As as the command does it.
    void SaveAsWith(const qm::SaveDialogOptions& options);

    qm::Dialogs& dialogs_;
    std::array<QLabel*, kPanelCount> panels_{};
    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<qm::ImageProc> proc_;
    WindowRunHost* runHost_ = nullptr;            // a child: destroyed with the window
    std::shared_ptr<qm::RunServices> services_;   // shared with the runs, which may outlive the window
    bool closing_ = false;
    bool destroyed_ = false;
    bool createFailed_ = false;
    QShortcut* leaveFullScreen_ = nullptr;   // Escape, in full screen only
    QTimer* inhibitWatch_ = nullptr;
    bool maximizedBeforeFullScreen_ = false;
    // What ShowSelectedImage last rendered, for the viewer's generation it left.
    struct ShownThumbnail {
        QString file;
        QSize client;
        int padding = 0;
        quint64 generation = 0;
    } shownThumbnail_;
    ThumbnailViewMaker* screenViews_ = nullptr;   // a child, made on the first scaled screen
};

// The progress bar's position after cell `index` (from 0) of a run over `fileCount` files.
int RunProgressPercent(int32_t index, int32_t fileCount);
