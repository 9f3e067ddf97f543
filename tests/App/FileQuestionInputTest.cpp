// The file question before acquisition under real keys (xdotool) and its own message boxes:
// a name the store would refuse, typed or pasted, is refused before the question closes; a
// plain name with dots inside is taken.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QTest>

#include <fstream>
#include <memory>

#include "App/FileSaveDlg.h"
#include "FileSession.h"
#include "KEMCommon/SystemConfig.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "support/MessageBoxClicker.h"
#include "support/TempFolder.h"
#include "support/XInput.h"

namespace {

// The question shown and active over a folder of its own.
class FileQuestionInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        session.path = folder.Path().string() + "/";
        dialog = std::make_unique<CKEMFileSaveDlg>(session);
        dialog->move(40, 40);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        name = dialog->findChild<QLineEdit*>(ui::controlName(CKEMFileSaveDlg::kEditName));
        ASSERT_NE(name, nullptr);
    }
    void TearDown() override
    {
        dialog.reset();
        QDir::setCurrent(home);
    }

    // The name replaced by text, typed or pasted with real keys, and Enter pressed.
    void Enter(const QString& text, bool paste)
    {
        tarq_test::ClickAt(name, name->rect().center());
        tarq_test::Xdo({QStringLiteral("key"), QStringLiteral("ctrl+a")});
        if (paste) {
            QApplication::clipboard()->setText(text);
            tarq_test::Xdo({QStringLiteral("key"), QStringLiteral("ctrl+v")});
        } else {
            tarq_test::TypeKeys(text);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return name->text() == text; }, 20000)) << name->text().toStdString();
        tarq_test::Xdo({QStringLiteral("key"), QStringLiteral("Return")});
    }

    // Refused with reason: the question stays, and nothing is stored or moved.
    void ExpectRefused(const QString& reason)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.Count() == refusals + 1; }, 20000));
        ++refusals;
        EXPECT_EQ(boxes.Texts().back(), reason);
        ASSERT_TRUE(QTest::qWaitFor([&] {
            if (QApplication::activeModalWidget() == nullptr && !dialog->isActiveWindow())
                dialog->activateWindow();
            return dialog->isActiveWindow();
        }, 20000));
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(session.stored, 0);
        EXPECT_EQ(QDir::currentPath(), home);
    }

    const QString home = QDir::currentPath();
    ui::ForwardingHost realBoxes;
    ui::ScopedHost scoped{realBoxes};
    tarq_test::TempFolder folder;
    FileSession session;
    std::unique_ptr<CKEMFileSaveDlg> dialog;
    QLineEdit* name = nullptr;
    tarq_test::MessageBoxClicker boxes;
    qsizetype refusals = 0;
};

} // namespace

// Each name the store would refuse, typed and confirmed with Enter, is refused with the saving
// page's reason while the question stays open; a plain name with dots inside is taken.
TEST_F(FileQuestionInput, NamesTheStoreWouldRefuseAreRefusedWithTheSavingPagesReason)
{
    const QString unsafe = QString::fromUtf8("文件名称不能包含字符 \\ / : * ? \" < > | 或控制字符，也不能以 . 开头。");
    const QString underscore = QString::fromUtf8("文件名称中不能包含字符“_”。");
    // ext4 and tmpfs hold names of 255 bytes; the store adds "_", 15 time digits, ".pra" and a
    // recomputation's ".bak" with two digits: 26.
    const QString tooLong = QString::fromUtf8("文件名称过长：此文件夹中的文件名称最多 229 个字节（一个汉字占 3 个字节）。");
    const struct {
        QString typed;
        QString reason;
    } cases[] = {
        {QStringLiteral("a:b"), unsafe},     {QStringLiteral("a*b"), unsafe},  {QStringLiteral("a?b"), unsafe},
        {QStringLiteral("a\"b"), unsafe},   {QStringLiteral("a<b"), unsafe},  {QStringLiteral("a>b"), unsafe},
        {QStringLiteral("a|b"), unsafe},     {QStringLiteral("a/b"), unsafe},  {QStringLiteral("a\\b"), unsafe},
        {QStringLiteral(".."), unsafe},      {QStringLiteral("."), unsafe},    {QStringLiteral(".run"), unsafe},
        {QStringLiteral("run_1"), underscore}, {QString(230, QLatin1Char('x')), tooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        ASSERT_NO_FATAL_FAILURE(Enter(c.typed, false));
        ASSERT_NO_FATAL_FAILURE(ExpectRefused(c.reason));
    }
    // 77 Chinese characters, pasted, are 231 bytes.
    ASSERT_NO_FATAL_FAILURE(Enter(QString(77, QChar(0x6570)), true));
    ASSERT_NO_FATAL_FAILURE(ExpectRefused(tooLong));

    ASSERT_NO_FATAL_FAILURE(Enter(QStringLiteral("run..2"), false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 20000));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(boxes.Count(), refusals);
    EXPECT_EQ(session.name, "run..2");
    EXPECT_EQ(session.stored, 1);
}

// Pasted text meets the rules of typed keys: a control character or a colon pasted is refused;
// the longest name the folder takes, pasted, is taken, and the store makes the recording
// under it.
TEST_F(FileQuestionInput, PastedNamesMeetTheRulesOfTypedOnes)
{
    const QString unsafe = QString::fromUtf8("文件名称不能包含字符 \\ / : * ? \" < > | 或控制字符，也不能以 . 开头。");
    for (const QString& pasted : {QStringLiteral("a\tb"), QStringLiteral("a\x01b"), QStringLiteral("C:run")}) {
        SCOPED_TRACE(pasted.toStdString());
        ASSERT_NO_FATAL_FAILURE(Enter(pasted, true));
        ASSERT_NO_FATAL_FAILURE(ExpectRefused(unsafe));
    }
    const QString longest(229, QLatin1Char('y'));
    ASSERT_NO_FATAL_FAILURE(Enter(longest, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 20000));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(session.name, longest.toStdString());
    // The longest file the store makes from it, and the one a recomputation sets aside, fit.
    const std::string file = session.path + session.name + "_261217093012045.pra.bak99";
    EXPECT_TRUE(std::ofstream(file).good()) << file;
}
