/*
 * Checks that integers and strings written through one profile object are read back by a later
 * one, with the user settings redirected into a temporary directory.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include "UiKit/Profile.h"

TEST(Profile, ValuesPersistUnderMorlith)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The redirect has to come before the first profile is built: QSettings applies a new path
    // only to objects created afterwards.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    {
        ui::Profile profile;
        EXPECT_EQ(profile.getInt(QStringLiteral("Workspace"), QStringLiteral("ApplicationLook"), 249), 249);
        EXPECT_TRUE(profile.writeInt(QStringLiteral("Workspace"), QStringLiteral("ApplicationLook"), 258));
        EXPECT_TRUE(profile.writeString(QStringLiteral("Workspace"), QStringLiteral("Note"), QStringLiteral("样式")));
        EXPECT_TRUE(profile.fileName().startsWith(dir.path() + QStringLiteral("/Morlith/")));
    }
    ui::Profile again;
    // The default passed here is 249, so getting 258 shows that the stored value was found.
    EXPECT_EQ(again.getInt(QStringLiteral("Workspace"), QStringLiteral("ApplicationLook"), 249), 258);
    EXPECT_EQ(again.getString(QStringLiteral("Workspace"), QStringLiteral("Note")), QStringLiteral("样式"));
    // A text where a number belongs gives the default.
    EXPECT_EQ(again.getInt(QStringLiteral("Workspace"), QStringLiteral("Note"), 7), 7);
    // Another program keeps its own values under the same organisation.
    ui::Profile other(QStringLiteral("Gradmoor"));
    EXPECT_EQ(other.getInt(QStringLiteral("Workspace"), QStringLiteral("ApplicationLook"), 249), 249);
}
