#pragma once
// What screen readers see of the strip: a list whose items are the entries' file names,
// the selected one marked selected. Item interfaces are made on demand and dropped when
// the entries change, so a strip of 10,000 files costs nothing until someone asks.
#include <QAccessibleWidget>
#include <map>

namespace qm {

class ThumbStrip;

// Makes Qt use the interfaces below for every ThumbStrip (once per process).
void InstallThumbStripAccessibility();

class ThumbStripAccessible : public QAccessibleWidget {
public:
    explicit ThumbStripAccessible(QWidget* strip);
    ~ThumbStripAccessible() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QString text(QAccessible::Text t) const override;

    // The entries were refilled, removed or reordered: forget the item interfaces.
    void DropItems();
    ThumbStrip* Strip() const;

private:
    mutable std::map<int, QAccessible::Id> items_;
};

// Tells assistive technology that the strip's entries changed.
void NotifyStripEntriesChanged(ThumbStrip* strip);

}   // namespace qm
