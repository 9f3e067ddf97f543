// The networked-device settings' address picker and device-channel editor, worked through
// their controls.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>

#include <string>
#include <vector>

#include "KEMCommon/Language.h"
#include "KEMDialog/TOLMDialogs.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"

namespace {

// SetUp selects the language whose texts the tests compare, so it has to run before a dialog is
// built. TearDown writes the fixed values 0 and 4, not whatever was there before. The host is
// declared ahead of the object that is built from it.
class TOLMDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_LanguageIndex.store(1);
        g_PrimaryLanguageId.store(9);
    }
    void TearDown() override
    {
        g_LanguageIndex.store(0);
        g_PrimaryLanguageId.store(4);
    }
    ui::ScriptedHost m_host;
    ui::ScopedHost m_scopedHost{m_host};
};

TEST_F(TOLMDialogs, ChannelEditorTakesOneToNineDigitsOnly)
{
    CDialogTOLMChannel dialog;
    dialog.m_deviceNo = "A-7";
    // The dialog is never run, so its initialisation is called by hand; it fills the channel edit
    // with 1.
    dialog.OnInitDialog();
    auto* channel = dialog.findChild<QLineEdit*>(ui::controlName(CDialogTOLMChannel::kEditChannel));
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->text(), QStringLiteral("1"));
    // The cases are a sign, a letter, no text and too many digits. 1234567890 would fit a 32-bit
    // int, so its refusal shows that the limit is on the number of digits.
    const char* refused[] = {"-1", "1a", "", "1234567890", "99999999999"};
    for (const char* text : refused) {
        channel->setText(text);
        dialog.accept();
        EXPECT_NE(dialog.result(), QDialog::Accepted) << text;
    }
    // Each refusal says why, once.
    ASSERT_EQ(m_host.questions().size(), std::size(refused));
    for (const auto& question : m_host.questions()) {
        EXPECT_EQ(question.kind, ui::ScriptedHost::Kind::Message);
        EXPECT_EQ(question.text, QStringLiteral("The Channel ID is error."));
    }
    // Leading zeros are allowed and the text is read as decimal, so 007 gives 7.
    channel->setText("007");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_channelNo, 7);
    EXPECT_EQ(dialog.m_deviceNo, QStringLiteral("A-7"));
    // The largest number of nine digits. The result is already Accepted from the step before, so
    // the stored number is what shows that this call worked.
    channel->setText("999999999");
    dialog.accept();
    EXPECT_EQ(dialog.m_channelNo, 999999999);
}

TEST_F(TOLMDialogs, AddressPickerHandsTheChosenAddressToItsOwner)
{
    CDialogTOLMAddress dialog;
    std::vector<QString> given;
    dialog.SetAdapters({{6, "0.0.0.0"}, {6, "192.168.3.4"}, {24, "127.0.0.1"}});
    dialog.SetAnchor(QRect(100, 200, 80, 20));
    dialog.OnInitDialog();
    ASSERT_EQ(dialog.List()->count(), 2);
    // The picker opens directly under its anchor: the same left edge, and 200 + 20 = 220 from the
    // top.
    EXPECT_EQ(dialog.pos(), QPoint(100, 220));
    dialog.List()->setCurrentRow(1); // no callback yet: nothing happens
    dialog.SetCallback([&given](const QString& address) { given.push_back(address); });
    // Moving from row 1 to row 0 reports the address once, and the double click reports it again
    // before closing with OK, hence two equal entries.
    dialog.List()->setCurrentRow(0);
    dialog.OnDblClk();
    EXPECT_EQ(given, (std::vector<QString>{"192.168.3.4", "192.168.3.4"}));
    EXPECT_EQ(dialog.result(), ui::IdOk);
}

TEST(AddressPicker, ListsAdaptersOfTheKnownKindsWithAnAddress)
{
    const std::vector<AdapterAddress> adapters = {
        {6, "192.168.1.20"}, {24, "127.0.0.1"}, {71, "10.0.0.5"}, {6, "0.0.0.0"}, {23, "10.8.0.1"}, {6, ""}};
    EXPECT_EQ(ListedAddresses(adapters), (std::vector<std::string>{"192.168.1.20", "127.0.0.1", "10.8.0.1"}));
    // This part asks the machine the test runs on, so it needs a loopback adapter there.
    bool loopback = false;
    for (const AdapterAddress& a : QueryAdapterAddresses())
        loopback = loopback || (a.Type == 24 && a.Address == "127.0.0.1");
    EXPECT_TRUE(loopback) << "the PC's loopback adapter is found";
}

} // namespace
