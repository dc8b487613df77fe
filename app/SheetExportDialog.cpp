// The small dialog of "Save Sheet As...": captions, a title, pages and the format, or a saved
// layout. Thin: it only shows the choices and hands them back.
#include "app/SheetExportDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace qm {

namespace {

// `word` is what is stored and handed back as the choice, `label` is only shown. Changing a word
// makes choices remembered under the old one unknown.
struct Choice {
    const char* word;
    const char* label;
};
// The order here is the order of the check boxes and of the captions handed back.
constexpr Choice kCaptions[] = {{"name", "Name"},        {"size", "File size"}, {"dimensions", "Dimensions"},
                                {"date", "Date taken"},  {"camera", "Camera"},  {"lens", "Lens"},
                                {"exposure", "Exposure"}};
constexpr Choice kPages[] = {{"", "One sheet"}, {"A4", "A4 pages"}, {"A3", "A3 pages"}, {"Letter", "Letter pages"}};
constexpr Choice kFormats[] = {
    {"png", "PNG"}, {"jpg", "JPEG"}, {"tif", "TIFF"}, {"webp", "WebP"}, {"pdf", "PDF (pages, text captions)"}};

// The array's length is deduced, so a table can grow without a count to update. findData gives -1
// for an unknown word, which max turns into 0, the first entry.
template <size_t N> void Fill(QComboBox* box, const Choice (&choices)[N], const QString& current)
{
    for (const Choice& c : choices) box->addItem(QString::fromUtf8(c.label), QString::fromLatin1(c.word));
    box->setCurrentIndex(std::max(0, box->findData(current)));
}

}   // namespace

// `choices` supplies the starting values and takes the results, but is written only after OK; on
// Cancel the caller's copy is unchanged.
bool RunSheetExportDialog(QWidget* owner, SheetExportChoices& choices, const QStringList& presets)
{
    QDialog dialog(owner);
    dialog.setObjectName(QStringLiteral("SheetExportDialog"));
    dialog.setWindowTitle(QStringLiteral("Save Sheet As"));
    auto* form = new QFormLayout;

    auto* layout = new QComboBox;
    layout->setObjectName(QStringLiteral("SheetPreset"));
    layout->addItem(QStringLiteral("The window's columns, tile and padding"), QString());
    for (const QString& p : presets) layout->addItem(p, p);
    // A remembered preset that is no longer in the list falls back to the window's own layout.
    layout->setCurrentIndex(std::max(0, layout->findData(choices.preset)));
    form->addRow(QStringLiteral("Layout:"), layout);

    auto* captionGrid = new QGridLayout;
    std::vector<QCheckBox*> captionBoxes;
    int k = 0;
    for (const Choice& c : kCaptions) {
        auto* box = new QCheckBox(QString::fromUtf8(c.label));
        box->setObjectName(QStringLiteral("SheetCaption_") + QLatin1String(c.word));
        box->setChecked(choices.captions.contains(QLatin1String(c.word)));
        // Four boxes to a row: the seventh, k = 6, lands in row 1, column 2.
        captionGrid->addWidget(box, k / 4, k % 4);
        captionBoxes.push_back(box);
        ++k;
    }
    form->addRow(QStringLiteral("Captions:"), captionGrid);

    auto* title = new QLineEdit(choices.title);
    title->setObjectName(QStringLiteral("SheetTitle"));
    form->addRow(QStringLiteral("Title:"), title);
    auto* page = new QComboBox;
    page->setObjectName(QStringLiteral("SheetPage"));
    Fill(page, kPages, choices.page);
    form->addRow(QStringLiteral("Pages:"), page);
    auto* format = new QComboBox;
    format->setObjectName(QStringLiteral("SheetFormat"));
    Fill(format, kFormats, choices.format);
    form->addRow(QStringLiteral("Format:"), format);
    // A PDF is made of pages.
    const auto pdfNeedsPages = [page, format] {
        // Index 0 is "One sheet" and index 1 is A4, so the order of kPages matters here. Another
        // page size already chosen is left alone.
        if (format->currentData().toString() == QLatin1String("pdf") && page->currentIndex() == 0)
            page->setCurrentIndex(1);
    };
    // Connected after Fill has set the format, so a remembered PDF does not trigger it; only a
    // later change does.
    QObject::connect(format, &QComboBox::currentIndexChanged, &dialog, pdfNeedsPages);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Built on the dialog, this layout makes it the parent of the widgets in the nested layouts,
    // so they are destroyed with it on return.
    auto* all = new QVBoxLayout(&dialog);
    all->addLayout(form);
    all->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted) return false;

    choices.preset = layout->currentData().toString();
    choices.captions.clear();
    // captionBoxes was filled in the order of kCaptions, so one index serves both.
    for (size_t c = 0; c < captionBoxes.size(); ++c)
        if (captionBoxes[c]->isChecked()) choices.captions << QString::fromLatin1(kCaptions[c].word);
    choices.title = title->text();
    choices.page = page->currentData().toString();
    choices.format = format->currentData().toString();
    return true;
}

}   // namespace qm
