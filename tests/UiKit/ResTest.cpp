/*
 * Tests the text and image helpers of the UI: Qt's own translations, Chinese and English pairs,
 * table texts by number, C-style formatting and image strips. The language and the string lookup
 * are shared by the whole process, so small scope objects set them for one block and restore or
 * clear them at its end.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QImage>

#include <string>

#include "KEMCommon/Language.h"
#include "UiKit/QtTranslations.h"
#include "UiKit/Res.h"

namespace {

// The destructor puts both saved values back, also when a failed ASSERT leaves the test early.
class LanguageScope {
public:
    LanguageScope(int index, int primary)
        : m_index(g_LanguageIndex.load()), m_primary(g_PrimaryLanguageId.load())
    {
        g_LanguageIndex = index;
        g_PrimaryLanguageId = primary;
    }
    ~LanguageScope()
    {
        g_LanguageIndex = m_index;
        g_PrimaryLanguageId = m_primary;
    }

private:
    int m_index;
    int m_primary;
};

// Leaves an empty lookup behind and not the earlier one, so an inner scope would take the table
// away from an outer one.
class LookupScope {
public:
    explicit LookupScope(ui::StringLookup lookup) { ui::setStringLookup(std::move(lookup)); }
    ~LookupScope() { ui::setStringLookup({}); }
};

} // namespace

TEST(Res, QtsOwnTextsFollowTheLanguage)
{
    const auto lookIn = [] { return QCoreApplication::translate("QFileDialog", "Look in:"); };
    const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
    ASSERT_TRUE(ui::installQtTranslations(true)) << "qt6-translations-l10n is installed by scripts/setup";
    EXPECT_EQ(cancel(), QString::fromUtf8("取消"));
    EXPECT_NE(lookIn(), QStringLiteral("Look in:"));
    // Asking for English must take the Chinese texts away again; it also leaves later tests in
    // this process with English ones.
    ASSERT_TRUE(ui::installQtTranslations(false));
    EXPECT_EQ(cancel(), QStringLiteral("Cancel"));
    EXPECT_EQ(lookIn(), QStringLiteral("Look in:"));
}

TEST(Res, PairsFollowTheirOwnLanguageValue)
{
    {
        // English chosen but its library missing: the index says English, the
        // primary identifier stays Chinese.
        LanguageScope english(1, 4);
        EXPECT_EQ(ui::L("中文", "English"), QStringLiteral("English"));
        EXPECT_EQ(ui::LZ("中文", "English"), QStringLiteral("中文"));
    }
    // The reverse case: index 0 gives L the Chinese text and primary identifier 9 gives LZ the
    // English one.
    LanguageScope chinese(0, 9);
    EXPECT_EQ(ui::L("中文", "English"), QStringLiteral("中文"));
    EXPECT_EQ(ui::LZ("中文", "English"), QStringLiteral("English"));
}

TEST(Res, TableTextsAreUtf8AndUnknownIdsEmpty)
{
    EXPECT_TRUE(ui::str(4000000000u).isEmpty());
    EXPECT_TRUE(ui::fmtRes(4000000000u, 1, 2).isEmpty());

    LookupScope table([](unsigned id) -> std::string {
        return id == 250 ? "查找到 %d 数据采集卡, %d 通道." : "";
    });
    EXPECT_EQ(ui::str(250), QStringLiteral("查找到 %d 数据采集卡, %d 通道."));
    // The arguments fill the two %d of the table text in order, 2 and then 16.
    EXPECT_EQ(ui::fmtRes(250, 2, 16), QStringLiteral("查找到 2 数据采集卡, 16 通道."));
    EXPECT_TRUE(ui::str(251).isEmpty());
}

TEST(Res, FmtPrintsCFormats)
{
    const struct {
        QString got;
        const char* want;
    } cases[] = {
        {ui::fmt("%.3lf", 4.1887902047863905), "4.189"},
        {ui::fmt("%.0lf", 620.35), "620"},
        {ui::fmt("%d / %d", 3, 48), "3 / 48"},
        {ui::fmt("%x.%x.%x", 1, 2, 0x1a), "1.2.1a"},
        {ui::fmt("%d(%%)", 5), "5(%)"},
        {ui::fmt("%s: %d", "撞击总数", 7), "撞击总数: 7"},
        {ui::fmt("%s", ""), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, QString::fromUtf8(c.want));

    // With its brackets the result has 1002 characters, so a small fixed buffer would cut it and
    // fail here.
    const std::string longText(1000, 'x');
    EXPECT_EQ(ui::fmt("<%s>", longText.c_str()), QString::fromStdString("<" + longText + ">"));
}

TEST(Res, IconStripCutsImagesByIndex)
{
    // Each square has one colour, so the opposite corners checked below reveal a cut that is off
    // by one pixel to the left or right.
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    QImage strip(3 * 16, 16, QImage::Format_RGB32);
    for (int i = 0; i < 3; ++i)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                strip.setPixelColor(i * 16 + x, y, colours[i]);

    ui::IconStrip icons(strip, 16);
    ASSERT_EQ(icons.count(), 3);
    EXPECT_EQ(icons.imageSize(), QSize(16, 16));
    for (int i = 0; i < 3; ++i) {
        const QImage img = icons.image(i);
        ASSERT_EQ(img.size(), QSize(16, 16));
        EXPECT_EQ(img.pixelColor(0, 0), colours[i]);
        EXPECT_EQ(img.pixelColor(15, 15), colours[i]);
    }
    EXPECT_TRUE(icons.image(-1).isNull());
    EXPECT_TRUE(icons.image(3).isNull());
    EXPECT_TRUE(icons.icon(-1).isNull());
    EXPECT_FALSE(icons.icon(2).isNull());

    // A second load appends after the first; a partial last image is not one.
    icons.append(strip.copy(0, 0, 16 * 2 + 5, 16));
    // The 37 added pixels hold two whole images and 5 spare columns, so 3 + 2 gives 5, and image 4
    // is the green one.
    EXPECT_EQ(icons.count(), 5);
    EXPECT_EQ(icons.image(4).pixelColor(3, 3), colours[1]);
}
