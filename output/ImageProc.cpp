#include "output/ImageProc.h"

#include "output/AutoEnhance.h"
#include "output/UndoFiles.h"
#include "platform/Error.h"
#include "platform/PictureOrigin.h"

#include <QFile>
#include <deque>

namespace qm {

struct ImageProc::History {
    struct Entry {
        QString caption;
        QString file;
        uint64_t size = 0;                             // what the copy took when written
        std::shared_ptr<const PictureOrigin> origin;   // the copy is still that file's picture
    };
    std::shared_ptr<qm::UndoFolder> folder;
    std::deque<Entry> entries;

    ~History() { Clear(); }
    void DropOldest()
    {
        QFile::remove(entries.front().file);
        entries.pop_front();
    }
    void DropNewest()
    {
        QFile::remove(entries.back().file);
        entries.pop_back();
    }
    void Clear()
    {
        while (!entries.empty()) DropNewest();
    }
    qm::UndoFolder& Folder()
    {
        if (!folder) {
            folder = qm::UndoFolder::ForProcess();   // raises when the temporary location is unusable
        }
        return *folder;
    }
};

ImageProc::ImageProc(Bitmap* target) : target_(target), history_(std::make_unique<History>())
{
    // Taking the folder now also sweeps what a crashed run left; a failure here is reported
    // by the first SaveUndo instead of breaking the window.
    try {
        history_->Folder();
    } catch (const Error&) { }
}

ImageProc::~ImageProc() = default;

int ImageProc::UndoCount() const { return int(history_->entries.size()); }

QString ImageProc::UndoCaption(int index) const
{
    if (index < 0 || index >= UndoCount()) return QString();
    return history_->entries[size_t(index)].caption;
}

void ImageProc::SaveUndo(const QString& caption)
{
    if (!target_ || target_->Width() < 2 || target_->Height() < 2) return;
    const QString file = history_->Folder().NewFileName();
    // Written before anything is dropped, so a copy that does not fit changes nothing.
    WriteUndoFile(file, *target_);
    while (!history_->entries.empty() && UndoCount() >= UndoLimit) history_->DropOldest();
    history_->entries.push_back({caption, file, UndoFileSize(*target_), target_->Origin()});
}

void ImageProc::Undo()
{
    if (history_->entries.empty() || !target_) return;
    *target_ = ReadUndoFile(history_->entries.back().file);
    target_->SetOrigin(history_->entries.back().origin);
    if (OnImageChange) OnImageChange();
}

void ImageProc::ClearUndo()
{
    if (!history_->entries.empty()) history_->DropNewest();
}

void ImageProc::ClearAllUndo() { history_->Clear(); }

int ImageProc::DropLostUndo()
{
    const auto before = history_->entries.size();
    std::erase_if(history_->entries, [](const History::Entry& e) {
        if (UndoCopyLooksWhole(e.file, e.size)) return false;
        QFile::remove(e.file);   // a damaged copy goes with its entry
        return true;
    });
    return int(before - history_->entries.size());
}

void ImageProc::SetUndoLocation(const QString& baseFolder)
{
    auto folder = std::make_shared<qm::UndoFolder>(baseFolder);
    history_->Clear();
    history_->folder = std::move(folder);
}

QString ImageProc::UndoFolder() const { return history_->folder ? history_->folder->Path() : QString(); }

void ImageProc::AutoImageEnhance3(double Gamma, double Saturation)
{
    if (!target_) return;
    AutoEnhance(*target_, Gamma, Saturation, OnProgress);
    if (OnFinishWork) OnFinishWork();
}

}   // namespace qm
