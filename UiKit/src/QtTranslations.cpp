#include "UiKit/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "KEMCommon/Log.h"

namespace ui {

namespace {

// The translator hangs on the application under this name, so that every copy of this code
// in the process (the program and the libraries that link UiKit statically) finds the same one.
constexpr const char* kTranslatorName = "ui.qtTranslations";

} // namespace

bool installQtTranslations(bool chinese)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return false;
    auto* installed = app->findChild<QTranslator*>(QLatin1String(kTranslatorName), Qt::FindDirectChildrenOnly);
    if (chinese && installed != nullptr)
        return true;
    if (installed != nullptr) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    if (!chinese)
        return true;
    auto* translator = new QTranslator(app);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        KEM_LOG("Qt's Chinese translations are missing");
        return false;
    }
    translator->setObjectName(QLatin1String(kTranslatorName));
    QCoreApplication::installTranslator(translator);
    return true;
}

} // namespace ui
