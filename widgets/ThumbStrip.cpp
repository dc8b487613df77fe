/*
 * Shows a column of picture entries and keeps thumbnails ready for those in view and a page to
 * either side. Filling, scrolling or resizing leads to Schedule, which withdraws the jobs not yet
 * begun and submits a new list, entries in view first. Results come back through OnThumbLoaded,
 * which stores them, asks for a repaint and trims the cache. Jobs and cache order refer to an
 * entry by its id, since its index shifts when another is removed. Entries must be consistent
 * before Relayout runs, because moving the scroll bar can lead straight back to Schedule.
 */
#include "widgets/ThumbStrip.h"

#include "imaging/decode/Decode.h"
#include "platform/Cores.h"
#include "platform/FolderScan.h"
#include "platform/PictureFormats.h"
#include "platform/PictureSniff.h"
#include "platform/StripLayout.h"
#include "widgets/ThumbLoader.h"
#include "widgets/ThumbMarks.h"
#include "widgets/ThumbStripAccessible.h"

#include <QAccessible>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <list>
#include <map>
#include <thread>
#include <unordered_map>

namespace qm {

namespace {

const QColor kWindow(255, 255, 255);    // clWindow: thumbnail and strip background
const QColor kBtnFace(240, 240, 240);   // clBtnFace: the selected entry
// 96 MiB: at 32 bits a pixel a 150 by 100 thumbnail takes 60,000 bytes, so about 1,600 of them
// fit.
constexpr qint64 kDefaultCacheBudget = qint64(96) << 20;

// Broken and TooLarge count as settled too, so a file that gives no thumbnail does not hold back
// AllDisplayed.
bool IsFinal(ThumbState s) { return s == ThumbState::Loaded || s == ThumbState::Broken || s == ThumbState::TooLarge; }

int DefaultLoaderThreads()
{
    // Small: the strip shares the machine with the window's own workers.
    return std::clamp(UsableCores() / 2, 2, 6);
}

}   // namespace

struct ThumbStrip::Impl {
    struct Item {
        StripEntry entry;
        QString name;   // file name shown below the thumbnail
        // Key of the entry in indexOf, lru, borrowed and the loader's jobs. Ids come from nextId
        // and are not used twice.
        quint64 id = 0;
        // NotLoaded or Loading does not mean that thumb is null: after Rekey the old image stays
        // until its successor comes.
        ThumbState state = ThumbState::NotLoaded;
        QImage thumb;
        // True exactly while the bytes of thumb are counted in cacheBytes and the id is in the lru
        // list; the iterator below is valid only then.
        bool cached = false;
        std::list<quint64>::iterator lru;
        std::shared_ptr<Bitmap> picture;   // set by SetImage; otherwise the file is the picture
    };

    std::vector<Item> items;
    // Id to position in items. It must follow every insertion, removal and change of id.
    std::unordered_map<quint64, int> indexOf;
    quint64 nextId = 1;
    std::unique_ptr<ThumbLoader> loader;
    std::list<quint64> lru;   // front: most recently drawn
    qint64 cacheBytes = 0;
    qint64 cacheBudget = kDefaultCacheBudget;
    // Full-size pictures decoded from files by GetTIEBitmap. The strip owns them, so a pointer
    // handed out dies when its slot is erased.
    std::map<quint64, std::unique_ptr<Bitmap>> borrowed;
    // A report of AllDisplayed is owed. CheckAllDisplayed pays it once the entries in view are
    // settled; Clear cancels it.
    bool allDisplayedDue = false;
    // Something in view has changed since the last paint. It holds AllDisplayed back on a shown
    // strip.
    bool needsPaint = true;
    qreal ratio = 1;   // the device pixel ratio the thumbnails are made for
    bool checkQueued = false;

    Item* At(int i) { return i >= 0 && i < int(items.size()) ? &items[size_t(i)] : nullptr; }
    const Item* At(int i) const { return i >= 0 && i < int(items.size()) ? &items[size_t(i)] : nullptr; }

    // After an erase, the entries from that position on have moved down by one: removing entry 3
    // of 10 renumbers the new 3 to 8.
    void ReindexFrom(int first)
    {
        for (int i = std::max(0, first); i < int(items.size()); ++i) indexOf[items[size_t(i)].id] = i;
    }

