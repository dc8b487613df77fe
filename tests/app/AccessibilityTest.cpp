// The window as a screen reader sees it: the accessible tree, walked from the window down.
#include "tests/support/WindowFixture.h"

#include <QAccessible>
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace qmtest;

namespace {

struct Node {
    QAccessible::Role role;
    QString name;
    QString description;
    QObject* object;
};

void Walk(QAccessibleInterface* iface, std::vector<Node>& out, int depth = 0)
{
    if (!iface || !iface->isValid() || depth > 40) return;
    out.push_back(
        {iface->role(), iface->text(QAccessible::Name), iface->text(QAccessible::Description), iface->object()});
    for (int i = 0; i < iface->childCount(); ++i) Walk(iface->child(i), out, depth + 1);
}

std::vector<Node> Tree(QObject* root)
{
    std::vector<Node> nodes;
    Walk(QAccessible::queryAccessibleInterface(root), nodes);
    return nodes;
}

const Node* FindByName(const std::vector<Node>& nodes, QAccessible::Role role, const QString& name,
                       const QString& objectName = QString())
{
    for (const Node& n : nodes)
        if (n.role == role && n.name == name &&
            (objectName.isEmpty() || (n.object && n.object->objectName() == objectName)))
            return &n;
    return nullptr;
}

QStringList ItemNames(QObject* menu)
{
    QStringList names;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(menu);
    for (int i = 0; iface && i < iface->childCount(); ++i) {
        QAccessibleInterface* item = iface->child(i);
        names << (item->role() == QAccessible::Separator ? QStringLiteral("-") : item->text(QAccessible::Name));
    }
    return names;
}

}   // namespace

