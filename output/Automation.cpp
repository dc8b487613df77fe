/*
 * Creates objects from a text identifier and hands them out through one base class. The file list
 * collects names, and the dialog reads them back through Items and passes them to the callback
 * given to the factory. The three base methods throw, so a class supports just the calls it
 * overrides.
 */
#include "output/Automation.h"

#include "platform/Error.h"

namespace qm {

namespace {

class Vector final : public AutomationObject {
public:
    Vector() : AutomationObject(QStringLiteral("WIA.Vector")) { }
    void Add(const QString& item) override { items_.append(item); }
    QStringList Items() const override { return items_; }

private:
    QStringList items_;
};

class CommonDialog final : public AutomationObject {
public:
    explicit CommonDialog(AutomationFactory::RunWizard run)
        : AutomationObject(QStringLiteral("WIA.CommonDialog")), run_(std::move(run))
    { }
    void ShowPhotoPrintingWizard(const AutomationObject& files) override
    {
        // Without a callback the call does nothing; with one, passing an object that has no Items
        // throws before the wizard starts.
        if (run_) run_(files.Items());
    }

private:
    AutomationFactory::RunWizard run_;
};

}   // namespace

void AutomationObject::Add(const QString&) { Unsupported("Add"); }
QStringList AutomationObject::Items() const { Unsupported("Items"); }
void AutomationObject::ShowPhotoPrintingWizard(const AutomationObject&) { Unsupported("ShowPhotoPrintingWizard"); }

void AutomationObject::Unsupported(const char* method) const
{
    throw Error(QStringLiteral("The automation object \"%1\" does not support the method \"%2\".")
                    .arg(progId_, QString::fromLatin1(method)));
}

std::unique_ptr<AutomationObject> AutomationFactory::CreateOleObject(const QString& progId) const
{
    // The dialog gets its own copy of the callback, so it can outlive the factory.
    if (progId.compare(QLatin1String("WIA.CommonDialog"), Qt::CaseInsensitive) == 0)
        return std::make_unique<CommonDialog>(runWizard_);
    if (progId.compare(QLatin1String("WIA.Vector"), Qt::CaseInsensitive) == 0) return std::make_unique<Vector>();
    throw Error(QStringLiteral("Cannot create the automation object \"%1\": no such program identifier is registered.")
                    .arg(progId));
}

}   // namespace qm