    // Call this before thumb is replaced or cleared, because the bytes to subtract are read from
    // it. The image itself is left for the caller to drop.
    void Uncache(Item& it)
    {
        if (!it.cached) return;
        cacheBytes -= it.thumb.sizeInBytes();
        lru.erase(it.lru);
        it.cached = false;
    }

    void Cache(Item& it, QImage thumb)
    {
        // Takes the old image's bytes out while thumb still holds it. A null image then ends up
        // stored but not counted.
        Uncache(it);
        it.thumb = std::move(thumb);
        if (it.thumb.isNull()) return;
        cacheBytes += it.thumb.sizeInBytes();
        lru.push_front(it.id);
        it.lru = lru.begin();
        it.cached = true;
    }

    void Touch(Item& it)
    {
        // splice moves the node itself, so it.lru stays valid.
        if (it.cached) lru.splice(lru.begin(), lru, it.lru);
    }

    // Gives the item a new key so results of jobs started for its old picture are ignored.
    void Rekey(Item& it)
    {
        indexOf.erase(it.id);
        // Pointer arithmetic gives the index, so the argument must be an element of items and not
        // a copy.
        const int index = int(&it - items.data());
        it.id = nextId++;
        indexOf[it.id] = index;
        // The list holds ids, so the old one has to be swapped as well; otherwise TrimCache would
        // look up an id that indexOf no longer knows.
        if (it.cached) {
            lru.erase(it.lru);
            lru.push_front(it.id);
            it.lru = lru.begin();
        }
    }
};

ThumbStrip::ThumbStrip(QWidget* parent) : QAbstractScrollArea(parent), d_(std::make_unique<Impl>())
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    // Qt then does not clear the viewport before a paint, so paintEvent must fill the whole
    // exposed area itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    InstallThumbStripAccessibility();
    d_->loader = std::make_unique<ThumbLoader>(DefaultLoaderThreads());
    d_->loader->OnLoaded = [this](ThumbResult& r) { OnThumbLoaded(r); };
    d_->ratio = devicePixelRatioF();
    Relayout();
}

ThumbStrip::~ThumbStrip()
{
    // Stop the pool before the entries go: no result may arrive at a half-destroyed strip.
    d_->loader.reset();
}

namespace {
// Built afresh at each call, so a changed public size or font counts from the next one. The text
// line is the font height plus 4: a font 16 high gives 20.
StripMetrics MetricsOf(const ThumbStrip& s)
{
    StripMetrics m;
    m.thumbWidth = s.ThumbWidth;
    m.thumbHeight = s.ThumbHeight;
    m.horizBorder = s.HorizBorder;
    m.vertBorder = s.VertBorder;
    m.textHeight = s.fontMetrics().height() + 4;
    return m;
}
}   // namespace

int ThumbStrip::ImageCount() const { return int(d_->items.size()); }

QRect ThumbStrip::EntryRect(int index) const
{
    if (index < 0 || index >= ImageCount()) return QRect();
    return StripCellRect(MetricsOf(*this), index, viewport()->width(), verticalScrollBar()->value());
}

QString ThumbStrip::ImageFileName(int index) const
{
    const auto* it = d_->At(index);
    return it ? it->entry.path : QString();
}

// The pointer leads into items; filling, clearing or deleting entries makes it invalid.
const StripEntry* ThumbStrip::Entry(int index) const
{
    const auto* it = d_->At(index);
    return it ? &it->entry : nullptr;
}

ThumbState ThumbStrip::State(int index) const
{
    const auto* it = d_->At(index);
    return it ? it->state : ThumbState::NotLoaded;
}

// After UpdateImage or a change of ratio this can still be the old image while State already says
// Loading.
QImage ThumbStrip::Thumbnail(int index) const
{
    const auto* it = d_->At(index);
    return it ? it->thumb : QImage();
}

