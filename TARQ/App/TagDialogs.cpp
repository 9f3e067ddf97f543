/*
 * Edits a time tag with its remark, and lists a session's tags so that a double-click can seek the
 * replay to one. A tag's time is a calendar time with milliseconds plus an offset in nanoseconds;
 * the tag_time functions convert between that pair, the editor's separate fields and the displayed
 * text. The editor splits the offset into fields when it opens and joins them again in validate.
 * The list dialog reloads its rows whenever the session announces a tag update.
 */
#include "App/TagDialogs.h"

#include <QDateEdit>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QTimeEdit>
#include <QTimeZone>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <limits>
#include <optional>
#include <utility>

#include "KEMCommon/EventCodes.h"
#include "UiKit/Host.h"
#include "UiKit/ItemColumns.h"
#include "UiKit/Res.h"

namespace tag_time {

namespace {

constexpr int64_t kNsPerSecond = 1000000000;
constexpr int64_t kNsPerMs = 1000000;

// Leaves out wMilliseconds, which callers handle themselves. UTC is used only to count, so no
// daylight-saving change can shift or skip a civil time.
QDateTime ToDateTime(const SYSTEMTIME& t)
{
    return QDateTime(QDate(t.wYear, t.wMonth, t.wDay), QTime(t.wHour, t.wMinute, t.wSecond), QTimeZone::utc());
}

} // namespace

int64_t CivilSeconds(const SYSTEMTIME& t)
{
    return ToDateTime(t).toSecsSinceEpoch();
}

SYSTEMTIME AddNs(const SYSTEMTIME& t, uint64_t ns)
{
    // Milliseconds carry into seconds: a base at 900 ms plus 250,000,000 ns gives 1150, so one
    // second is added and 150 ms remain. Anything below a millisecond is dropped, and callers take
    // it from the offset itself.
    const uint64_t ms = t.wMilliseconds + ns / static_cast<uint64_t>(kNsPerMs);
    const QDateTime moment = ToDateTime(t).addSecs(static_cast<qint64>(ms / 1000));
    SYSTEMTIME out{};
    out.wYear = static_cast<uint16_t>(moment.date().year());
    out.wMonth = static_cast<uint16_t>(moment.date().month());
    // Qt numbers Sunday 7, SYSTEMTIME numbers it 0.
    out.wDayOfWeek = static_cast<uint16_t>(moment.date().dayOfWeek() % 7);
    out.wDay = static_cast<uint16_t>(moment.date().day());
    out.wHour = static_cast<uint16_t>(moment.time().hour());
    out.wMinute = static_cast<uint16_t>(moment.time().minute());
    out.wSecond = static_cast<uint16_t>(moment.time().second());
    out.wMilliseconds = static_cast<uint16_t>(ms % 1000);
    return out;
}

Fields FieldsFrom(const SYSTEMTIME& base, uint64_t offset)
{
    const SYSTEMTIME moment = AddNs(base, offset);
    Fields f;
    f.Seconds = base.wYear < 1900 ? 0 : CivilSeconds(moment);
    f.Ms = moment.wMilliseconds;
    // The base has no digits below a millisecond, so these come from the offset alone: 1,234,567
    // ns gives 234 µs and 567 ns, and its 1 ms is already in moment.
    f.Us = static_cast<unsigned>((offset / 1000) % 1000);
    f.Ns = static_cast<unsigned>(offset % 1000);
    return f;
}

uint64_t OffsetFrom(const SYSTEMTIME& base, const Fields& chosen)
{
    // A base year below 1900 counts as second 0, as in FieldsFrom, so unedited fields yield no
    // whole seconds.
    const int64_t t0 = base.wYear < 1900 ? 0 : CivilSeconds(base);
    // A moment before the base second is moved up to it, since offsets cannot be negative.
    const int64_t seconds = chosen.Seconds < t0 ? t0 : chosen.Seconds;
    // Signed: fewer milliseconds than the base's within the base second go below zero.
    const int64_t offset = (seconds - t0) * kNsPerSecond +
                           (static_cast<int64_t>(chosen.Ms) - static_cast<int64_t>(base.wMilliseconds)) * kNsPerMs +
                           static_cast<int64_t>(chosen.Us) * 1000 + static_cast<int64_t>(chosen.Ns / 100 * 100);
    return offset < 0 ? 0 : static_cast<uint64_t>(offset);
}

SessionTag MakeTag(const SYSTEMTIME& base, uint64_t offset)
{
    SessionTag tag;
    tag.Time = base;
    // USNS holds 32 bits, about 4.29 s. A larger offset moves its whole milliseconds into Time:
    // 5,000,123,456 ns advances Time by 5 s and leaves 123,456 in USNS.
    if (offset > std::numeric_limits<uint32_t>::max()) {
        tag.Time = AddNs(base, offset);
        offset %= static_cast<uint64_t>(kNsPerMs);
    }
    tag.USNS = static_cast<uint32_t>(offset);
    return tag;
}

QString TagTimeText(const SessionTag& tag)
{
    // Adding USNS first makes both forms of MakeTag read alike. With 10 ms in Time and 1,234,567
    // in USNS, the last three groups are 011:234:567.
    const SYSTEMTIME t = AddNs(tag.Time, tag.USNS);
    return ui::fmt("%2d:%02d:%02d:%02d:%03d:%03d:%03d", t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds,
                   static_cast<int>((tag.USNS / 1000) % 1000), static_cast<int>(tag.USNS % 1000));
}

} // namespace tag_time

