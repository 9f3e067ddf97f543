// A program made with UiKit reads and writes numbers the C way whatever the user's locale: the
// C library's functions and Qt's widgets alike. The test command also runs the suite's number
// cases under a comma-decimal numeric locale (TARQ_TEST_LC_NUMERIC), where this one shows that
// the application object left the user's locale behind.
#include <gtest/gtest.h>

#include <langinfo.h>
#include <locale.h>

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QDoubleValidator>
#include <QLocale>

#include <cstdio>
#include <cstdlib>

TEST(Numbers, TheApplicationReadsAndWritesThemTheCWayWhateverTheUsersLocale)
{
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    const char* user = std::getenv("TARQ_TEST_LC_NUMERIC");
    if (user != nullptr && *user != '\0') {
        // The run is really under a comma locale, else nothing here would show a fault.
        const locale_t comma = newlocale(LC_NUMERIC_MASK, user, static_cast<locale_t>(nullptr));
        ASSERT_NE(comma, static_cast<locale_t>(nullptr)) << user;
        EXPECT_STREQ(nl_langinfo_l(RADIXCHAR, comma), ",");
        freelocale(comma);
        EXPECT_EQ(QLocale::system().decimalPoint(), QStringLiteral(","));
    }

    char printed[32];
    std::snprintf(printed, sizeof printed, "%.1f|%g", 2.5, 0.125);
    EXPECT_STREQ(printed, "2.5|0.125");
    EXPECT_EQ(std::atof("1.5"), 1.5);
    EXPECT_EQ(std::strtod("0.25", nullptr), 0.25);
    double scanned = 0.0;
    EXPECT_EQ(std::sscanf("3.75", "%lf", &scanned), 1);
    EXPECT_EQ(scanned, 3.75);

    EXPECT_EQ(QLocale().toString(2.5), QStringLiteral("2.5"));
    QDoubleValidator validator;
    QString typed = QStringLiteral("1.5");
    int at = 0;
    EXPECT_EQ(validator.validate(typed, at), QValidator::Acceptable);
    QDoubleSpinBox spin;
    spin.setDecimals(1);
    spin.setValue(2.5);
    EXPECT_EQ(spin.text(), QStringLiteral("2.5"));
}
