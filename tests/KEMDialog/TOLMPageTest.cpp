// The networked-device page offscreen: what it shows from "Config.Ini", what OK writes, the
// row commands through their dialogs, and the input check the sheet relies on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "KEMCommon/IniCache.h"
#include "KEMCommon/Language.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMDialog/TOLMDialogs.h"
#include "KEMDialog/TOLMSetPage.h"
#include "UiKit/Dialog.h"
#include "UiKit/Host.h"

namespace {

// GoogleTest builds a new fixture object for every case, so the scripted host starts with no
// questions or queued answers each time. Most message checks below compare English text, which
// depends on the language values set here.
class TOLMPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        IniCache::Load("");
        // The language is held in two places, and both are changed together here and put back
        // together in TearDown.
        g_SystemConfig.LangID = 9;
        g_PrimaryLanguageId.store(9);
    }
    void TearDown() override
    {
        // TearDown writes fixed values and does not restore saved ones, so whatever runs next
        // finds language 4 whichever language was set before the case.
        IniCache::Load("");
        g_SystemConfig.LangID = 4;
        g_PrimaryLanguageId.store(4);
    }

    static void Type(CKEMPropPage_TOLMSet& page, int id, const QString& text)
    {
        // The cast is unchecked, so the id has to belong to a line edit. setText replaces the
        // whole content at once and bypasses key handling; the address test sends real key events
        // for that reason.
        static_cast<QLineEdit*>(ui::findControl(&page, id))->setText(text);
    }
    static QString Text(CKEMPropPage_TOLMSet& page, int id) { return ui::controlText(ui::findControl(&page, id)); }
    static void Select(CKEMPropPage_TOLMSet& page, int row)
    {
        // Setting the current item this way also highlights it, which Modify and Delete depend on.
        // The row has to exist, because topLevelItem returns null for an index out of range.
        auto* list = static_cast<QTreeWidget*>(ui::findControl(&page, CKEMPropPage_TOLMSet::kListId));
        list->setCurrentItem(list->topLevelItem(row));
    }
    static std::vector<std::string> Names(const CKEMPropPage_TOLMSet& page)
    {
        // Joining both columns as "name:channel" in table order lets one comparison check the
        // content, the order and the number of rows.
        std::vector<std::string> names;
        for (const auto& row : page.TableRows())
            names.push_back(row.name + ":" + row.channel);
        return names;
    }

    // The host is declared before the scope that refers to it, so it is constructed first and
    // destroyed last. Swapping the two members would leave the scope with a reference to a dead
    // host.
    ui::ScriptedHost host;
    ui::ScopedHost scoped{host};
};

TEST_F(TOLMPageTest, ShowsTheStoredSettingsWithDefaultsForInvalidRateAndLength)
{
    // The settings must be in the cache before Create, which fills the controls from them.
    IniCache::SetString("TOLMAddress", "127.0.0.1");
    IniCache::SetString("TOLMPort", "5500");
    IniCache::SetString("TOLMSSampleFreq", "0");
    IniCache::SetString("TOLMSSampleLength", "131057");
    // The device map is stored as a count plus numbered key pairs: entry 0 is TOLM0 with Channel0,
    // entry 1 is TOLM1 with Channel1.
    IniCache::SetString("TOLMCount", "2");
    IniCache::SetString("TOLM0", "A1");
    IniCache::SetString("Channel0", "3");
    IniCache::SetString("TOLM1", "B2");
    IniCache::SetString("Channel1", "1");
    CKEMPropPage_TOLMSet page;
    page.Create();
    EXPECT_EQ(Text(page, CKEMPropPage_TOLMSet::kAddressId), "127.0.0.1");
    EXPECT_EQ(Text(page, CKEMPropPage_TOLMSet::kPortId), "5500");
    // The rate 0 and the length 131057 are both out of range, and each is shown as 10000. The
    // length default on display differs from the one OK writes, which the next test expects to be
    // 6000.
    EXPECT_EQ(Text(page, CKEMPropPage_TOLMSet::kRateId), "10000");
    EXPECT_EQ(Text(page, CKEMPropPage_TOLMSet::kLengthId), "10000");
    EXPECT_EQ(Names(page), (std::vector<std::string>{"A1:3", "B2:1"}));
    EXPECT_FALSE(ui::findControl(&page, CKEMPropPage_TOLMSet::kSampleSetupId)->isEnabled());
}