void ThumbStrip::SetLoaderThreads(int threads) { d_->loader->SetThreadCount(threads); }
int ThumbStrip::LoaderThreads() const { return d_->loader->ThreadCount(); }
void ThumbStrip::SetCacheBudget(qint64 bytes)
{
    // A negative budget counts as 0. Even then TrimCache keeps the entries in view and a page
    // around them.
    d_->cacheBudget = std::max<qint64>(0, bytes);
    TrimCache();
}
qint64 ThumbStrip::CacheBytes() const { return d_->cacheBytes; }

int ThumbStrip::FirstVisible() const
{
    return StripVisibleRange(MetricsOf(*this), ImageCount(), maximumViewportSize().height(),
                             verticalScrollBar()->value())
        .first;
}

int ThumbStrip::LastVisible() const
{
    return StripVisibleRange(MetricsOf(*this), ImageCount(), maximumViewportSize().height(),
                             verticalScrollBar()->value())
        .last;
}

void ThumbStrip::Relayout()
{
    const StripMetrics m = MetricsOf(*this);
    const int height = maximumViewportSize().height();
    QScrollBar* v = verticalScrollBar();
    // Content 3000 high in a view of 600 scrolls from 0 to 2400; shorter content gives 0 to 0.
    // setRange also clamps the present value, which can call scrollContentsBy and so Schedule.
    v->setRange(0, std::max(0, StripContentHeight(m, ImageCount()) - height));
    v->setPageStep(std::max(1, height));
    v->setSingleStep(std::max(1, m.RowPitch() / 3));
}

// nextId runs on through a clear, so no later entry can take the id that an unfinished job still
// carries.
void ThumbStrip::Clear()
{
    d_->loader->TakePending();   // jobs in flight finish, and their results find no entry
    d_->items.clear();
    d_->indexOf.clear();
    d_->lru.clear();
    d_->cacheBytes = 0;
    d_->borrowed.clear();
    d_->allDisplayedDue = false;
    selected_ = -1;
    // This can reach Schedule through scrollContentsBy, so the entries have to be gone by now; it
    // then finds nothing to queue.
    verticalScrollBar()->setValue(0);
    Relayout();
    setAccessibleDescription(QString());
    NotifyStripEntriesChanged(this);
    viewport()->update();
}

void ThumbStrip::FillFromDirectory(const QString& folder)
{
    Clear();
    std::vector<StripEntry> entries = ListPictureFolder(folder);
    d_->items.resize(entries.size());
    d_->indexOf.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        auto& it = d_->items[i];
        it.entry = std::move(entries[i]);
        // Without a slash lastIndexOf gives -1, so the name starts at 0 and is the whole path.
        it.name = it.entry.path.mid(it.entry.path.lastIndexOf(QLatin1Char('/')) + 1);
        it.id = d_->nextId++;
        d_->indexOf.emplace(it.id, int(i));
    }
    Relayout();
    NotifyStripEntriesChanged(this);
    // Set here and not left to Schedule, which sets it only when a thumbnail in view is missing:
    // an empty folder has to report as well.
    d_->allDisplayedDue = true;
    d_->needsPaint = true;
    Schedule(true);
    viewport()->update();
    // A hidden strip or an empty folder may get no paint or result that would ask for this check.
    CheckAllDisplayed();
}