namespace {

constexpr unsigned kStrMaxLength = 362;
constexpr unsigned kStrTagNotHeld = 772;
constexpr unsigned kStrNo = 193;
constexpr unsigned kStrTime = 363;
constexpr unsigned kStrRemark = 366;

QLineEdit* NumberEdit(QWidget* parent, int id, unsigned value)
{
    auto* edit = new QLineEdit(QString::number(value), parent);
    ui::setControlId(edit, id);
    edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 12);
    return edit;
}

} // namespace

CKEMAddTagDlg::CKEMAddTagDlg(const SYSTEMTIME* base, const uint64_t* offset, QWidget* parent)
    : ui::Dialog(kTemplate, parent)
{
    setWindowTitle(ui::L("编辑标签", "Tag Editor"));
    m_base = base != nullptr ? *base : LocalSystemTimeNow();
    // An offset means nothing without its base, so it is ignored when base is null and the current
    // time is used.
    m_offset = base != nullptr && offset != nullptr ? *offset : 0;
    const tag_time::Fields fields = tag_time::FieldsFrom(m_base, m_offset);
    const QDateTime chosen = QDateTime::fromSecsSinceEpoch(fields.Seconds, QTimeZone::utc());

    auto* layout = new QGridLayout(this);
    m_date = new QDateEdit(chosen.date(), this);
    ui::setControlId(m_date, kDate);
    m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_time = new QTimeEdit(chosen.time(), this);
    ui::setControlId(m_time, kTime);
    m_time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    auto* numbers = new QHBoxLayout;
    numbers->addWidget(m_date);
    numbers->addWidget(m_time);
    numbers->addWidget(NumberEdit(this, kEditMs, fields.Ms));
    numbers->addWidget(new QLabel(QStringLiteral(":"), this));
    numbers->addWidget(NumberEdit(this, kEditUs, fields.Us));
    numbers->addWidget(new QLabel(QStringLiteral(":"), this));
    numbers->addWidget(NumberEdit(this, kEditNs, fields.Ns));
    layout->addLayout(numbers, 0, 0, 1, 2);
    layout->addWidget(new QLabel(ui::L("备注信息", "Remark"), this), 1, 0, Qt::AlignTop);
    m_remarkEdit = new QTextEdit(this);
    ui::setControlId(m_remarkEdit, kEditRemark);
    // The remark is read and measured as plain text, so pasted formatting would be lost anyway.
    m_remarkEdit->setAcceptRichText(false);
    layout->addWidget(m_remarkEdit, 1, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ui::setControlId(buttons->button(QDialogButtonBox::Ok), 1);
    ui::setControlId(buttons->button(QDialogButtonBox::Cancel), 2);
    layout->addWidget(buttons, 2, 0, 1, 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_remarkEdit, &QTextEdit::textChanged, this, &CKEMAddTagDlg::OnRemarkChanged);
}

void CKEMAddTagDlg::OnRemarkChanged()
{
    const QString text = m_remarkEdit->toPlainText();
    if (text.size() <= kMaxRemark) {
        // The last text that fitted, which a too long edit is put back to as a whole instead of
        // being cut at the limit.
        m_lastRemark = text;
        return;
    }
    {
        // setPlainText emits textChanged, which would enter this slot again.
        const QSignalBlocker blocker(m_remarkEdit);
        m_remarkEdit->setPlainText(m_lastRemark);
        // setPlainText leaves the cursor at the start, so it is moved back to where typing can go
        // on.
        m_remarkEdit->moveCursor(QTextCursor::End);
    }
    OnMaxText();
}

void CKEMAddTagDlg::OnMaxText()
{
    ui::messageBox(ui::fmtRes(kStrMaxLength, static_cast<unsigned>(kMaxRemark)));
}

bool CKEMAddTagDlg::validate()
{
    const QString remark = m_remarkEdit->toPlainText();
    if (remark.size() > kMaxRemark) {
        OnMaxText();
        return false;
    }
    tag_time::Fields chosen;
    for (const auto& [id, field] : {std::pair{kEditMs, &chosen.Ms}, std::pair{kEditUs, &chosen.Us},
                                    std::pair{kEditNs, &chosen.Ns}}) {
        const std::optional<int> value = readInt(id, 0, 999);
        if (!value)
            return false;
        *field = static_cast<unsigned>(*value);
    }
    // UTC again, matching the constructor and CivilSeconds; local time would shift the offset by
    // the zone's difference.
    chosen.Seconds = QDateTime(m_date->date(), m_time->time(), QTimeZone::utc()).toSecsSinceEpoch();
    // Results are stored only after every field has passed, so a refused OK leaves m_remark and
    // m_offset as they were.
    m_remark = remark;
    m_offset = tag_time::OffsetFrom(m_base, chosen);
    return true;
}

CKEMTagDlg::CKEMTagDlg(IAcquisitionSession& session, QWidget* parent)
    : ui::Dialog(kTemplate, parent), m_session(session),
      m_events(session, [this](const SessionNotification& event) {
          // Other notifications leave the rows and the user's selection alone.
          if (event.Code == kEventUpdateTag)
              RefreshList();
      })
{
    setModal(false);
    setWindowTitle(ui::L("文件标签", "File Tag"));
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_list = new QTreeWidget(this);
    ui::setControlId(m_list, kList);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setHeaderLabels({ui::str(kStrNo), ui::str(kStrTime), ui::str(kStrRemark)});
    m_list->header()->setSectionsMovable(true);
    const int w = m_list->fontMetrics().averageCharWidth();
    m_list->setColumnWidth(0, static_cast<int>(ui::str(kStrNo).size()) * w * 2);
    m_list->setColumnWidth(1, 20 * w);
    m_list->setColumnWidth(2, 50 * w);
    layout->addWidget(m_list);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OnDblClkList(); });
    RefreshList();
}

