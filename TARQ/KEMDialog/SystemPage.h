#pragma once
// The base of the settings pages that edit program-wide values of the configuration rather
// than channel rows. A page fills its controls from the configuration when it is first shown
// and writes them back only in OnOK, which the sheet calls for pages that were shown.
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

#include "UiKit/Dialog.h"

class QCheckBox;
class QKeyEvent;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

class CKEMSystemPage : public ui::Dialog {
    Q_OBJECT
public:
    ~CKEMSystemPage() override;

    // First activation: builds the controls, then OnInitDialog.
    void Create();
    bool IsCreated() const { return m_created; }
    // The tab title in the sheet, in the current language.
    QString Caption() const { return m_caption; }

    // The sheet's calls. OnKillActive takes the control values and checks them: false keeps
    // the user on the page (the user has been told why).
    virtual bool OnInitDialog() { return true; }
    virtual bool OnSetActive() { return true; }
    virtual bool OnKillActive();
    virtual void OnOK() {}
    virtual void OnCancel() {}

protected:
    CKEMSystemPage(int templateId, QString caption, QWidget* parent);

    virtual void CreateControls() = 0;
    // Escape and Enter belong to the sheet, not to the page.
    void keyPressEvent(QKeyEvent* event) override;
    // Takes the control values into the page's members; ranges are checked with the standard
    // range message. False when a value was refused.
    virtual bool TakeValues() { return true; }
    // Ends an edit in progress, as a click on the page would: the focused control gives up
    // the focus, so its leave-focus handling runs first.
    void EndFocusedEdit();

    // Control builders: a labelled control in row of layout.
    QLineEdit* AddEdit(QGridLayout* layout, int row, int id, const QString& label, int column = 0);
    // The same with an edit that takes only the characters of a decimal number.
    QLineEdit* AddNumEdit(QGridLayout* layout, int row, int id, const QString& label, int column = 0);
    QCheckBox* AddCheck(QGridLayout* layout, int row, int id, const QString& text, int column = 0, int span = 2);
    QPushButton* AddButton(QGridLayout* layout, int row, int column, int id, const QString& text);

    QString Text(int id) const { return itemText(id); }
    void SetText(int id, const QString& text) { setItemText(id, text); }
    bool Checked(int id) const;
    void SetChecked(int id, bool checked);

private:
    QLineEdit* PlaceEdit(QLineEdit* edit, QGridLayout* layout, int row, int id, const QString& label, int column);

    QString m_caption;
    bool m_created = false;
};

namespace kemdialog {

// The text with blanks removed at both ends and one "/" at its end; "" when only blanks.
std::string TrimmedFolder(const std::string& folder);
// A floating-point number at the start of text, as far as it reads as one; 0 when nothing
// does (and for infinities and NaN).
double ParseLenientDouble(const std::string& text);
// value truncated towards zero, held to 0..4294967295.
uint32_t TruncateToUint32(double value);

} // namespace kemdialog
