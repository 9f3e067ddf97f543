/*
 * Checks the questions the program puts to its user and the dialogs that ask them. A scripted host
 * is installed for the length of a scope; it hands out answers queued beforehand and records each
 * question, so message boxes and modal dialogs run without a user. Input checks in a dialog report
 * a refusal through the same host, which lets the tests count and read those messages. One test
 * also goes past the script to a real Qt message box, and the last one covers colour conversion.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>

#include "KEMCommon/Language.h"
#include "UiKit/Dialog.h"
#include "UiKit/Host.h"
#include "UiKit/SysColor.h"

namespace {

// Sets the global language index to 1 and restores the previous one on destruction, so the
// messages can be compared as English text without affecting the tests that follow.
class EnglishScope {
public:
    EnglishScope() : m_index(g_LanguageIndex.load()) { g_LanguageIndex = 1; }
    ~EnglishScope() { g_LanguageIndex = m_index; }

private:
    int m_index;
};

// A dialog with one number edit that accepts 1..64 on OK.
class CountDialog : public ui::Dialog {
public:
    // The number becomes part of the object name, dlg650, which the script records when the dialog
    // is run.
    CountDialog() : ui::Dialog(650)
    {
        auto* edit = new QLineEdit(this);
        ui::setControlId(edit, 1001);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(edit);
    }
    std::optional<int> count;

protected:
    // readInt has already told the user what was wrong, so this only passes on whether a number
    // came back. A refusal leaves count empty.
    bool validate() override
    {
        count = readInt(1001, 1, 64);
        return count.has_value();
    }
};

} // namespace

TEST(Host, ScriptedHostAnswersAndRecordsAYesNoQuestion)
{
    ui::ScriptedHost script;
    // Declared after the script, so it is destroyed first and the script outlives its time as the
    // installed host.
    ui::ScopedHost installed(script);
    script.answerMessage(ui::IdYes);

    const QString question = QStringLiteral("Do you want to switch to DRALM1 now?");
    // The default button is counted from zero, so 1 means No. The queued Yes wins over it here.
    EXPECT_EQ(ui::messageBox(question, ui::Buttons::YesNo, ui::Icon::Warning, 1), ui::IdYes);
    // Unscripted: the answer of the default button, counted.
    EXPECT_EQ(ui::messageBox(question, ui::Buttons::YesNo, ui::Icon::Warning, 1), ui::IdNo);

    ASSERT_EQ(script.questions().size(), 2u);
    const ui::ScriptedHost::Question& q = script.questions().front();
    EXPECT_EQ(q.kind, ui::ScriptedHost::Kind::Message);
    EXPECT_EQ(q.text, question);
    EXPECT_EQ(q.buttons, ui::Buttons::YesNo);
    EXPECT_EQ(q.icon, ui::Icon::Warning);
    EXPECT_EQ(q.defaultButton, 1);
    // Only the second question found no queued answer.
    EXPECT_EQ(script.unanswered(), 1);
}

TEST(Host, AMessageWithoutCaptionHasABlankTitleBar)
{
    ui::Message message;
    message.text = QStringLiteral("Open the network configuration now?");
    message.buttons = ui::Buttons::YesNo;
    message.noCaption = true;
    ui::Message named = message;
    named.noCaption = false;
    {
        // The script is installed for this block only; the calls after it must reach the real
        // message box.
        ui::ScriptedHost script;
        ui::ScopedHost installed(script);
        ui::host().message(message);
        ui::host().message(named);
        ASSERT_EQ(script.questions().size(), 2u);
        EXPECT_TRUE(script.questions()[0].noCaption);
        EXPECT_FALSE(script.questions()[1].noCaption);
    }

    // The program's box: blank, where an empty caption gives the application's name.
    QStringList titles;
    // message() blocks in a modal loop, so the box can be read and closed only from a timer firing
    // inside that loop.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Ticks before the box is up find no active message box and do nothing.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            titles << box->windowTitle();
            // Ends the modal loop, which lets the blocked message() call return.
            box->done(0);
        }
    });
    poll.start();
    ui::host().message(message);
    ui::host().message(named);
    ASSERT_EQ(titles.size(), 2);
    // Trimmed because a title made only of spaces counts as blank too.
    EXPECT_TRUE(titles[0].trimmed().isEmpty());
    EXPECT_FALSE(titles[1].isEmpty());
    EXPECT_EQ(titles[1], QApplication::applicationDisplayName());
}

TEST(Host, ScriptedHostAnswersEveryKindOfQuestion)
{
    ui::ScriptedHost script;
    ui::ScopedHost installed(script);
    // Answers are queued by kind. None is queued for a folder, so pickFolder returns an empty path
    // and counts as unanswered.
    script.answerFile(QStringLiteral("/tmp/a.bmp"));
    script.answerColor(ui::colorRef(1, 2, 3));
    script.answerMenu(2);

    ui::FileDialog save;
    save.fileName = QStringLiteral("*.bmp");
    save.filter = QStringLiteral("bmp file(*.bmp)");
    EXPECT_EQ(ui::host().saveFile(save), QStringLiteral("/tmp/a.bmp"));
    std::array<uint32_t, 16> custom{};
    // The red part sits in the lowest byte: 1, 2, 3 becomes 0x030201.
    EXPECT_EQ(ui::host().pickColor(0x00FF00, custom), std::optional<uint32_t>(0x030201));
    EXPECT_EQ(ui::host().popupMenu({{1, QStringLiteral("Chinese"), true}, {2, QStringLiteral("English")}}, {}), 2);
    EXPECT_TRUE(ui::host().pickFolder(QStringLiteral("Folder"), {}, {}).isEmpty());

    ASSERT_EQ(script.questions().size(), 4u);
    EXPECT_EQ(script.questions()[0].file.filter, QStringLiteral("bmp file(*.bmp)"));
    // The record holds the colour the question started with, not the one answered.
    EXPECT_EQ(script.questions()[1].color, 0x00FF00u);
    EXPECT_EQ(script.questions()[2].menu.size(), 2u);
    EXPECT_EQ(script.unanswered(), 1);
}

TEST(Host, DialogFindsControlsByIdAndValidatesIntegerRanges)
{
    EnglishScope english;
    ui::ScriptedHost script;
    ui::ScopedHost installed(script);
    CountDialog dialog;
    EXPECT_EQ(dialog.objectName(), QStringLiteral("dlg650"));
    ASSERT_NE(dialog.control<QLineEdit>(1001), nullptr);
    EXPECT_EQ(ui::controlId(dialog.control(1001)), 1001);
    EXPECT_EQ(dialog.control(1002), nullptr);

    // A null message means the text is accepted without a question. 65 is a number outside the
    // range and is told the limits, while 99999999999 does not fit an int and is treated like text
    // that is no number.
    const struct {
        const char* text;
        std::optional<int> value;
        const char* message;
    } cases[] = {
        {" 42 ", 42, nullptr},
        {"+1", 1, nullptr},
        {"64", 64, nullptr},
        {"65", std::nullopt, "Please enter an integer between 1 and 64."},
        {"-3", std::nullopt, "Please enter an integer between 1 and 64."},
        {"", std::nullopt, "Please enter an integer."},
        {"1.5", std::nullopt, "Please enter an integer."},
        {"12abc", std::nullopt, "Please enter an integer."},
        {"99999999999", std::nullopt, "Please enter an integer."},
    };
    for (const auto& c : cases) {
        // Counted before each case, because the script keeps the questions of the earlier ones.
        const size_t asked = script.questions().size();
        dialog.setItemText(1001, QString::fromUtf8(c.text));
        EXPECT_EQ(dialog.readInt(1001, 1, 64), c.value) << c.text;
        if (c.message == nullptr) {
            EXPECT_EQ(script.questions().size(), asked) << c.text;
        } else {
            ASSERT_EQ(script.questions().size(), asked + 1) << c.text;
            EXPECT_EQ(script.questions().back().text, QString::fromUtf8(c.message));
        }
    }
    // The smallest int is written as a subtraction because 2147483648 alone does not fit an int
    // literal.
    EXPECT_EQ(ui::parseInt(QStringLiteral("-2147483648")), std::optional<int>(-2147483647 - 1));
    EXPECT_EQ(ui::parseInt(QStringLiteral("2147483648")), std::nullopt);
    // A 32-bit record number reads whole, and one past it is refused with the range.
    dialog.setItemText(1001, QStringLiteral("4294967295"));
    EXPECT_EQ(dialog.readUnsigned(1001, 0, UINT32_MAX), std::optional<uint32_t>(4294967295u));
    const size_t asked = script.questions().size();
    dialog.setItemText(1001, QStringLiteral("4294967296"));
    // Unlike the oversized text given to readInt above, a number just past 32 bits is still
    // recognised as one and answered with the range.
    EXPECT_EQ(dialog.readUnsigned(1001, 0, UINT32_MAX), std::nullopt);
    ASSERT_EQ(script.questions().size(), asked + 1);
    EXPECT_EQ(script.questions().back().text, QStringLiteral("Please enter an integer between 0 and 4294967295."));
}

TEST(Host, ModalDialogRunsThroughTheHostAndOkValidates)
{
    EnglishScope english;
    ui::ScriptedHost script;
    ui::ScopedHost installed(script);
    // Plays the user: it fills in the edit and returns OK. The cast holds because the dialogs run
    // in this test derive from ui::Dialog.
    script.answerDialog([](QDialog& d) {
        static_cast<ui::Dialog&>(d).setItemText(1001, QStringLiteral("100"));
        return int(ui::IdOk);
    });
    script.answerMessage(ui::IdOk); // the refusal of 100
    script.answerDialog([](QDialog& d) {
        static_cast<ui::Dialog&>(d).setItemText(1001, QStringLiteral("8"));
        return int(ui::IdOk);
    });

    CountDialog refused;
    // The script pressed OK, but 100 fails validate, so the result is Rejected.
    EXPECT_EQ(refused.doModal(), QDialog::Rejected);
    EXPECT_FALSE(refused.count.has_value());

    CountDialog accepted;
    EXPECT_EQ(accepted.doModal(), ui::IdOk);
    EXPECT_EQ(accepted.count, std::optional<int>(8));

    // The first dialog, the message refusing 100, and the second dialog.
    ASSERT_EQ(script.questions().size(), 3u);
    EXPECT_EQ(script.questions()[0].kind, ui::ScriptedHost::Kind::Dialog);
    EXPECT_EQ(script.questions()[0].text, QStringLiteral("dlg650"));
    EXPECT_EQ(script.questions()[1].text, QStringLiteral("Please enter an integer between 1 and 64."));
    EXPECT_EQ(script.unanswered(), 0);
}

TEST(Host, SystemColoursComeFromThePalette)
{
    QPalette palette;
    palette.setColor(QPalette::Active, QPalette::Button, QColor(1, 2, 3));
    palette.setColor(QPalette::Active, QPalette::Dark, QColor(10, 20, 30));
    // Grey text comes from the Disabled group, unlike the two Active colours above. Blue is one
    // higher than the rest, so swapped channels would show.
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(128, 128, 129));
    EXPECT_EQ(ui::toColorRef(ui::sysQColor(ui::ColorBtnFace, palette)), 0x030201u);
    // 10, 20 and 30 are 0x0A, 0x14 and 0x1E, with red in the lowest byte.
    EXPECT_EQ(ui::toColorRef(ui::sysQColor(ui::ColorBtnShadow, palette)), 0x1E140Au);
    EXPECT_EQ(ui::toColorRef(ui::sysQColor(ui::ColorGrayText, palette)), 0x818080u);
    // An index that stands for no system colour gives black.
    EXPECT_EQ(ui::sysQColor(999, palette), QColor(0, 0, 0));
    EXPECT_EQ(ui::fromColorRef(0x0094E2FF), QColor(0xFF, 0xE2, 0x94));
}