void ThumbStrip::Schedule(bool viewChanged)
{
    Impl& d = *d_;
    // Jobs not yet begun go back to NotLoaded, so the new list can order them for the present
    // view. Those already running stay Loading and are not queued twice. An id may be unknown
    // because its entry was removed.
    for (quint64 id : d.loader->TakePending()) {
        auto f = d.indexOf.find(id);
        if (f != d.indexOf.end() && d.items[size_t(f->second)].state == ThumbState::Loading)
            d.items[size_t(f->second)].state = ThumbState::NotLoaded;
    }
    const StripMetrics m = MetricsOf(*this);
    const int count = ImageCount();
    const IndexRange vis = StripVisibleRange(m, count, maximumViewportSize().height(), verticalScrollBar()->value());
    std::vector<ThumbJob> jobs;
    const qreal dpr = d.ratio;
    auto want = [&](int i) {
        Impl::Item& it = d.items[size_t(i)];
        if (it.state != ThumbState::NotLoaded) return;
        ThumbJob job;
        job.id = it.id;
        job.path = it.entry.path;
        // Sharing the pointer keeps the picture alive for the job, and is what GetTIEBitmap sees
        // in use_count.
        job.source = it.picture;
        // In device pixels, so a scaled screen shows the thumbnail at its own resolution, and
        // the shared cache's size class is the one that covers it there.
        job.box = QSize(int(std::ceil(ThumbWidth * dpr)), int(std::ceil(ThumbHeight * dpr)));
        // A picture set from memory is not the one in the file, so it gets no shared folder.
        if (!job.source) job.sharedFolder = SharedFolderFor(job.box);
        jobs.push_back(std::move(job));
        it.state = ThumbState::Loading;
    };
    bool visibleMissing = false;
    for (int i = vis.first; i <= vis.last; ++i) {
        if (!IsFinal(d.items[size_t(i)].state)) visibleMissing = true;
        want(i);
    }
    // Then a page below and a page above, so that ordinary scrolling finds them ready.
    const int page = std::max(1, vis.last - vis.first + 1);
    // With 10 to 15 in view the page is 6, and the order is 16, 9, 17, 8 and so on to 21 and 4.
    for (int k = 1; k <= page; ++k) {
        if (vis.last + k < count) want(vis.last + k);
        if (vis.first - k >= 0 && vis.first - k < count) want(vis.first - k);
    }
    // Jobs queued without a change of view, as after UpdateImage, do not make a new report due.
    if (viewChanged && visibleMissing) d.allDisplayedDue = true;
    d.loader->Submit(std::move(jobs));
}

void ThumbStrip::OnThumbLoaded(ThumbResult& r)
{
    auto f = d_->indexOf.find(r.id);
    if (f == d_->indexOf.end()) return;   // entry removed or its picture replaced since
    const int index = f->second;
    Impl::Item& it = d_->items[size_t(index)];
    if (!r.image.isNull()) {
        it.state = ThumbState::Loaded;
        // Makes a 188 by 125 image draw at about 150 by 100. The current ratio is the right one,
        // since NoteRatio gave new ids to the entries loading for an earlier one.
        r.image.setDevicePixelRatio(d_->ratio);
        d_->Cache(it, std::move(r.image));
    } else {
        it.state = r.tooLarge ? ThumbState::TooLarge : ThumbState::Broken;
        // Before thumb is cleared, as Uncache reads its size.
        d_->Uncache(it);
        it.thumb = QImage();
    }
    const StripMetrics m = MetricsOf(*this);
    const QRect cell = StripCellRect(m, index, viewport()->width(), verticalScrollBar()->value());
    // A thumbnail loaded ahead, out of view, leaves needsPaint alone; no paint is needed before
    // AllDisplayed.
    if (cell.intersects(viewport()->rect())) {
        d_->needsPaint = true;
        viewport()->update(cell);
    }
    TrimCache();
    CheckAllDisplayed();
}

void ThumbStrip::TrimCache()
{
    Impl& d = *d_;
    if (d.cacheBytes <= d.cacheBudget) return;
    const StripMetrics m = MetricsOf(*this);
    const IndexRange vis =
        StripVisibleRange(m, ImageCount(), maximumViewportSize().height(), verticalScrollBar()->value());
    // The same page as in Schedule. A smaller one here would drop thumbnails that Schedule asks
    // for ahead, and they would be loaded again and again.
    const int page = std::max(1, vis.last - vis.first + 1);
    // Oldest first; what is in view or about to be stays whatever the budget says.
    for (auto pos = d.lru.end(); pos != d.lru.begin() && d.cacheBytes > d.cacheBudget;) {
        --pos;
        const int index = d.indexOf[*pos];
        // With 10 to 15 in view, 4 to 21 stay. pos rests on the kept entry, and the next round
        // steps on from there.
        if (index >= vis.first - page && index <= vis.last + page) continue;
        Impl::Item& it = d.items[size_t(index)];
        // Uncache erases the node at pos, so the walk needs its neighbour beforehand; the next
        // --pos then lands on the entry before the erased one.
        auto next = pos;
        ++next;
        d.Uncache(it);
        it.thumb = QImage();
        // Lets Schedule load it again on return. An entry already Loading keeps its state, as its
        // job is still expected.
        if (it.state == ThumbState::Loaded) it.state = ThumbState::NotLoaded;
        pos = next;
    }
}

