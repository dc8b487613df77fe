// The program: one window, no arguments read.
#include "app/Dialogs.h"
#include "app/Form1.h"
#include "platform/ImageIO.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quiltmere"));
    QApplication::setDesktopFileName(QStringLiteral("quiltmere"));
    qm::InitImaging();
    auto* form = new TForm1(qm::QtDialogs());
    form->setAttribute(Qt::WA_DeleteOnClose);
    if (!form->isVisible()) form->show();
    return app.exec();
}
