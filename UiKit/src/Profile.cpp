/*
 * Reads and writes an application's per-user settings through QSettings, under a section and an
 * entry joined by a slash. Each write is synced at once and reports whether the store is free of
 * errors, while reads fall back to the caller's default.
 */
#include "UiKit/Profile.h"

#include <QSettings>

namespace ui {

Profile::Profile(const QString& application)
    : m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QString::fromLatin1(kProfileOrganisation), application))
{
}

Profile::~Profile() = default;

QString Profile::key(const QString& section, const QString& entry)
{
    return section.isEmpty() ? entry : section + QLatin1Char('/') + entry;
}

bool Profile::commit()
{
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

int Profile::getInt(const QString& section, const QString& entry, int defaultValue) const
{
    const QVariant value = m_settings->value(key(section, entry));
    bool ok = false;
    const int number = value.toInt(&ok);
    // A missing entry or text such as "abc" gives the default; a stored "42" gives 42.
    return ok ? number : defaultValue;
}

QString Profile::getString(const QString& section, const QString& entry, const QString& defaultValue) const
{
    const QVariant value = m_settings->value(key(section, entry));
    // An entry stored as an empty string is returned as it is; the default stands in for a missing
    // one.
    return value.isValid() ? value.toString() : defaultValue;
}

bool Profile::writeInt(const QString& section, const QString& entry, int value)
{
    m_settings->setValue(key(section, entry), value);
    return commit();
}

bool Profile::writeString(const QString& section, const QString& entry, const QString& value)
{
    m_settings->setValue(key(section, entry), value);
    return commit();
}

QString Profile::fileName() const
{
    return m_settings->fileName();
}

} // namespace ui
