// Linked into every program that uses UiKit (never into a library, which leaves its host's
// locale alone). Making the application object sets the C library's locale from the
// environment; numbers in texts, files and edits are read and written the C way whatever the
// user's locale, by the C library and by Qt's widgets alike. The language of the texts is
// decided elsewhere.
#include <QCoreApplication>
#include <QLocale>

#include <clocale>

namespace {

void ReadAndWriteNumbersTheCWay()
{
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(ReadAndWriteNumbersTheCWay)
