#pragma once
// The two small dialogs of the networked-device page: choosing one of the PC's addresses and
// editing one row of the device table.
#include <string>
#include <vector>

#include "UiKit/Dialog.h"

class ICallback;
class QListWidget;

// The main frame's shell has dialogs of the same ids under the same names; these are the
// page's own.
namespace tolm_page {

// Dialog 653: the PC's addresses; OK hands the chosen one to the opener's callback (code 0,
// parameter a pointer to the address text, valid during the call).
class CDialogTOLMAddress : public ui::Dialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 653;
    static constexpr int kListId = 1300;

    CDialogTOLMAddress(ICallback* callback, const std::vector<std::string>& addresses, QWidget* parent = nullptr);
    // The first address of each wired interface, as text.
    static std::vector<std::string> PcAddresses();

protected:
    bool validate() override;

private:
    ICallback* m_callback;
    QListWidget* m_list = nullptr;
};

// Dialog 654: a device name (free text) and its channel (digits only).
class CDialogTOLMChannel : public ui::Dialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 654;
    static constexpr int kNameId = 1099;
    static constexpr int kChannelId = 1100;

    CDialogTOLMChannel(const std::string& name, int channel, QWidget* parent = nullptr);

    const std::string& Name() const { return m_name; }
    int Channel() const { return m_channel; }

protected:
    bool validate() override;

private:
    std::string m_name;
    int m_channel = 0;
};

} // namespace tolm_page