TEST_F(TOLMPageTest, OkWritesTheFieldsAndTheDeviceMapWithDefaultsForInvalidNumbers)
{
    CKEMPropPage_TOLMSet page;
    page.Create();
    Type(page, CKEMPropPage_TOLMSet::kAddressId, "127.0.0.1");
    Type(page, CKEMPropPage_TOLMSet::kPortId, "6000");
    Type(page, CKEMPropPage_TOLMSet::kRateId, "0");
    Type(page, CKEMPropPage_TOLMSet::kLengthId, "200000");
    page.AppendRow("A1", "4");
    page.AppendRow("B2", "2");
    // The third row repeats device A1 with another channel. OnOK does not refuse it, since finding
    // duplicates is the job of ValidateInput, which is not called here.
    page.AppendRow("A1", "7");
    page.OnOK();
    EXPECT_EQ(IniCache::GetString("TOLMAddress"), "127.0.0.1");
    EXPECT_EQ(IniCache::GetString("TOLMPort"), "6000");
    // The rate 0 is stored as 10000 and the length 200000 as 6000, so an invalid number never
    // reaches the settings as typed.
    EXPECT_EQ(IniCache::GetInt("TOLMSSampleFreq"), 10000);
    EXPECT_EQ(IniCache::GetInt("TOLMSSampleLength"), 6000);
    // The map is read back through its own loader, so the check covers the whole round trip. Three
    // rows went in and two entries come out: A1 appears once and carries 7, the channel of its
    // last row.
    CTOLMChannel map;
    map.Load();
    ASSERT_EQ(map.Entries().size(), 2u);
    EXPECT_EQ(map.Entries()[0].name, "A1");
    EXPECT_EQ(map.Entries()[0].channel, 7);
    EXPECT_EQ(map.Entries()[1].name, "B2");
}

TEST_F(TOLMPageTest, RowCommandsGoThroughTheDeviceDialog)
{
    CKEMPropPage_TOLMSet page;
    page.Create();
    // Builds a handler that fills both fields and closes the dialog as if OK had been pressed.
    // Name and channel are captured by value because the handler runs later, when a row command
    // opens the dialog.
    auto fill = [](const QString& name, const QString& channel) {
        return [name, channel](QDialog& dialog) {
            static_cast<QLineEdit*>(ui::findControl(&dialog, CDialogTOLMChannel::kEditDevice))->setText(name);
            static_cast<QLineEdit*>(ui::findControl(&dialog, CDialogTOLMChannel::kEditChannel))->setText(channel);
            return static_cast<int>(ui::IdOk);
        };
    };
    // The answer has to be queued before OnAdd, because the dialog opens inside that call and
    // takes its answer there.
    host.answerDialog(fill("A1", "1"));
    page.OnAdd();
    host.answerDialog(fill("B2", "2"));
    page.OnAdd();
    // A channel that is not all digits keeps the dialog open: the row stays as it was.
    host.answerDialog(fill("C3", "-3"));
    page.OnAdd();
    EXPECT_EQ(Names(page), (std::vector<std::string>{"A1:1", "B2:2"}));
    EXPECT_EQ(host.questions().back().text, "The Channel ID is error.");

    // Modify works on the highlighted row, so row 0 is selected first. The dialog's values then
    // replace both columns of that row in place, without moving it.
    Select(page, 0);
    host.answerDialog(fill("A9", "9"));
    page.OnModify();
    EXPECT_EQ(Names(page), (std::vector<std::string>{"A9:9", "B2:2"}));

    // The modified row is still highlighted, so Delete removes A9 without a new selection.
    page.OnDelete();
    EXPECT_EQ(Names(page), (std::vector<std::string>{"B2:2"}));
    auto* list = static_cast<QTreeWidget*>(ui::findControl(&page, CKEMPropPage_TOLMSet::kListId));
    // The first column holds the position counted from 1. B2 was the second row and must show "1"
    // once the row above it is gone.
    EXPECT_EQ(list->topLevelItem(0)->text(0), "1");
}

