/*
 * Builds the two-tab rating dialog and runs it over the shared RatingData. The pages change that
 * data directly and report through m_pageCallback to OnPageChanged, which marks the tab's title.
 * The statistics time stays in its edit field until validate has checked it together with both
 * pages. RunRatingSettings copies the data before the dialog exists and puts the copy back unless
 * the dialog ends with IdOk, so cancelling undoes the page edits too.
 */
#include "DialogGradmoor.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "GradmoorLog.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"

namespace {

QString StrengthTabLabel()
{
    return ui::L("强 度", "Strength");
}
QString ActivityTabLabel()
{
    return ui::L("活 度", "Activity");
}

} // namespace

CDialogGradmoor::CDialogGradmoor(QWidget* parent)
    : ui::Dialog(kTemplateId, parent), m_pageCallback(this, &CDialogGradmoor::OnPageChanged)
{
    // The grids' column widths are multiples of this.
    const QFontMetrics metrics(font());
    // The character size has to be stored before the pages are created, since their grids read
    // CharWidth while they are being built.
    GradmoorState& state = Gradmoor_State();
    state.CharWidth = metrics.horizontalAdvance(QLatin1Char('A'));
    state.CharHeight = metrics.height();

    setWindowTitle(ui::L("系统评级 - 强度/活度设置", "Rating settings"));
    auto* layout = new QVBoxLayout(this);

    m_tabs = new QTabWidget(this);
    ui::setControlId(m_tabs, IdTabs);
    m_tabs->setDocumentMode(true); // flat frame
    m_tabs->setTabsClosable(false);
    m_strength = new CDialogGradmoorStrength(&m_pageCallback, m_tabs);
    m_activity = new CDialogGradmoorActivity(&m_pageCallback, m_tabs);
    m_tabs->addTab(m_strength, StrengthTabLabel());
    m_tabs->addTab(m_activity, ActivityTabLabel());
    m_tabs->setMinimumSize(68 * state.CharWidth, 24 * state.CharHeight);
    layout->addWidget(m_tabs, 1);

    auto* row = new QHBoxLayout;
    auto* add = new QPushButton(this);
    ui::setControlId(add, IdAdd);
    auto* hint = new QLabel(this);
    ui::setControlId(hint, IdHint);
    auto* label = new QLabel(ui::L("统计时间（s）：", "Rating statistics time(s):"), this);
    ui::setControlId(label, IdStatisticsLabel);
    auto* time = new QLineEdit(QString::number(static_cast<long long>(RatingData().StatisticsTime)), this);
    ui::setControlId(time, IdStatisticsTime);
    row->addWidget(add);
    row->addWidget(hint, 1);
    row->addWidget(label);
    row->addWidget(time);
    layout->addLayout(row);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(ui::L("确定", "OK"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(ui::L("取消", "Cancel"), QDialogButtonBox::RejectRole);
    ui::setControlId(ok, 1);
    ui::setControlId(cancel, 2);
    ok->setDefault(true);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &CDialogGradmoor::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDialogGradmoor::reject);
    connect(add, &QPushButton::clicked, this, [this] { OnAddLevel(); });
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int tab) { OnChangeActiveTab(tab); });
    // Adding the first tab made it current before the signal was connected, so the button and hint
    // texts are set by hand here. Both controls must already exist and carry their ids.
    OnChangeActiveTab(0);

    if (state.TopMost)
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

void CDialogGradmoor::OnChangeActiveTab(int tab)
{
    setItemText(IdAdd, tab == 1 ? ui::L("添加活度", "Add Activity") : ui::L("添加强度", "Add Strength"));
    UpdateLevelHint();
}

void CDialogGradmoor::UpdateLevelHint()
{
    setItemText(IdHint, m_tabs->currentIndex() == 1 ? ui::L("活度最多四级", "The Activity can be set up to four levels")
                                                     : ui::L("强度最多三级", "The Strength can be set up to three levels"));
}

void CDialogGradmoor::OnAddLevel()
{
    // The activity page keeps its own limit and reports the change itself; the strength page
    // leaves both to the code below.
    if (m_tabs->currentIndex() == 1) {
        m_activity->AddActivityLevel();
        return;
    }
    GradmoorDataFile& data = RatingData();
    if (data.StrengthLevelCount >= GradmoorDataFile::kMaxStrengthLevels)
        return;
    StrengthLevelRecord& level = data.StrengthLevels[data.StrengthLevelCount];
    // The slot past the count can still hold a removed level, because removals shift entries down
    // without clearing the tail. It is reset before the count makes it visible.
    level = StrengthLevelRecord{};
    ++data.StrengthLevelCount;
    // The grid can be rebuilt at once because the click came from the dialog's own button, not
    // from a cell that the rebuild would destroy.
    m_strength->FillGrid();
    OnPageChanged(kStrengthAddClicked, 0);
}

int64_t CDialogGradmoor::OnPageChanged(int64_t, int64_t page)
{
    const int tab = page == 1 ? 1 : 0;
    const QString label = tab == 1 ? ActivityTabLabel() : StrengthTabLabel();
    // The title is built from the plain label each time, so repeated changes leave one star rather
    // than a row of them.
    m_tabs->setTabText(tab, label + QStringLiteral(" *"));
    return 0;
}

bool CDialogGradmoor::validate()
{
    // The second check is skipped when the first fails, so the user gets one message at a time.
    if (!m_strength->CheckRepeatedConditions() || !m_activity->CheckActivityLevels())
        return false;
    // A signed whole number; text that is none reads 0 and is refused with the range.
    const long time = ui::parseInt(itemText(IdStatisticsTime)).value_or(0);
    // Comparing as long keeps a negative entry such as -5 negative; the cast to unsigned comes
    // only after the range check has passed.
    if (time < static_cast<long>(kMinStatisticsTime) || time > static_cast<long>(kMaxStatisticsTime)) {
        ui::messageBox(ui::L("统计时间错误。", "Rating statistics time error."));
        return false;
    }
    RatingData().StatisticsTime = static_cast<uint32_t>(time);
    return true;
}

uint32_t RunRatingSettings()
{
    // This is a full copy, not a reference, and is taken before the constructor so that it
    // predates every edit.
    const GradmoorDataFile snapshot = RatingData();
    CDialogGradmoor dialog;
    if (ui::host().runModal(dialog) != ui::IdOk) {
        RatingData() = snapshot;
        return 0;
    }
    // The settings stay accepted even when the file cannot be written: a starter in settings
    // mode takes them from the block. The user only learns that they were not kept on disk.
    std::string why;
    if (!WriteRatingDataFile(Gradmoor_State().DataFilePath, RatingData(), &why)) {
        WriteLogLine("Gradmoor: cannot write " + Gradmoor_State().DataFilePath + ": " + why, "GradmoorApp", __LINE__);
        ui::messageBox(ui::fmt(ui::L("无法保存评级设置：%s\r\n%s。磁盘上的该文件保持原样。",
                                     "The rating settings cannot be saved: %s\r\n%s. The file on disk was left as it was.")
                                   .toUtf8()
                                   .constData(),
                               Gradmoor_State().DataFilePath.c_str(), why.c_str()),
                       ui::Buttons::Ok, ui::Icon::Error);
    }
    return 1;
}
