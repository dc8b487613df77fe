// The real Qt dialogs, driven while they are open: their settings, what they return, and the
// save dialog keeping a typed name when the file type changes.
#include "app/Dialogs.h"
#include "tests/support/WindowFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace qmtest;

namespace {

// Runs `step` on the first modal window that opens; `step` must close it.
void WhenModal(const std::function<void(QWidget*)>& step)
{
    // WhenModal returns before any dialog exists, so the timer lives on the heap and polls every
    // 10 ms. It ticks inside the event loop that the blocking dialog call runs. Call WhenModal
    // before the call that opens the dialog, once per dialog, because one timer serves a single
    // window.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, step] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // Stopped before the step runs, so that events handled inside the step cannot start it
            // a second time on the same dialog. Deletion is deferred because this code is still
            // running from the timer's own signal.
            timer->stop();
            timer->deleteLater();
            step(modal);
            // A failed check must not leave the dialog open and the test hanging.
            if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog->isVisible())
                dialog->done(QDialog::Rejected);
        }
    });
    timer->start();
}

// The order matters: the save test presses Down once to move from the first entry to the PNG one.
const QString kFilter = QStringLiteral("All (*.jpg *.png);;Portable Network Graphics (*.png);;JPEG Image (*.jpg)");

}   // namespace

TEST(QtDialogs, SaveDialogProposesTheNameAndKeepsItWhenTheTypeChanges)
{
    TempHome home;
    const QString folder = home.makeFolder(QStringLiteral("out"));
    struct Case {
        const char* typed;
        const char* result;
    };
    const Case cases[] = {
        {nullptr, "Untitled.jpg"},    // the proposal as it stands
        {"sheet", "sheet.jpg"},       // the default extension is added
        {"sheet.png", "sheet.png"},   // the typed extension decides
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        QString shownName, afterTypeChange, title;
        bool overwritePrompt = false;
        WhenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            // A failed ASSERT leaves only this lambda. WhenModal then rejects the dialog, and the
            // test body carries on with its own checks.
            ASSERT_NE(dialog, nullptr);
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            ASSERT_TRUE(name && types);
            // The expected results are built from this folder. The name is read after the move, so
            // the proposal must also survive a change of directory.
            dialog->setDirectory(folder);
            shownName = name->text();
            // Both halves are needed: the overwrite question belongs to save mode, and it is asked
            // only while DontConfirmOverwrite is off.
            overwritePrompt = !dialog->testOption(QFileDialog::DontConfirmOverwrite) &&
                dialog->acceptMode() == QFileDialog::AcceptSave;
            title = dialog->windowTitle();
            // Another type, chosen as a user does; the typed name must not follow it.
            types->setFocus();
            // Down selects the PNG entry. If the suffix followed the type, Untitled.jpg would turn
            // into Untitled.png here.
            QTest::keyClick(types, Qt::Key_Down);
            afterTypeChange = name->text();
            if (c.typed) name->setText(QString::fromLatin1(c.typed));
            // QFileDialog declares accept() protected, so the call goes through the public QDialog
            // one. It is virtual, so the file dialog's own handling of the name still runs.
            static_cast<QDialog*>(dialog)->accept();   // as the OK button does
        });
        qm::SaveDialogOptions options{kFilter, QStringLiteral("Untitled.jpg"), QStringLiteral("jpg"), {}};
        // Blocks until the step has closed the dialog, so the locals captured by reference are
        // filled in when the checks below read them.
        const std::optional<QString> chosen = qm::QtDialogs().SavePicture(nullptr, options);
        EXPECT_EQ(shownName, QStringLiteral("Untitled.jpg"));
        EXPECT_EQ(afterTypeChange, QStringLiteral("Untitled.jpg"));
        EXPECT_TRUE(overwritePrompt);
        ASSERT_TRUE(chosen.has_value());
        // For "sheet" the answer ends in sheet.jpg although the PNG type is selected by then: the
        // default extension in the options counts, not the chosen filter.
        EXPECT_EQ(*chosen, folder + QLatin1Char('/') + QString::fromLatin1(c.result));
    }
}

