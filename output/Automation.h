#pragma once
// Automation objects created by program identifier and called late-bound, the way the photo
// printing wizard is reached: "WIA.Vector" collects file names, "WIA.CommonDialog" runs the
// wizard for them. Calling a method an object does not have raises qm::Error, as a
// late-bound call would.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace qm {

class AutomationObject {
public:
    explicit AutomationObject(QString progId) : progId_(std::move(progId)) { }
    virtual ~AutomationObject() = default;
    const QString& ProgId() const { return progId_; }

    // Vector: appends one item.
    virtual void Add(const QString& item);
    // Vector: the items in order.
    virtual QStringList Items() const;
    // Common dialog: runs the photo printing wizard for the vector's files, modally.
    virtual void ShowPhotoPrintingWizard(const AutomationObject& files);

protected:
    [[noreturn]] void Unsupported(const char* method) const;

private:
    QString progId_;
};

class AutomationFactory {
public:
    using RunWizard = std::function<void(const QStringList& files)>;
    // `runWizard` is what ShowPhotoPrintingWizard of a created common dialog does.
    explicit AutomationFactory(RunWizard runWizard) : runWizard_(std::move(runWizard)) { }
    // Knows "WIA.CommonDialog" and "WIA.Vector" (in any case, as program identifiers are
    // matched); any other identifier raises qm::Error.
    std::unique_ptr<AutomationObject> CreateOleObject(const QString& progId) const;

private:
    RunWizard runWizard_;
};

}   // namespace qm