void ThumbStrip::CheckAllDisplayed()
{
    // Always from the event loop: the handler may refill or clear the strip.
    if (d_->checkQueued) return;
    d_->checkQueued = true;
    // With the strip as context, the call is dropped if the strip is destroyed first.
    QTimer::singleShot(0, this, [this] {
        d_->checkQueued = false;
        if (!d_->allDisplayedDue) return;
        const IndexRange vis = StripVisibleRange(MetricsOf(*this), ImageCount(), maximumViewportSize().height(),
                                                 verticalScrollBar()->value());
        // Returning here leaves the report due; a later result or paint asks again.
        for (int i = vis.first; i <= vis.last; ++i)
            if (!IsFinal(d_->items[size_t(i)].state)) return;
        // Shown strips report once the loaded thumbnails are on screen, not merely loaded.
        if (isVisible() && !vis.Empty() && d_->needsPaint) return;
        // Cleared before the signal, because a handler that refills the strip sets it anew.
        d_->allDisplayedDue = false;
        emit AllDisplayed();
    });
}

void ThumbStrip::NoteRatio()
{
    Impl& d = *d_;
    const qreal ratio = devicePixelRatioF();
    if (ratio == d.ratio) return;
    d.ratio = ratio;
    // New keys: thumbnails on their way for the old ratio are dropped when they come. The ones
    // in hand stay on screen, at their size, until those for this ratio replace them.
    d.loader->TakePending();
    // Broken and TooLarge entries are left alone; they hold no image made for a ratio. Rekey keeps
    // the old image in the cache order under its new id.
    for (Impl::Item& it : d.items)
        if (it.state == ThumbState::Loaded || it.state == ThumbState::Loading) {
            d.Rekey(it);
            it.state = ThumbState::NotLoaded;
        }
    Schedule(false);
    viewport()->update();
}

bool ThumbStrip::event(QEvent* e)
{
    const bool done = QAbstractScrollArea::event(e);
    if (e->type() == QEvent::ScreenChangeInternal) NoteRatio();
    return done;
}

void ThumbStrip::paintEvent(QPaintEvent* event)
{
    // A ratio change that came without a screen change (the desktop's scale) shows first here.
    if (devicePixelRatioF() != d_->ratio) QTimer::singleShot(0, this, [this] { NoteRatio(); });
    QPainter p(viewport());
    p.fillRect(event->rect(), kWindow);
    const StripMetrics m = MetricsOf(*this);
    const int scrollY = verticalScrollBar()->value();
    // Put off above to the event loop because NoteRatio changes the items this loop walks and asks
    // for another paint.
    const IndexRange vis = StripVisibleRange(m, ImageCount(), viewport()->height(), scrollY);
    p.setFont(font());
    for (int i = vis.first; i <= vis.last; ++i) {
        Impl::Item& it = d_->items[size_t(i)];
        const QRect cell = StripCellRect(m, i, viewport()->width(), scrollY);
        if (!cell.intersects(event->rect())) continue;
        p.fillRect(cell, i == selected_ ? kBtnFace : kWindow);
        const QRect box = StripPictureRect(m, cell);
        // The image is tested before the state, so an old thumbnail stays on screen while its
        // successor loads.
        if (!it.thumb.isNull()) {
            // Size in logical pixels, to match the box: 188 by 125 at 1.25 becomes 150 by 100. An
            // image smaller than the box is centred in it.
            const QSize shown = it.thumb.deviceIndependentSize().toSize();
            const QPoint at(box.left() + (box.width() - shown.width()) / 2,
                            box.top() + (box.height() - shown.height()) / 2);
            p.drawImage(at, it.thumb);
            // Drawing is what counts as use, so entries long out of view reach the end of the list
            // and are dropped first.
            d_->Touch(it);
        } else if (it.state == ThumbState::Broken) {
            DrawBrokenPictureMark(p, box);
        } else if (it.state == ThumbState::TooLarge) {
            DrawTooLargeMark(p, box, font());
        } else {
            DrawLoadingMark(p, box);
        }
        const QRect text = StripTextRect(m, cell).adjusted(2, 0, -2, 0);
        p.setPen(Qt::black);
        // Cutting the middle keeps both the start of a long name and its extension readable.
        p.drawText(text, Qt::AlignCenter, p.fontMetrics().elidedText(it.name, Qt::ElideMiddle, text.width()));
    }
    // Cleared before the queued check runs, as that check waits for it.
    d_->needsPaint = false;
    if (d_->allDisplayedDue) CheckAllDisplayed();
}

