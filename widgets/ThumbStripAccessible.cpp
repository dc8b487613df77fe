/*
 * Presents the strip to assistive tools as a list with one child per entry. Factory creates the
 * list interface for Qt; child makes item interfaces on demand, registers them with QAccessible
 * and remembers their ids by index. An item knows just its index and reads the rest from the
 * strip, so it can come to stand for another file. NotifyStripEntriesChanged must therefore follow
 * a change of entries: it drops the items and announces the new order.
 */
#include "widgets/ThumbStripAccessible.h"

#include "widgets/ThumbStrip.h"

#include <QAccessible>
#include <QFileInfo>
#include <QPointer>

namespace qm {

namespace {

class ThumbItemAccessible : public QAccessibleInterface {
public:
    ThumbItemAccessible(ThumbStrip* strip, int index) : strip_(strip), index_(index) { }

    // The QPointer turns null when the strip is destroyed, and the count check catches an item
    // past the end of a shortened strip. The other methods test this before they ask about the
    // entry.
    bool isValid() const override { return strip_ && index_ < strip_->ImageCount(); }
    // An entry has no QObject of its own; parent leads back to the strip instead.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return strip_ ? strip_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(strip_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid()) return QString();
        if (t == QAccessible::Name) return QFileInfo(strip_->ImageFileName(index_)).fileName();
        if (t == QAccessible::Description) return strip_->ImageFileName(index_);
        return QString();
    }
    void setText(QAccessible::Text, const QString&) override { }
    QRect rect() const override
    {
        if (!isValid()) return QRect();
        const QRect r = strip_->EntryRect(index_);
        // EntryRect is relative to the viewport, while Qt expects screen coordinates here.
        return QRect(strip_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.selectable = true;
        if (!isValid()) return s;
        s.selected = strip_->SelectedImage() == index_;
        // Keyboard focus belongs to the whole strip, so its selected entry is reported as the
        // focused one.
        s.focused = s.selected && strip_->hasFocus();
        const QRect r = strip_->EntryRect(index_);
        s.invisible = !r.intersects(strip_->viewport()->rect());
        s.offscreen = s.invisible;
        return s;
    }

private:
    QPointer<ThumbStrip> strip_;
    int index_;
};

// Qt asks with the class name, namespace included. Null means that this factory does not serve the
// object, and others may.
QAccessibleInterface* Factory(const QString& className, QObject* object)
{
    if (className == QLatin1String("qm::ThumbStrip") && object && object->isWidgetType())
        return new ThumbStripAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

}   // namespace

void InstallThumbStripAccessibility()
{
    // A static local is initialised once, so the factory is installed once however many strips are
    // made.
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}

ThumbStripAccessible::ThumbStripAccessible(QWidget* strip) : QAccessibleWidget(strip, QAccessible::List) { }

ThumbStripAccessible::~ThumbStripAccessible() { DropItems(); }

// The cast relies on Factory, which creates this interface for a ThumbStrip.
ThumbStrip* ThumbStripAccessible::Strip() const { return static_cast<ThumbStrip*>(widget()); }

int ThumbStripAccessible::childCount() const { return Strip()->ImageCount(); }

QAccessibleInterface* ThumbStripAccessible::child(int index) const
{
    if (index < 0 || index >= childCount()) return nullptr;
    auto found = items_.find(index);
    // The same index gives the same object until DropItems, so a tool can compare interfaces and
    // indexOfChild can find them.
    if (found != items_.end()) return QAccessible::accessibleInterface(found->second);
    auto* item = new ThumbItemAccessible(Strip(), index);
    items_[index] = QAccessible::registerAccessibleInterface(item);
    return item;
}

int ThumbStripAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    // Searches just the items made so far; an interface that child did not hand out gives -1.
    for (const auto& [index, id] : items_)
        if (QAccessible::accessibleInterface(id) == child) return index;
    return -1;
}

QAccessibleInterface* ThumbStripAccessible::childAt(int x, int y) const
{
    // The point comes in screen coordinates, the cells in those of the viewport. Only entries in
    // view are tried, so a long folder costs no more than a short one.
    const QPoint local = Strip()->viewport()->mapFromGlobal(QPoint(x, y));
    for (int i = Strip()->FirstVisible(); i <= Strip()->LastVisible(); ++i)
        if (Strip()->EntryRect(i).contains(local)) return child(i);
    return nullptr;
}

QString ThumbStripAccessible::text(QAccessible::Text t) const
{
    // Both give the selected file's name, or an empty string without a selection.
    if (t == QAccessible::Value || t == QAccessible::Description) {
        const int sel = Strip()->SelectedImage();
        return sel >= 0 ? QFileInfo(Strip()->ImageFileName(sel)).fileName() : QString();
    }
    return QAccessibleWidget::text(t);
}

void ThumbStripAccessible::DropItems()
{
    // Registration handed the items to QAccessible, so they are deleted through their ids.
    for (const auto& [index, id] : items_) QAccessible::deleteAccessibleInterface(id);
    items_.clear();
}

void NotifyStripEntriesChanged(ThumbStrip* strip)
{
    if (!QAccessible::isActive()) return;
    if (auto* iface = static_cast<ThumbStripAccessible*>(QAccessible::queryAccessibleInterface(strip))) {
        // Before the event, because a listener may ask for children at once and must get new ones.
        iface->DropItems();
        QAccessibleEvent ev(strip, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&ev);
    }
}

}   // namespace qm