void CKEMTagDlg::RefreshList()
{
    m_list->clear();
    // Reloaded together with the rows, so that row i shows m_tags[i]. OnDblClkList relies on this,
    // and any sorting of the rows would break it.
    m_tags = m_session.Tags();
    QList<QTreeWidgetItem*> rows;
    for (size_t i = 0; i < m_tags.size(); ++i) {
        rows << new QTreeWidgetItem(QStringList{ui::fmt("%d", static_cast<int>(i + 1)),
                                                tag_time::TagTimeText(m_tags[i]),
                                                QString::fromStdString(m_tags[i].Remark)});
    }
    m_list->addTopLevelItems(rows);
    // The times are longer than the column's 20 characters allow.
    ui::widenColumnsToContents(*m_list, *m_list->header());
}

void CKEMTagDlg::OnDblClkList()
{
    // The selected tag, not a row that is only current (the selection can be cleared under it).
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    const int row = selected.isEmpty() ? -1 : m_list->indexOfTopLevelItem(selected.front());
    // Covers both no selection, where row is -1, and a row without a tag behind it.
    if (row < 0 || static_cast<size_t>(row) >= m_tags.size())
        return;
    // Kinds up to 99 end here without a message; only 100 and above go on to the seek.
    if (m_session.Driver().Kind <= 99)
        return;
    const SessionTag& tag = m_tags[static_cast<size_t>(row)];
    // The seek goes by the tag's ParamNo and WaveNo, not by its time. The message names row + 1,
    // the number shown in the first column.
    if (m_session.SeekReplay(tag.ParamNo, tag.WaveNo) == IAcquisitionSession::TagSeek::NotHeld)
        ui::messageBox(ui::fmtRes(kStrTagNotHeld, row + 1), ui::Buttons::Ok, ui::Icon::Information);
}