void ThumbStrip::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    // Comes first so that Schedule works from a scroll position already clamped to the new range.
    Relayout();
    Schedule(true);
    if (d_->allDisplayedDue) CheckAllDisplayed();
}

void ThumbStrip::scrollContentsBy(int, int)
{
    d_->needsPaint = true;
    viewport()->update();
    Schedule(true);
    if (d_->allDisplayedDue) CheckAllDisplayed();
}

void ThumbStrip::changeEvent(QEvent* e)
{
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        // The name line takes its height from the font, so the row pitch and scroll range change
        // with it.
        Relayout();
        viewport()->update();
    }
}

void ThumbStrip::SelectQuietly(int index, bool entriesChanged)
{
    const int old = selected_;
    // An index out of range selects nothing, stored as -1.
    selected_ = (index >= 0 && index < ImageCount()) ? index : -1;
    // After a removal the same index may name another file.
    if (old == selected_ && !entriesChanged) return;
    const auto* it = d_->At(selected_);
    setAccessibleDescription(it ? it->name : QString());
    if (entriesChanged) {
        viewport()->update();
    } else {
        // Only the two cells change look: a flash run moves the selection every picture, and the
        // whole strip each time was an image of its own for the X server.
        const StripMetrics m = MetricsOf(*this);
        const int scrollY = verticalScrollBar()->value();
        // Either index can be -1, when nothing was or is selected.
        for (const int i : {old, selected_})
            if (i >= 0 && i < ImageCount()) viewport()->update(StripCellRect(m, i, viewport()->width(), scrollY));
    }
    if (QAccessible::isActive()) {
        QAccessibleEvent ev(this, QAccessible::Selection);
        ev.setChild(selected_);
        QAccessible::updateAccessibility(&ev);
    }
}

void ThumbStrip::SetSelectedImage(int index) { SelectQuietly(index); }

// The signal comes last, when selection and scroll position are already new, so a handler may
// change the strip. Clicking the selected entry raises it again; Navigate does not for a key that
// moves nothing.
void ThumbStrip::UserSelect(int index)
{
    if (index < 0 || index >= ImageCount()) return;
    SelectQuietly(index);
    EnsureVisible(index);
    emit ImageSelect(index);
}

void ThumbStrip::EnsureVisible(int index)
{
    if (index < 0 || index >= ImageCount()) return;
    // setValue clamps to the range, so a stale range could stop the scroll short.
    Relayout();
    const int y =
        StripScrollToShow(MetricsOf(*this), index, maximumViewportSize().height(), verticalScrollBar()->value());
    verticalScrollBar()->setValue(y);
}

void ThumbStrip::mousePressEvent(QMouseEvent* e)
{
    setFocus(Qt::MouseFocusReason);
    if (e->button() != Qt::LeftButton) return;
    const QPoint pos = e->position().toPoint();
    const int index = StripIndexAt(MetricsOf(*this), ImageCount(), viewport()->width(), verticalScrollBar()->value(),
                                   pos.x(), pos.y());
    if (index >= 0) UserSelect(index);
}

void ThumbStrip::keyPressEvent(QKeyEvent* e)
{
    // Keys with Ctrl, Alt or Meta go to the base class even when they are arrows, which leaves
    // such combinations free for others. Shift does not stop navigation.
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier) || !Navigate(e->key())) {
        QAbstractScrollArea::keyPressEvent(e);
        return;
    }
    e->accept();
}