TEST(Accessibility, ButtonsAndCheckBoxesByCaptionAndHint)
{
    FormFixture f;
    f.create();
    f.form->show();
    const std::vector<Node> nodes = Tree(f.form.get());
    struct Case {
        const char* object;
        QAccessible::Role role;
        const char* name;
        const char* description;
    };
    const Case cases[] = {
        {"Folder2", QAccessible::ButtonMenu, "Folder", "Select a folder (Ctrl+Shift+O)"},
        {"Fill2", QAccessible::Button, "Fill", "Fill with files from selected folder (F5)"},
        {"Open2", QAccessible::Button, "Open", "Open an image"},
        {"Save2", QAccessible::Button, "Save", "Save the image to a file"},
        {"SaveAs2", QAccessible::Button, "SaveAs", "Save the image to a file with a new filename"},
        {"PrintThumbnails2", QAccessible::Button, "Print", "Print preview thumbnails"},
        {"VerticalGrid2", QAccessible::Button, "Grid", "Draw large images to a vertical grid (Ctrl+G)"},
        {"Tile2", QAccessible::Button, "Tile", "Tile the images (Ctrl+T)"},
        {"Flash1", QAccessible::CheckBox, "Flash",
         "Flash the images one after another (Ctrl+F)"},   // a toggle: Qt reports it as checkable
        {"Print2", QAccessible::Button, "Print", "Print preview individual images or tiled images"},
        {"PrintWizard2", QAccessible::Button, "Wizard", "Photo printing wizard"},
        {"Enhance1", QAccessible::ButtonMenu, "Enhance", "Enhance image (Ctrl+E)"},
        {"Undo2", QAccessible::Button, "Undo", "Undo the last change"},
        {"Cancel1", QAccessible::Button, "Cancel", ""},
        {"Exit3", QAccessible::Button, "Exit", ""},
        {"Fit1", QAccessible::CheckBox, "Fit", "Fit image to screen"},
        {"Thumbnail1", QAccessible::CheckBox, "Thumbnail", "View thumbnail or image"},
        {"Loop1", QAccessible::CheckBox, "Loop", "Flash images continuously when flashing"},
        {"SetThumbnailIndex1", QAccessible::CheckBox, "Set Index",
         "Set the index of the thumbnail when flashing images"},
        {"Delay1", QAccessible::EditableText, "Delay", "Flash delay"},
        {"Columns1", QAccessible::EditableText, "Columns", "Tile columns"},
        {"Width1", QAccessible::EditableText, "Width", "Tile width"},
        {"Height1", QAccessible::EditableText, "Height", "Tile height"},
        {"Padding1", QAccessible::EditableText, "Padding", "Tile padding"},
        {"LabelThread1", QAccessible::StaticText, "Thread Is Not Running...", ""},
        {"ProgressBar1", QAccessible::ProgressBar, "Progress", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        const Node* n = FindByName(nodes, c.role, QString::fromUtf8(c.name), QString::fromLatin1(c.object));
        ASSERT_NE(n, nullptr) << "not on the accessible tree with that role and name";
        EXPECT_EQ(n->description, QString::fromUtf8(c.description));
    }
    // The two custom-painted areas are there by name too.
    for (const char* name : {"Thumbnails", "Picture"}) {
        bool found = false;
        for (const Node& n : nodes) found = found || n.name == QString::fromLatin1(name);
        EXPECT_TRUE(found) << name;
    }
}

TEST(Accessibility, MenusListTheirItemsByCaptionInOrder)
{
    FormFixture f;
    f.create();
    EXPECT_EQ(ItemNames(f.form->menuBar()), (QStringList{"File", "Edit", "Create"}));
    EXPECT_EQ(ItemNames(f.form->File1),
              (QStringList{"Folder", "Fill", "Open...", "Save", "Save As...", "Save Sheet As...", "-",
                           "Print Thumbnails", "Print...", "Print Setup...", "Print Wizard", "-", "Exit"}));
    EXPECT_EQ(ItemNames(f.form->N4), (QStringList{"Undo", "-", "Enhance"}));
    EXPECT_EQ(ItemNames(f.form->N3), (QStringList{"AutoEnhance"}));
    EXPECT_EQ(ItemNames(f.form->C1), (QStringList{"Vertical Grid", "Tile"}));
    EXPECT_EQ(ItemNames(f.form->PopupMenuImageEnView1),
              (QStringList{"Undo", "-", "Print Thumbnails", "Print", "PrintWizard", "-", "VerticalGrid", "Tile", "-",
                           "AutoEnhance"}));
    EXPECT_EQ(ItemNames(f.form->PopupMenuImageEnMView1),
              (QStringList{"Undo", "-", "Fill", "Remove", "Save", "SaveAs", "Save Sheet As...", "AutoEnhance"}));
    EXPECT_EQ(ItemNames(f.form->PopupMenuEnhance1), (QStringList{"AutoEnhance"}));
}

TEST(Accessibility, StatusPanelsAreEightTextsInPanelOrder)
{
    FormFixture f;
    f.create();
    f.form->show();
    for (int i = 1; i < TForm1::kPanelCount; ++i) f.form->SetStatusText(i, QStringLiteral("panel %1").arg(i));

    QObject* bar = Control(f.form.get(), QStringLiteral("StatusBar1"));
    ASSERT_NE(bar, nullptr);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(bar);
    ASSERT_NE(iface, nullptr);
    QStringList texts;
    for (int i = 0; i < iface->childCount(); ++i)
        if (iface->child(i)->role() == QAccessible::StaticText) texts << iface->child(i)->text(QAccessible::Name);
    QStringList expected{f.home.desktop()};
    for (int i = 1; i < TForm1::kPanelCount; ++i) expected << QStringLiteral("panel %1").arg(i);
    EXPECT_EQ(texts, expected);
}

TEST(Accessibility, ExitCanBePressedFromOutside)
{
    FormFixture f;
    f.create();
    f.form->show();
    const std::vector<Node> nodes = Tree(f.form.get());
    const Node* exit = FindByName(nodes, QAccessible::Button, QStringLiteral("Exit"));
    ASSERT_NE(exit, nullptr);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(exit->object);
    ASSERT_NE(iface->actionInterface(), nullptr);
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(WaitUntil([&] { return !f.form->isVisible(); }));
    EXPECT_TRUE(QFile::exists(f.home.iniPath()));   // closing wrote the settings
}

TEST(Accessibility, FlashToggleActionsRunWhatAClickRuns)
{
    // A screen reader toggling Flash must start and stop flashing, not only move the button.
    FormFixture f;
    const QString pics = f.home.makeFolder(QStringLiteral("pics"));
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        WriteJpeg(pics + QLatin1Char('/') + QLatin1String(name), 64, 48);
    f.create();
    f.form->show();
    f.form->AFolder = pics + QLatin1Char('/');
    f.form->Fill2Click();
    f.form->Delay1->setText(QStringLiteral("5000"));   // the first run stays on its first picture
    ASSERT_TRUE(f.form->Flash1->isEnabled());
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(f.form->Flash1);
    ASSERT_NE(iface, nullptr);
    ASSERT_NE(iface->actionInterface(), nullptr);
    EXPECT_EQ(iface->role(), QAccessible::CheckBox);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Flash"));
    const QStringList actions = iface->actionInterface()->actionNames();
    ASSERT_TRUE(actions.contains(QAccessibleActionInterface::toggleAction()));

    for (const QString& action :
         {QAccessibleActionInterface::toggleAction(), QAccessibleActionInterface::pressAction()}) {
        SCOPED_TRACE(action.toStdString());
        iface->actionInterface()->doAction(action);
        EXPECT_TRUE(f.form->Flash1->isChecked());
        EXPECT_TRUE(iface->state().checked);
        EXPECT_NE(f.form->AFlashThread, nullptr);   // Flash1Click started a run
        EXPECT_EQ(f.form->LabelThread1->text(), QStringLiteral("Thread Is Running..."));
        EXPECT_TRUE(f.form->Cancel1->isEnabled());

        iface->actionInterface()->doAction(action);
        EXPECT_FALSE(f.form->Flash1->isChecked());
        EXPECT_FALSE(f.form->ARestartThread);   // released: no new run follows
        EXPECT_FALSE(f.form->Cancel1->isEnabled());
        ASSERT_TRUE(WaitUntil([&] { return f.form->AFlashThread == nullptr; }));
        f.form->ARestartThread = true;
    }
}
