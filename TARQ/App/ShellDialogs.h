#pragma once
#include <QRect>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "UiKit/Dialog.h"

class QListWidget;

// A one-line input: after OK the entered text, trimmed and never empty.
class CDialogCommonInput : public ui::Dialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 673;
    static constexpr int kEdit = 1193;
    static constexpr int kPrompt = 1194;

    explicit CDialogCommonInput(QWidget* parent = nullptr);

    void SetPrompt(const QString& prompt) { m_prompt = prompt; }
    void SetCaption(const QString& caption) { m_caption = caption; }
    void SetInitialText(const QString& text) { m_initial = text; }
    const QString& EnteredText() const { return m_entered; }

    // Fills the controls from the members, then runs the dialog modally.
    int DoModal();
    void OnInitDialog();

protected:
    bool validate() override;

private:
    QString m_prompt;
    QString m_caption;
    QString m_initial = QStringLiteral("0");
    QString m_entered;
};

// One network adapter as the address picker sees it: its interface type number (1 other,
// 6 Ethernet, 24 loopback, ...) and its first IPv4 address.
struct AdapterAddress {
    int Type = 0;
    std::string Address;
};
// The PC's adapters with an IPv4 address, in the system's order.
std::vector<AdapterAddress> QueryAdapterAddresses();
// The addresses the picker lists: adapters of the listed types, without "0.0.0.0".
std::vector<std::string> ListedAddresses(const std::vector<AdapterAddress>& adapters);

// Picks one of the PC's IP addresses for the networked-device settings; opens under the
// anchor rectangle and hands every selected address to the owner.
class CDialogTOLMAddress : public ui::Dialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 653;
    static constexpr int kList = 1300;

    explicit CDialogTOLMAddress(QWidget* parent = nullptr);

    void SetAnchor(const QRect& screenRect) { m_anchor = screenRect; }
    void SetCallback(std::function<void(const QString&)> callback) { m_callback = std::move(callback); }
    // The adapters to list; the PC's own unless a caller set others.
    void SetAdapters(std::vector<AdapterAddress> adapters)
    {
        m_adapters = std::move(adapters);
        m_haveAdapters = true;
    }
    QListWidget* List() const { return m_list; }

    int DoModal();
    void OnInitDialog();
    void OnSelChange();
    void OnDblClk();

private:
    QRect m_anchor;
    std::function<void(const QString&)> m_callback;
    std::vector<AdapterAddress> m_adapters;
    bool m_haveAdapters = false;
    QListWidget* m_list = nullptr;
};

// One device-number and channel pair of the networked-device settings.
class CDialogTOLMChannel : public ui::Dialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 654;
    static constexpr int kEditDevice = 1099;
    static constexpr int kEditChannel = 1100;

    explicit CDialogTOLMChannel(QWidget* parent = nullptr);

    int DoModal();
    void OnInitDialog();

    QString m_deviceNo;
    int m_channelNo = 1;

protected:
    bool validate() override;
};