bool ThumbStrip::Navigate(int key)
{
    const int count = ImageCount();
    // One less than the number in view, so a page step keeps one entry in common: with 10 to 15
    // shown, Page Down from 10 goes to 15.
    const int page = std::max(1, LastVisible() - FirstVisible());
    int target = selected_;
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Left:
        target = selected_ < 0 ? 0 : selected_ - 1;
        break;
    case Qt::Key_Down:
    case Qt::Key_Right:
        target = selected_ < 0 ? 0 : selected_ + 1;
        break;
    case Qt::Key_PageUp:
        target = std::max(0, selected_ - page);
        break;
    case Qt::Key_PageDown:
        target = selected_ < 0 ? 0 : selected_ + page;
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = count - 1;
        break;
    default:
        return false;
    }
    // An empty strip still takes the key. clamp also needs this exit, since its upper bound would
    // be -1, below the lower one.
    if (count == 0) return true;
    target = std::clamp(target, 0, count - 1);
    if (target != selected_) UserSelect(target);
    return true;
}

void ThumbStrip::DeleteImage(int index)
{
    Impl& d = *d_;
    Impl::Item* it = d.At(index);
    if (!it) return;
    // All that needs the item or its id comes before the erase, which leaves the pointer invalid.
    d.Uncache(*it);
    d.borrowed.erase(it->id);
    d.indexOf.erase(it->id);
    d.items.erase(d.items.begin() + index);
    d.ReindexFrom(index);
    const int count = ImageCount();
    int sel = selected_;
    // With five entries, deleting the selected 4 selects 3; deleting 1 while 3 is selected gives
    // 2; deleting the last one left gives -1.
    if (sel == index) sel = std::min(index, count - 1);   // the one that took its place, or the new last
    else if (sel > index) --sel;
    SelectQuietly(sel, true);
    Relayout();
    NotifyStripEntriesChanged(this);
    d.needsPaint = true;
    // The entries below have moved up, so some may now be in view without a thumbnail.
    Schedule(false);
    viewport()->update();
}

Bitmap* ThumbStrip::GetTIEBitmap(int index)
{
    Impl::Item* it = d_->At(index);
    if (!it) return nullptr;
    if (it->picture) {
        // A thumbnail job may still be reading this picture: hand out a private copy.
        if (it->picture.use_count() > 1) it->picture = std::make_shared<Bitmap>(*it->picture);
        return it->picture.get();
    }
    // A second call before the release finds the slot filled and returns the same picture without
    // decoding.
    auto& slot = d_->borrowed[it->id];
    if (!slot) {
        // Upright, as the thumbnail shows it.
        DecodeResult decoded = Decode(DecodeRequest::File(it->entry.path, DecodePurpose::Viewer));
        if (!decoded.Ok() || decoded.picture.IsEmpty()) {
            // Removes the empty slot, so the next call tries the file again.
            d_->borrowed.erase(it->id);
            return nullptr;
        }
        slot = std::make_unique<Bitmap>(std::move(decoded.picture));
    }
    return slot.get();
}

void ThumbStrip::ReleaseBitmap(int index, bool saveChanges)
{
    Impl::Item* it = d_->At(index);
    if (!it) return;
    // A slot to erase means the picture came from the file, and saveChanges then has no effect.
    if (d_->borrowed.erase(it->id) > 0) return;
    if (it->picture && saveChanges) UpdateImage(index);
}

void ThumbStrip::SetImage(int index, const Bitmap& picture)
{
    Impl::Item* it = d_->At(index);
    if (!it) return;
    // A new object and not an assignment into the old one, which a running job may still be
    // reading.
    it->picture = std::make_shared<Bitmap>(picture);
    UpdateImage(index);
}

void ThumbStrip::UpdateImage(int index)
{
    Impl::Item* it = d_->At(index);
    if (!it) return;
    // Before Rekey, because the slot is filed under the old id.
    d_->borrowed.erase(it->id);
    d_->Rekey(*it);
    // The old thumbnail stays on screen until the new one arrives.
    it->state = ThumbState::NotLoaded;
    Schedule(false);
    // Schedule has set Loading if the entry is in or near view. Otherwise the outdated image must
    // go, since paintEvent would draw it on the next scroll.
    if (it->state == ThumbState::NotLoaded) {   // out of view: drop it, it loads when shown
        d_->Uncache(*it);
        it->thumb = QImage();
    }
    viewport()->update();
}

}   // namespace qm
