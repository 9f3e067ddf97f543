/*
 * Builds the About box and fills it once from the session's driver, the program's version and the
 * string resources. The constructor creates the controls first and calls OnInitDialog last,
 * because that method writes through the control pointers. Driver properties are read only when a
 * driver is present; without one both counts stay 0 and the hardware list holds nothing but its
 * heading.
 */
#include "App/AboutDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPalette>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include "App/MainFrame.h"
#include "Session/CoreSession.h"
#include "App/TARQApp.h"
#include "SmallControls/HyperLink.h"
#include "UiKit/Res.h"

namespace {

constexpr unsigned kStrCardsFound = 250;
constexpr unsigned kStrProductTitle = 252;
constexpr unsigned kStrLegalNotice = 254;
constexpr unsigned kStrHitModule = 257;
constexpr unsigned kStrCardFirmware = 259;
// Bounds the card indexes asked for firmware: 0 to 63 are tried, and a higher one would not be
// listed.
constexpr int kMaxCards = 64;

constexpr const char* kOwnerMail = "support@morlith.example";
constexpr const char* kOwnerWeb = "https://www.morlith.example";

// Shows the address; opens it through the desktop, which an e-mail address reaches as a
// mailto link.
CHyperLink* makeLink(const char* address, int id, QWidget* parent)
{
    auto* link = new CHyperLink(parent);
    ui::setControlId(link, id);
    const QString text = QString::fromUtf8(address);
    // Sets only the visible text. OnInitDialog supplies the target, which for the mail address
    // differs from the text by its mailto: prefix.
    link->setText(text);
    return link;
}

} // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : CAboutDlg(ProgramSession(), parent) {}

CAboutDlg::CAboutDlg(IAcquisitionSession& session, QWidget* parent)
    : ui::Dialog(kTemplateId, parent), m_session(session), m_strVersion(QString::fromStdString(theApp.m_strVersion))
{
    setWindowTitle(ui::L("关于 TARQ", "About TARQ"));
    auto* layout = new QVBoxLayout(this);
    m_title = new QLabel(this);
    ui::setControlId(m_title, 1155);
    m_version = new QLabel(this);
    ui::setControlId(m_version, 1082);
    m_cards = new QLabel(this);
    ui::setControlId(m_cards, 1081);
    m_mail = makeLink(kOwnerMail, 1094, this);
    m_web = makeLink(kOwnerWeb, 1095, this);
    m_notice = new QTextEdit(this);
    ui::setControlId(m_notice, 1186);
    m_notice->setReadOnly(true);
    m_hardware = new QTextEdit(this);
    ui::setControlId(m_hardware, 1187);
    m_hardware->setReadOnly(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    for (QWidget* w : std::initializer_list<QWidget*>{m_title, m_version, m_cards, m_mail, m_web, m_notice, m_hardware, buttons})
        layout->addWidget(w);
    // A link is as wide as its text, so the hover and the click stay on it.
    layout->setAlignment(m_mail, Qt::AlignLeft);
    layout->setAlignment(m_web, Qt::AlignLeft);
    resize(460, 420);
    OnInitDialog();
}

QString CAboutDlg::FirmwareText(uint32_t word)
{
    // Clearing bit 31 keeps the first field within 0 to 7f. For example 0x81020003 becomes
    // 0x01020003 and gives 1.2.3; the fields are hexadecimal, so 0x010A0010 gives 1.a.10.
    word &= 0x7FFFFFFFu;
    return ui::fmt("%x.%x.%x", (word >> 24) & 0x7F, (word >> 16) & 0xFF, word & 0xFFFF);
}

bool CAboutDlg::OnInitDialog()
{
    m_version->setText(m_strVersion);
    const bool drive = m_session.Driver().Present;
    int64_t cards = 0;
    int64_t channels = 0;
    if (drive) {
        m_session.DriverProperty(0, 0, cards);
        m_session.DriverProperty(1, 0, channels);
    }
    m_cards->setText(ui::fmtRes(kStrCardsFound, static_cast<int>(cards), static_cast<int>(channels)));
    m_title->setText(ui::str(kStrProductTitle));
    m_mail->SetLinkUrl(QStringLiteral("mailto:") + QString::fromUtf8(kOwnerMail));
    m_web->SetLinkUrl(QString::fromUtf8(kOwnerWeb));

    // A text edit paints its background in the Base colour; giving it the Window colour makes the
    // read-only notice blend into the dialog.
    QPalette palette = m_notice->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    m_notice->setPalette(palette);
    m_notice->setPlainText(ui::str(kStrLegalNotice));

    QString list = ui::str(kStrHitModule) + QLatin1Char('\n');
    // An index that does not answer is skipped and does not end the list, so cards after a gap
    // still appear. Numbers shown are index + 1: if only 0 and 2 answer, the list shows cards 1
    // and 3.
    for (int i = 0; drive && i < kMaxCards; ++i) {
        int64_t word = 0;
        if (!m_session.DriverProperty(2, i, word))
            continue;
        list += ui::fmtRes(kStrCardFirmware, i + 1) + FirmwareText(static_cast<uint32_t>(word)) + QLatin1Char('\n');
    }
    m_hardware->setPlainText(list);
    return true;
}