// Modify, Delete and the Delete key act on the highlighted row only: the row the keyboard focus
// sits on after tabbing into the list is not highlighted, and stays.
TEST_F(TOLMPageTest, RowCommandsActOnTheHighlightedRowOnly)
{
    CKEMPropPage_TOLMSet page;
    page.Create();
    page.AppendRow("A1", "1");
    page.AppendRow("B2", "2");
    auto* list = static_cast<QTreeWidget*>(ui::findControl(&page, CKEMPropPage_TOLMSet::kListId));
    // Qt keeps the current item and the selection apart. NoUpdate makes row 0 current without
    // highlighting it, and the assertion after it confirms that starting point before the commands
    // are tried.
    list->setCurrentItem(list->topLevelItem(0), 0, QItemSelectionModel::NoUpdate);
    ASSERT_TRUE(list->selectedItems().isEmpty());
    page.OnModify();
    page.OnDelete();
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(Names(page), (std::vector<std::string>{"A1:1", "B2:2"}));
    // Without a highlighted row the commands do nothing at all; they do not even show a message.
    EXPECT_TRUE(host.questions().empty());
    page.OnOK();
    CTOLMChannel map;
    map.Load();
    EXPECT_EQ(map.Entries().size(), 2u);

    // Row 0 is still the current item while row 1 is now the highlighted one. The Delete key
    // removes B2, which proves that the selection decides and not the focus.
    list->topLevelItem(1)->setSelected(true);
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(Names(page), (std::vector<std::string>{"A1:1"}));
}

// The listen address is an IP address control: a name, typed, pasted or composed, does not get
// in, and the blank fields of a started address are stored as 0.
TEST_F(TOLMPageTest, TheListenAddressTakesOnlyAnAddress)
{
    CKEMPropPage_TOLMSet page;
    page.Create();
    Type(page, CKEMPropPage_TOLMSet::kPortId, "5000");
    auto* address = static_cast<QLineEdit*>(ui::findControl(&page, CKEMPropPage_TOLMSet::kAddressId));
    // One typing attempt: the keys sent, the text left in the control and the value OK stores for
    // it.
    struct Case {
        const char* typed;
        const char* shown;
        const char* stored;
    };
    const Case cases[] = {
        {"lab-pc.local", "", ""},          {"10.0.0.5", "10.0.0.5", "10.0.0.5"},
        {"10.0.300.5", "10.0.30.5", "10.0.30.5"}, {"1.2.3.4.5", "1.2.3.45", "1.2.3.45"},
        {"192.168.1", "192.168.1", "192.168.1.0"}, {"10..5", "10.5", "10.5.0.0"},
    };
    for (const Case& c : cases) {
        address->clear();
        QTest::keyClicks(address, QString::fromUtf8(c.typed));
        EXPECT_EQ(address->text(), QString::fromUtf8(c.shown)) << c.typed;
        page.OnOK();
        EXPECT_EQ(IniCache::GetString("TOLMAddress"), c.stored) << c.typed;
    }

    // Pasting and input method text arrive without key presses, so each needs its own check that
    // the name and the composed characters stay out.
    address->clear();
    QApplication::clipboard()->setText(QStringLiteral("lab-pc.local"));
    address->paste();
    QInputMethodEvent composed;
    composed.setCommitString(QStringLiteral("中文"));
    QApplication::sendEvent(address, &composed);
    EXPECT_EQ(address->text(), QString());
    EXPECT_EQ(page.ValidateInput(), 1);
    // Exactly one question also shows that the typing, the OnOK calls and the refused paste above
    // stayed silent.
    ASSERT_EQ(host.questions().size(), 1u);
    EXPECT_EQ(host.questions()[0].text, "No IP address is set");

    // A valid address does get in through the clipboard, so the paste above was refused for its
    // content and not because pasting is off.
    QApplication::clipboard()->setText(QStringLiteral("10.1.2.3"));
    address->paste();
    EXPECT_EQ(address->text(), QStringLiteral("10.1.2.3"));
}

