#pragma once
#include <QString>

#include "UiKit/Dialog.h"

// A one-line input: after OK the entered text, trimmed and never empty. The frame and the
// views ask their numbers with it.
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
