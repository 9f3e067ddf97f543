// The file question before acquisition under real keys (xdotool) and its own message boxes:
// a name that would put the recording outside the chosen folder is refused; a plain name with
// dots inside is taken.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>

#include "App/FileSaveDlg.h"
#include "FileSession.h"
#include "KEMCommon/Language.h"
#include "KEMCommon/SystemConfig.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "support/MessageBoxClicker.h"
#include "support/TempFolder.h"
#include "support/XInput.h"

TEST(FileQuestionInput, ANameThatIsAPathIsRefusedAndDotsInsideANameAreTaken)
{
    g_LanguageIndex.store(1);
    ui::ForwardingHost realBoxes;
    ui::ScopedHost scoped{realBoxes};
    tarq_test::TempFolder folder;
    const QString home = QDir::currentPath();
    FileSession session;
    session.path = folder.Path().string() + "/";
    CKEMFileSaveDlg dialog(session);
    dialog.move(40, 40);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    auto* name = dialog.findChild<QLineEdit*>(ui::controlName(CKEMFileSaveDlg::kEditName));
    ASSERT_NE(name, nullptr);
    tarq_test::MessageBoxClicker boxes;
    // Typed over the name and confirmed with Enter; the last one is taken and closes.
    const struct {
        const char* typed;
        bool taken;
    } cases[] = {{"a/b", false}, {"a\\b", false}, {"..", false}, {".", false}, {"run..2", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const QString typed = QString::fromLatin1(c.typed);
        tarq_test::ClickAt(name, name->rect().center());
        tarq_test::Xdo({QStringLiteral("key"), QStringLiteral("ctrl+a")});
        tarq_test::TypeKeys(typed);
        ASSERT_TRUE(QTest::qWaitFor([&] { return name->text() == typed; }, 20000));
        const qsizetype before = boxes.Count();
        tarq_test::Xdo({QStringLiteral("key"), QStringLiteral("Return")});
        if (c.taken) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 20000));
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(boxes.Count(), before);
            EXPECT_EQ(session.name, "run..2");
            EXPECT_EQ(session.stored, 1);
            // The store makes the recording under the name taken.
            EXPECT_TRUE(SystemConfig::IsSafeFileLabel(session.name));
            break;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.Count() == before + 1; }, 20000));
        EXPECT_EQ(boxes.Texts().back(), ui::str(613));
        ASSERT_TRUE(QTest::qWaitFor([&] {
            if (QApplication::activeModalWidget() == nullptr && !dialog.isActiveWindow())
                dialog.activateWindow();
            return dialog.isActiveWindow();
        }, 20000));
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(session.stored, 0);
    }
    QDir::setCurrent(home);
    g_LanguageIndex.store(0);
}
