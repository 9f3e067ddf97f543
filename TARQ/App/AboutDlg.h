#pragma once
#include <QString>

#include "Session/AcquisitionSession.h"
#include "UiKit/Dialog.h"

class CHyperLink;
class QLabel;
class QTextEdit;

// The About box (template 100): cards and channels found, product title, version, two links,
// the legal notice and the list of cards with their firmware versions.
class CAboutDlg : public ui::Dialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 100;

    // On the program's session.
    explicit CAboutDlg(QWidget* parent = nullptr);
    explicit CAboutDlg(IAcquisitionSession& session, QWidget* parent = nullptr);

    // Fills the controls; called by the constructor.
    bool OnInitDialog();

    // "%x.%x.%x" of a card's firmware word, its top bit ignored.
    static QString FirmwareText(uint32_t word);

private:
    IAcquisitionSession& m_session;
    QString m_strVersion;
    QLabel* m_cards;
    QLabel* m_title;
    QLabel* m_version;
    CHyperLink* m_mail;
    CHyperLink* m_web;
    QTextEdit* m_notice;
    QTextEdit* m_hardware;
};