TEST(QtDialogs, FolderDialogStartsOnTheFolderAndOffersOnlyFolders)
{
    TempHome home;
    const QString initial = home.makeFolder(QStringLiteral("Pictures/Holiday"));
    QString title;
    QStringList selectedAtStart;
    // Each flag starts at the opposite of what is expected below, so a step that stops early fails
    // the checks.
    bool newFolderVisible = true, typesVisible = true, pathBoxVisible = false, dirsOnly = false;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        selectedAtStart = dialog->selectedFiles();
        dirsOnly = dialog->fileMode() == QFileDialog::Directory && dialog->testOption(QFileDialog::ShowDirsOnly);
        auto* newFolder = dialog->findChild<QWidget*>(QStringLiteral("newFolderButton"));
        newFolderVisible = newFolder && newFolder->isVisible();
        auto* types = dialog->findChild<QWidget*>(QStringLiteral("fileTypeCombo"));
        // A missing type box counts as visible, so the check passes only when the box is found and
        // hidden.
        typesVisible = !types || types->isVisible();
        auto* pathBox = dialog->findChild<QWidget*>(QStringLiteral("fileNameEdit"));
        pathBoxVisible = pathBox && pathBox->isVisible();
        static_cast<QDialog*>(dialog)->accept();
    });
    // The starting folder is given with a trailing slash, while the selection and the answer are
    // expected without it.
    const qm::FolderDialogOptions options{QStringLiteral("Select Folder"), QStringLiteral("Desktop"),
                                          initial + QLatin1Char('/')};
    const std::optional<QString> chosen = qm::QtDialogs().SelectFolder(nullptr, options);
    EXPECT_EQ(title, QStringLiteral("Select Folder"));
    EXPECT_EQ(selectedAtStart, QStringList{initial});
    EXPECT_TRUE(dirsOnly);
    EXPECT_FALSE(newFolderVisible);
    EXPECT_FALSE(typesVisible);
    EXPECT_TRUE(pathBoxVisible);   // a path can be typed or pasted
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, initial);

    // The first timer is used up, so the second dialog needs its own step. Cancelling must give an
    // empty optional, not an empty path.
    WhenModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
    EXPECT_FALSE(qm::QtDialogs().SelectFolder(nullptr, options).has_value());
}

TEST(QtDialogs, APathTypedOrPastedIntoThePathBoxIsTheAnswer)
{
    TempHome home;
    const QString start = home.makeFolder(QStringLiteral("start"));
    const QString elsewhere = home.makeFolder(QStringLiteral("far/away"));
    WriteImage(elsewhere + QStringLiteral("/there.png"), GradientImage(40, 30));
    // Pastes `text` into the path box of the dialog that opens, then confirms.
    auto typeInto = [&](const QString& text) {
        // The text and folder are captured by value because typeInto returns before the dialog
        // opens, when its parameter is already gone.
        WhenModal([text, start](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            // The dialog is put in a different folder from the pasted path, so the expected answer
            // can only come from the box.
            dialog->setDirectory(start);
            auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(box, nullptr);
            ASSERT_TRUE(box->isVisible());
            // Paste replaces the selection. Without this the text would be inserted into whatever
            // the box already holds, such as the proposed Untitled.jpg.
            box->selectAll();
            QGuiApplication::clipboard()->setText(text);
            box->paste();
            static_cast<QDialog*>(dialog)->accept();   // as Enter or the OK button does
        });
    };
    typeInto(elsewhere);
    const qm::FolderDialogOptions folderOptions{QStringLiteral("Select Folder"), QString(), start};
    EXPECT_EQ(qm::QtDialogs().SelectFolder(nullptr, folderOptions), std::optional<QString>(elsewhere));

    typeInto(elsewhere + QStringLiteral("/there.png"));
    EXPECT_EQ(qm::QtDialogs().OpenPicture(nullptr, kFilter),
              std::optional<QString>(elsewhere + QStringLiteral("/there.png")));

    // A name not yet on disk: an existing one would raise the overwrite question, and the stopped
    // timer could not answer it.
    typeInto(elsewhere + QStringLiteral("/sheet.png"));
    EXPECT_EQ(
        qm::QtDialogs().SavePicture(nullptr, {kFilter, QStringLiteral("Untitled.jpg"), QStringLiteral("jpg"), {}}),
        std::optional<QString>(elsewhere + QStringLiteral("/sheet.png")));
}

