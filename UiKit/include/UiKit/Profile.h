#pragma once
#include <QString>

#include <memory>

class QSettings;

// The user's profile: small per-user values such as the chosen visual style, kept by
// QSettings under the organisation "Morlith" and the program's name.
namespace ui {

inline constexpr const char* kProfileOrganisation = "Morlith";

class Profile {
public:
    explicit Profile(const QString& application = QStringLiteral("TARQ"));
    ~Profile();
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;

    // A missing entry, or one that is not a number, gives the default.
    int getInt(const QString& section, const QString& entry, int defaultValue) const;
    QString getString(const QString& section, const QString& entry, const QString& defaultValue = {}) const;
    // False when the profile could not be written.
    bool writeInt(const QString& section, const QString& entry, int value);
    bool writeString(const QString& section, const QString& entry, const QString& value);

    QString fileName() const;

private:
    static QString key(const QString& section, const QString& entry);
    bool commit();

    std::unique_ptr<QSettings> m_settings;
};

} // namespace ui
