#pragma once
#include <QString>

#include <cstdint>
#include <vector>

#include "Session/AcquisitionSession.h"
#include "UiKit/Dialog.h"

class QDateEdit;
class QTextEdit;
class QTimeEdit;
class QTreeWidget;
class QTreeWidgetItem;

// Tag moments are civil date and time (as the pickers show them) plus nanoseconds; the
// arithmetic here knows no time zone, so a tag never moves by a daylight-saving hour.
namespace tag_time {

// Whole seconds of a civil date and time since 1970-01-01 00:00:00.
int64_t CivilSeconds(const SYSTEMTIME& t);
// The moment t + ns, to the millisecond.
SYSTEMTIME AddNs(const SYSTEMTIME& t, uint64_t ns);

// What the editor shows for a base moment and an offset: the moment to the second (0 for a
// base before 1900), and its milli-, micro- and nanoseconds.
struct Fields {
    int64_t Seconds = 0;
    unsigned Ms = 0;
    unsigned Us = 0;
    unsigned Ns = 0;
};
Fields FieldsFrom(const SYSTEMTIME& base, uint64_t offset);
// The offset from the base to the moment the fields give, at 100 ns resolution. A moment
// before the base (an earlier second, or fewer milliseconds within the base second) is the
// base itself.
uint64_t OffsetFrom(const SYSTEMTIME& base, const Fields& chosen);

// The tag of a moment: the base and the offset as the settings store them (an offset too
// large for the settings moves its whole milliseconds into the base).
SessionTag MakeTag(const SYSTEMTIME& base, uint64_t offset);
// "%2d:%02d:%02d:%02d:%03d:%03d:%03d": day, hour, minute, second, milli-, micro- and
// nanoseconds of the tag's moment.
QString TagTimeText(const SessionTag& tag);

} // namespace tag_time

// The tag editor: the moment of a new tag to 100 ns and its remark.
class CKEMAddTagDlg : public ui::Dialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 327;
    static constexpr int kEditRemark = 1292;
    static constexpr int kDate = 1290;
    static constexpr int kTime = 1291;
    static constexpr int kEditMs = 1293;
    static constexpr int kEditUs = 1294;
    static constexpr int kEditNs = 1295;
    static constexpr int kMaxRemark = 512;

    // base null: now, offset 0; offset null: 0.
    CKEMAddTagDlg(const SYSTEMTIME* base, const uint64_t* offset, QWidget* parent = nullptr);

    const SYSTEMTIME& Base() const { return m_base; }
    uint64_t Offset() const { return m_offset; }
    const QString& Remark() const { return m_remark; }

    // Typing beyond the remark's limit: the text stays as it was and the user is told.
    void OnMaxText();

protected:
    bool validate() override;

private:
    void OnRemarkChanged();

    SYSTEMTIME m_base{};
    uint64_t m_offset = 0;
    QString m_remark;
    QString m_lastRemark;
    QTextEdit* m_remarkEdit = nullptr;
    QDateEdit* m_date = nullptr;
    QTimeEdit* m_time = nullptr;
};

// The tag list: follows the settings' tags (refreshed on every tag change) and, during a
// replay, positions the replay at a tag on a double click. Modeless.
class CKEMTagDlg : public ui::Dialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 218;
    static constexpr int kList = 1085;

    explicit CKEMTagDlg(IAcquisitionSession& session, QWidget* parent = nullptr);

    void RefreshList();
    void OnDblClkList();
    QTreeWidget* List() const { return m_list; }
    const std::vector<SessionTag>& TagCopy() const { return m_tags; }

private:
    IAcquisitionSession& m_session;
    QTreeWidget* m_list = nullptr;
    std::vector<SessionTag> m_tags;
    SessionSubscription m_events;
};