TEST_F(TOLMPageTest, ValidationShowsTheFirstProblemAndWritesNothing)
{
    // One set of inputs and the message expected for it. The rows are name and channel pairs.
    struct Case {
        const char* address;
        const char* port;
        std::vector<std::pair<std::string, std::string>> rows;
        const char* rate;
        const char* length;
        QString message; // empty: valid
    };
    // The checks run in the order address, port, device names, channels, then rate with length.
    // The name case uses three different channels and the channel case two different names, so
    // only one rule can fail in each. With rate 1, a length of 999 gives 999 x 1 / 1000 = 0 points
    // and is refused, while 1000 gives one point. 131055 is the longest length accepted here.
    const Case cases[] = {
        {"", "", {}, "10000", "6000", "No IP address is set"},
        {"127.0.0.1", "", {}, "10000", "6000", "Port number is not set"},
        {"127.0.0.1", "5000", {{"A", "1"}, {"B", "2"}, {"A", "3"}}, "10000", "6000", "The device number is repeated."},
        {"127.0.0.1", "5000", {{"A", "1"}, {"B", "1"}}, "10000", "6000", "The Channel ID is repeated."},
        // Rates below 1000 K/s are fine as long as length x rate / 1000 reaches one point.
        {"127.0.0.1", "5000", {}, "500", "6000", ""},
        {"127.0.0.1", "5000", {}, "1", "999", QStringLiteral("采样率或者采样长度错误。")},
        {"127.0.0.1", "5000", {}, "1", "1000", ""},
        {"127.0.0.1", "5000", {}, "10000", "131056", QStringLiteral("采样率或者采样长度错误。")},
        {"127.0.0.1", "5000", {}, "10000", "131055", ""},
        {"127.0.0.1", "5000", {}, "10000", "-5", QStringLiteral("采样率或者采样长度错误。")},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh page, so rows from an earlier case cannot cause a repeat. The
        // host is shared by all cases, so questions are counted from the value taken just before
        // the check.
        CKEMPropPage_TOLMSet page;
        page.Create();
        Type(page, CKEMPropPage_TOLMSet::kAddressId, c.address);
        Type(page, CKEMPropPage_TOLMSet::kPortId, c.port);
        Type(page, CKEMPropPage_TOLMSet::kRateId, c.rate);
        Type(page, CKEMPropPage_TOLMSet::kLengthId, c.length);
        for (const auto& [name, channel] : c.rows)
            page.AppendRow(name, channel);
        const size_t asked = host.questions().size();
        EXPECT_EQ(page.ValidateInput(), c.message.isEmpty() ? 0 : 1) << c.rate << " " << c.length;
        if (c.message.isEmpty()) {
            EXPECT_EQ(host.questions().size(), asked);
        } else {
            ASSERT_EQ(host.questions().size(), asked + 1);
            EXPECT_EQ(host.questions().back().text, c.message);
        }
    }
    // ValidateInput only reads the controls. After all the cases the address is still unset in the
    // settings, because storing is left to OnOK.
    EXPECT_TRUE(IniCache::GetString("TOLMAddress").empty());
}

TEST_F(TOLMPageTest, RefreshMessagesCarryNoIconAndTheNetworkQuestionNoCaption)
{
    CKEMPropPage_TOLMSet page;
    page.Create();
    // A refresh that found fewer identities than addresses brings its own question.
    CKEMPropPage_TOLMSet::RefreshResult short_;
    short_.message = "The IP addresses of the computer and the device may not be on the same network segment.";
    // The question is a Yes/No one, and its answer is queued before the result is applied.
    host.answerMessage(ui::IdNo);
    page.ApplyRefreshResult(short_);
    // Two devices on different ports that send to an address this PC does not have.
    CKEMPropPage_TOLMSet::RefreshResult found;
    // The records become D9000 and D9001, with one target address and two different ports. The
    // differing ports bring the inconsistency message and the foreign address brings the network
    // question.
    for (const char* port : {"9000", "9001"}) {
        TOLMDeviceInfo record;
        record.Set("device_id", std::string("D") + port);
        record.Set("k9t_target_ip", "203.0.113.7");
        record.Set("k9t_target_port", port);
        found.identities.push_back(record.Get("device_id"));
        found.records.push_back(record);
    }
    // Applying this result asks twice, so two answers are queued in the order the questions come:
    // first the plain message, then the Yes/No question.
    host.answerMessage(ui::IdOk);
    host.answerMessage(ui::IdNo);
    page.ApplyRefreshResult(found);

    // What one question must look like. Its text may begin with either language's prefix; the
    // first entry has English in both, because that message is passed in ready-made.
    struct Expected {
        const char* zh;
        const char* en;
        ui::Buttons buttons;
        bool noCaption;
    };
    const Expected expected[] = {
        {"The IP addresses", "The IP addresses of the computer and the device may not be", ui::Buttons::YesNo, false},
        {"设备数据传输配置不一致", "Device data transmission configuration is inconsistent", ui::Buttons::Ok, false},
        {"电脑和设备IP不在同一个网段", "The IP addresses of the computer and the device are not in the same network segment",
         ui::Buttons::YesNo, true},
    };
    // The count is asserted because the loop indexes the recorded questions with the same index as
    // the expected list.
    ASSERT_EQ(host.questions().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const ui::ScriptedHost::Question& q = host.questions()[i];
        EXPECT_TRUE(q.text.startsWith(QString::fromUtf8(expected[i].zh)) ||
                    q.text.startsWith(QString::fromUtf8(expected[i].en)))
            << i;
        EXPECT_EQ(q.icon, ui::Icon::None) << i;
        EXPECT_EQ(q.buttons, expected[i].buttons) << i;
        EXPECT_EQ(q.noCaption, expected[i].noCaption) << i;
    }
}

} // namespace