TEST(QtDialogs, OpenDialogShowsAPreviewOfThePictureUnderTheCursor)
{
    TempHome home;
    const QString folder = home.makeFolder(QStringLiteral("pics"));
    const QString picture = folder + QStringLiteral("/wide.png");
    WriteImage(picture, GradientImage(400, 100));
    QSize previewSize;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        auto* preview = dialog->findChild<QLabel*>(QStringLiteral("PicturePreview"));
        ASSERT_NE(preview, nullptr);
        dialog->setDirectory(folder);
        dialog->selectFile(picture);
        // Emitted by hand in place of the cursor moving in the list. The pixmap is read on the
        // next line, so the preview has to be filled while the signal is being delivered.
        emit dialog->currentChanged(picture);
        previewSize = preview->pixmap().size();
        static_cast<QDialog*>(dialog)->accept();
    });
    const std::optional<QString> chosen = qm::QtDialogs().OpenPicture(nullptr, kFilter);
    // 400 x 100 scaled by 180/400 gives 180 x 45.
    EXPECT_EQ(previewSize, QSize(180, 45));   // the picture's shape, in the pane
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, picture);

    // The next picture dialog opens where this one was left.
    QString startFolder;
    // Each call uses a new QtDialogs object, so the last folder must be remembered outside it, and
    // shared between the open and save dialogs.
    WhenModal([&](QWidget* modal) {
        startFolder = static_cast<QFileDialog*>(modal)->directory().absolutePath();
        static_cast<QDialog*>(modal)->reject();
    });
    EXPECT_FALSE(
        qm::QtDialogs().SavePicture(nullptr, {kFilter, QStringLiteral("Untitled.jpg"), QStringLiteral("jpg"), {}}));
    EXPECT_EQ(startFolder, folder);
}

TEST(QtDialogs, MessageBoxesHaveNoOwnerAndShowWhatTheyAreGiven)
{
    struct Shown {
        QString title, text;
        QMessageBox::Icon icon;
        bool owned;
        int buttons;
    };
    // The result is written through the reference when the box opens, so the Shown object must
    // outlive that call.
    auto answer = [](Shown& shown, QMessageBox::StandardButton press) {
        WhenModal([&shown, press](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            shown = {box->windowTitle(), box->text(), box->icon(), box->parentWidget() != nullptr,
                     int(box->standardButtons())};
            // The button pressed must be one the box offers, since button() returns null for any
            // other.
            box->button(press)->click();
        });
    };
    // With an active window on screen there is something a box could take as its parent, which
    // gives the check on `owned` its meaning.
    QWidget window;
    window.show();
    window.activateWindow();

    Shown shown{};
    answer(shown, QMessageBox::Yes);
    EXPECT_EQ(qm::QtDialogs().MessageBox(QStringLiteral("Remove it?"), QStringLiteral("Question"),
                                         qm::MsgIcon::Question, qm::MsgButtons::YesNo),
              qm::MsgResult::Yes);
    EXPECT_EQ(shown.title, QStringLiteral("Question"));
    EXPECT_EQ(shown.text, QStringLiteral("Remove it?"));
    EXPECT_EQ(shown.icon, QMessageBox::Question);
    EXPECT_FALSE(shown.owned);
    // The whole mask is compared, so an extra button fails as well as a missing one.
    EXPECT_EQ(shown.buttons, int(QMessageBox::Yes | QMessageBox::No));

    answer(shown, QMessageBox::Ok);
    EXPECT_EQ(qm::QtDialogs().MessageBox(QStringLiteral("Gone."), QStringLiteral("Warning"), qm::MsgIcon::Warning,
                                         qm::MsgButtons::Ok),
              qm::MsgResult::Ok);
    EXPECT_EQ(shown.icon, QMessageBox::Warning);
    EXPECT_EQ(shown.buttons, int(QMessageBox::Ok));

    answer(shown, QMessageBox::Ok);
    qm::QtDialogs().ShowError(QStringLiteral("Could not find AppData folder location."));
    // The caller passes only the text; the title comes from ShowError itself.
    EXPECT_EQ(shown.title, QStringLiteral("Quiltmere"));
    EXPECT_EQ(shown.text, QStringLiteral("Could not find AppData folder location."));
    EXPECT_EQ(shown.icon, QMessageBox::Critical);
}
