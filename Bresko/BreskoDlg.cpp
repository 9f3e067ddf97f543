/*
 * Builds the calibration window and keeps its edits, pair list and two graphs in step with one
 * CalibrationData. build() lays the controls out once, and InitControls fills them from the data
 * at the start of each run. After that a change comes from an edit or arrow through readControls,
 * or from a graph or an outside message into the data, and the list texts and graphs are then
 * refreshed. Closing empties the data, so the arrays must be given again before the next run,
 * while the saved velocity stays readable.
 */
#include "BreskoDlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <climits>
#include <optional>

#include "BreskoStrings.h"
#include "HyperbolaStatic.h"
#include "LocationStatic.h"
#include "PairGeometry.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"

using ui::fmt;

using namespace bresko;

namespace {

// An edit shows a double with 15 significant digits, as dialog data exchange writes one:
// read back, it is the value given, so Save without an edit returns the caller's velocity.
QString editNumber(double value)
{
    return fmt("%.15g", value);
}

// Dialog units of the templates to pixels.
QRect du(int x, int y, int w, int h)
{
    // One unit is 1.75 pixels in both directions, cut to whole pixels: a width of 532 gives 931,
    // an offset of 38 gives 66 (66.5 cut).
    return QRect(x * 7 / 4, y * 7 / 4, w * 7 / 4, h * 7 / 4);
}

QString text(const char* zh, const char* en, bool english)
{
    return QString::fromUtf8(english ? en : zh);
}

// The up-down control: two arrow buttons reporting a step of +1 or -1; the Up and Down
// keys in its buddy edit step it too.
class UpDown : public QWidget {
public:
    // The buddy edit must outlive construction only; the arrow buttons are children of this widget
    // and go with it. onStep runs for each click or key press and does the reading, limiting and
    // writing of the value itself.
    UpDown(QWidget* parent, QLineEdit* buddy, std::function<void(int)> onStep)
        : QWidget(parent), m_onStep(std::move(onStep))
    {
        auto* up = new QToolButton(this);
        up->setArrowType(Qt::UpArrow);
        up->setObjectName(QStringLiteral("up"));
        auto* down = new QToolButton(this);
        down->setArrowType(Qt::DownArrow);
        down->setObjectName(QStringLiteral("down"));
        QObject::connect(up, &QToolButton::clicked, this, [this] { m_onStep(1); });
        QObject::connect(down, &QToolButton::clicked, this, [this] { m_onStep(-1); });
        m_up = up;
        m_down = down;
        // The key presses of the edit pass through eventFilter of this widget before the edit sees
        // them.
        buddy->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down) {
                m_onStep(key == Qt::Key_Up ? 1 : -1);
                // Returning true consumes the key, so the edit does not handle Up or Down as well.
                return true;
            }
        }
        return QWidget::eventFilter(watched, event);
    }

    void resizeEvent(QResizeEvent*) override
    {
        m_up->setGeometry(0, 0, width(), height() / 2);
        // The lower button takes the rest of the height, so an odd height leaves no gap: 25 pixels
        // split into 12 and 13.
        m_down->setGeometry(0, height() / 2, width(), height() - height() / 2);
    }

private:
    std::function<void(int)> m_onStep;
    QToolButton* m_up;
    QToolButton* m_down;
};

} // namespace

// The language is fixed here for the life of the dialog, because build() uses it for both the
// texts and the layout.
CBreskoDlg::CBreskoDlg() : ui::Dialog(TemplateId()), m_english(TemplateId() == kTemplateEnglish)
{
    build();
}

void CBreskoDlg::build()
{
    const bool en = m_english;
    setWindowTitle(text("时差定位声速校准", "Velocity Calibration Using Time Difference Location Method", en));
    QFont font = GraphFont();
    // Only the font families change for English; the size and the other attributes stay those of
    // GraphFont.
    if (en)
        font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    setFont(font);
    setFixedSize(du(0, 0, 532, en ? 384 : 419).size());

    auto* locationBox = new QGroupBox(text("被校点位置", "Location Point", en), this);
    locationBox->setGeometry(du(23, 20, 194, 40));
    auto* targetBox = new QGroupBox(text("目标点位置", "Target Point", en), this);
    targetBox->setGeometry(du(24, 69, 194, 40));
    auto label = [this](const QString& s, QRect r) {
        auto* l = new QLabel(s, this);
        l->setGeometry(r);
    };
    // The id given here is what control(), setItemText and the read functions use later to find
    // the edit, so it has to match the enum in the header.
    auto edit = [this](int id, QRect r, bool readOnly) {
        auto* e = new QLineEdit(this);
        ui::setControlId(e, id);
        e->setGeometry(r);
        e->setReadOnly(readOnly);
        return e;
    };
    label(QStringLiteral("X"), du(38, 38, 8, 10));
    edit(IdLocationX, du(48, 36, 40, 14), true);
    label(QStringLiteral("Y"), du(96, 38, 8, 10));
    edit(IdLocationY, du(106, 36, 40, 14), true);
    label(QStringLiteral("X"), du(39, 87, 8, 10));
    QLineEdit* targetX = edit(IdTargetX, du(49, 85, 30, 14), false);
    label(QStringLiteral("Y"), du(97, 87, 8, 10));
    QLineEdit* targetY = edit(IdTargetY, du(107, 85, 30, 14), false);
    auto spin = [this](int id, QRect r, QLineEdit* buddy, std::function<void(int)> step) {
        auto* s = new UpDown(this, buddy, std::move(step));
        ui::setControlId(s, id);
        s->setGeometry(r);
    };
    spin(IdSpinTargetX, du(78, 85, 10, 14), targetX, [this](int d) { stepTarget(IdTargetX, d); });
    spin(IdSpinTargetY, du(135, 85, 11, 14), targetY, [this](int d) { stepTarget(IdTargetY, d); });
    auto button = [this](int id, const QString& s, QRect r) {
        auto* b = new QPushButton(s, this);
        ui::setControlId(b, id);
        b->setGeometry(r);
        // Qt makes push buttons in a dialog auto-default, which lets Enter press them. Enter is
        // reserved for applying the focused edit, see keyPressEvent.
        b->setAutoDefault(false);
        return b;
    };
    connect(button(IdApplyTarget, text("生效", "OK", en), du(168, 85, 38, 14)), &QPushButton::clicked, this,
            [this] { ApplyTargetPoint(); });
    label(text("标准声速", "Velocity", en), en ? du(33, 121, 41, 10) : du(24, 121, 33, 10));
    QLineEdit* velocity = edit(IdVelocity, en ? du(85, 118, 38, 14) : du(67, 118, 38, 14), false);
    spin(IdSpinVelocity, en ? du(123, 118, 11, 14) : du(105, 118, 11, 14), velocity,
         [this](int d) { stepVelocity(d); });
    label(QStringLiteral("m / s"), en ? du(141, 121, 24, 10) : du(123, 121, 24, 10));
    connect(button(IdSave, text("保存声速", "Save", en), en ? du(168, 118, 37, 14) : du(156, 118, 50, 14)),
            &QPushButton::clicked, this, [this] { OnSaveVelocity(); });
    connect(button(IdApplyVelocity, text("生效", "OK", en), du(102, 140, 38, 14)), &QPushButton::clicked, this,
            [this] { ApplyVelocity(); });
    m_showIds = new QCheckBox(text("显示传感器编号", "Show Channel ID", en), this);
    ui::setControlId(m_showIds, IdShowIds);
    m_showIds->setGeometry(du(24, 142, 72, 10));
    // Both graphs are created further down. The lambda reads the pointers only when the box is
    // toggled, so the box must not be checked before they exist.
    connect(m_showIds, &QCheckBox::toggled, this, [this](bool on) {
        m_hyperbola->ShowChannelIds(on);
        m_location->ShowChannelIds(on);
    });
    m_showLocation = new QCheckBox(text("显示被校点", "Show Location Point", en), this);
    ui::setControlId(m_showLocation, IdShowLocation);
    m_showLocation->setGeometry(en ? du(150, 142, 80, 10) : du(150, 142, 56, 10));
    m_showLocation->setVisible(false);
    connect(m_showLocation, &QCheckBox::toggled, this, [this](bool on) { m_hyperbola->ShowLocationPoint(on); });

    m_list = new CColorListCtrl(this);
    ui::setControlId(m_list, IdPairList);
    m_list->setGeometry(du(232, 20, 272, 131));
    m_hyperbola = new CHyperbolaStatic(this, this);
    ui::setControlId(m_hyperbola, IdHyperbola);
    m_hyperbola->setGeometry(en ? du(21, 167, 236, 200) : du(21, 167, 236, 236));
    m_location = new CLocationStatic(this, this);
    ui::setControlId(m_location, IdLocation);
    m_location->setGeometry(en ? du(268, 167, 236, 200) : du(268, 167, 236, 236));
}

QWidget* CBreskoDlg::InitData(QWidget* owner, BreskoOwnerCallback onSave)
{
    if (owner != nullptr && owner != parentWidget())
        setParent(owner, windowFlags());
    m_onSave = std::move(onSave);
    // Empties the arrays but leaves the flags for keeping the initial sets as they are; done() and
    // closeEvent() are what set them again.
    m_data.Clear(false);
    return isVisible() ? this : nullptr;
}

void CBreskoDlg::SetVel(double velocity)
{
    m_data.SetVel(velocity);
}

int CBreskoDlg::Run()
{
    // The controls are filled before the window counts as up, so an outside message cannot reach
    // it half initialised. doModal then holds the caller until the dialog ends.
    InitControls();
    m_windowUp = true;
    return doModal();
}

QWidget* CBreskoDlg::Show(int nCmdShow)
{
    // A window created hidden holds the data too, for a caller that shows it later.
    InitControls();
    // Set for a hidden window too, so SendMessage already works before the caller shows it.
    m_windowUp = true;
    setVisible(nCmdShow != 0);
    return this;
}

void CBreskoDlg::InitControls()
{
    // With the two OK buttons hidden, values are applied by Enter in an edit, by the arrows or by
    // dragging the target.
    control(IdApplyTarget)->hide();
    control(IdApplyVelocity)->hide();
    // The header is set up on the first run only and kept afterwards, since clearing the list
    // removes rows, not columns.
    if (m_list->columnCount() != 4 || m_list->headerItem()->text(0).isEmpty()) {
        const int w = m_list->ClientWidth() / 10;
        m_list->setColumnCount(4);
        m_list->setHeaderLabels({QString::fromUtf8(LoadString(6)), QString::fromUtf8(LoadString(7)),
                                 QString::fromUtf8(LoadString(8)), QString::fromUtf8(LoadString(9))});
        // The widths add up to twelve tenths of the client width: 470 pixels give w = 47 and
        // columns of 188, 94, 94 and 188, together 564.
        const int widths[] = {4 * w, 2 * w, 2 * w, 4 * w};
        for (int c = 0; c < 4; ++c)
            m_list->setColumnWidth(c, widths[c]);
    }
    // The members are set before updateControls below, which writes them, not the data, into the
    // edits.
    m_velocity = m_data.velocity();
    const COORDINATE& target = m_data.target();
    m_targetX = TruncToInt(target.x);
    m_targetY = TruncToInt(target.y);
    m_hyperbola->SetVelocity(m_data.velocity());
    m_hyperbola->SetSensors(m_data.sensors().data(), static_cast<int>(m_data.sensors().size()));
    m_hyperbola->SetHyperbolas(m_data.records().data(), static_cast<int>(m_data.records().size()));
    m_hyperbola->SetLocationPoint(TruncToInt(m_data.location().x), TruncToInt(m_data.location().y), 0);
    m_hyperbola->SetTarget(m_targetX, m_targetY, 0);
    setItemText(IdLocationX, editNumber(target.x));
    setItemText(IdLocationY, editNumber(target.y));
    updateControls();
    FillPairList();
    m_location->SetSensors(m_data.sensors().data(), static_cast<int>(m_data.sensors().size()));
    m_location->SetCandidates(m_data.candidates().data(), static_cast<int>(m_data.candidates().size()));
    // The box keeps its state between runs and reports only changes, so its state is handed to
    // both graphs here.
    m_hyperbola->ShowChannelIds(m_showIds->isChecked());
    m_location->ShowChannelIds(m_showIds->isChecked());
}

bool CBreskoDlg::readControls()
{
    // The velocity is a number and the target whole numbers: the first text that is none is
    // refused with the usual message, and nothing is taken. What is typed in the velocity
    // edit counts from the next read on, also for a target applied before the velocity is.
    const std::optional<double> v = readNumber(IdVelocity);
    if (!v)
        return false;
    const std::optional<int> x = readInt(IdTargetX, INT_MIN, INT_MAX);
    if (!x)
        return false;
    const std::optional<int> y = readInt(IdTargetY, INT_MIN, INT_MAX);
    if (!y)
        return false;
    // The limit of 1e9 fits a 32-bit int, which matters because Save passes the velocity on
    // truncated to int. The target goes only into the members here; ApplyTargetPoint carries it
    // into the data.
    m_velocity = std::clamp(*v, -1e9, 1e9);
    m_data.SetVel(m_velocity);
    m_targetX = *x;
    m_targetY = *y;
    return true;
}

// The reverse of readControls: writes the members into the edits and drops text typed there but
// not applied. Methods that end in readControls rely on it to put new values where they will be
// read.
void CBreskoDlg::updateControls()
{
    setItemText(IdVelocity, editNumber(m_velocity));
    setItemInt(IdTargetX, m_targetX);
    setItemInt(IdTargetY, m_targetY);
}

// Rewrites texts in the existing rows instead of rebuilding the list. Row r must still be pair r,
// which holds because FillPairList adds its rows in the same PairsOf order; after a change of
// sensors the list has to be filled anew.
void CBreskoDlg::rowTexts(bool magnitude, bool velocityColumn)
{
    const std::vector<COORDINATE>& sensors = m_data.sensors();
    const std::vector<SensorPair> pairs = PairsOf(static_cast<int>(sensors.size()));
    for (size_t r = 0; r < pairs.size() && static_cast<int>(r) < m_list->topLevelItemCount(); ++r) {
        const COORDINATE& a = sensors[static_cast<size_t>(pairs[r].i)];
        const COORDINATE& b = sensors[static_cast<size_t>(pairs[r].j)];
        const double path = PathDifference(a, b, m_data.target().x, m_data.target().y);
        // The record is found by its channel ids, not by position, because AddSensor appends
        // records at the end. A negative result means the pair has none.
        const int k = FindRecord(m_data.records(), a.id, b.id);
        const HYPERBOLA* record = k >= 0 ? &m_data.records()[static_cast<size_t>(k)] : nullptr;
        const std::optional<double> velocity = record ? PairVelocity(path, record->deltaT) : std::nullopt;
        const PairRow row = FormatPairRow(a, b, BaseDeltaT(path, m_data.velocity()), record, velocity, magnitude);
        QTreeWidgetItem* item = m_list->topLevelItem(static_cast<int>(r));
        item->setText(1, QString::fromStdString(row.baseDeltaT));
        // The calibrated velocity depends on the path difference and the measured time only, so a
        // new nominal velocity changes column 1 and leaves column 3 as it was.
        if (velocityColumn)
            item->setText(3, QString::fromStdString(row.velocity));
    }
}

// Rebuilds one row per sensor pair, needed whenever the sensors or records were replaced. Unlike
// rowTexts it also writes a result back into the data.
void CBreskoDlg::FillPairList()
{
    m_list->clear();
    const std::vector<COORDINATE>& sensors = m_data.sensors();
    const std::vector<SensorPair> pairs = PairsOf(static_cast<int>(sensors.size()));
    std::vector<HYPERBOLA>& records = m_data.records();
    for (const SensorPair& p : pairs) {
        const COORDINATE& a = sensors[static_cast<size_t>(p.i)];
        const COORDINATE& b = sensors[static_cast<size_t>(p.j)];
        const double path = PathDifference(a, b, m_data.target().x, m_data.target().y);
        const int k = FindRecord(records, a.id, b.id);
        HYPERBOLA* record = k >= 0 ? &records[static_cast<size_t>(k)] : nullptr;
        const std::optional<double> velocity = record ? PairVelocity(path, record->deltaT) : std::nullopt;
        // The record keeps the velocity cut to an integer, so 5012.7 is stored as 5012, and 0 when
        // the pair yields no velocity.
        if (record != nullptr)
            record->calibratedVelocity = TruncToInt(velocity.value_or(0.0));
        const PairRow row = FormatPairRow(a, b, BaseDeltaT(path, m_data.velocity()), record, velocity, false);
        auto* item = new QTreeWidgetItem(m_list);
        item->setText(0, QString::fromStdString(row.channels));
        item->setText(1, QString::fromStdString(row.baseDeltaT));
        item->setText(2, QString::fromStdString(row.measuredDeltaT));
        item->setText(3, QString::fromStdString(row.velocity));
    }
    // The count never exceeds the palette, so SetColors is not told to read past its end when
    // there are more pairs than colours.
    const int count = std::min<int>(static_cast<int>(pairs.size()), kPaletteSize);
    m_list->SetColors(kPalette, count);
}

// Hands the sensors and location to the graph again; records is true where the record list itself
// was replaced. The target is not included, so each caller follows with SetTarget.
void CBreskoDlg::refreshHyperbola(bool records)
{
    m_hyperbola->SetSensors(m_data.sensors().data(), static_cast<int>(m_data.sensors().size()));
    if (records)
        m_hyperbola->SetHyperbolas(m_data.records().data(), static_cast<int>(m_data.records().size()));
    m_hyperbola->SetLocationPoint(TruncToInt(m_data.location().x), TruncToInt(m_data.location().y),
                                  TruncToInt(m_data.location().z));
}

void CBreskoDlg::ApplyTargetPoint()
{
    if (!readControls())
        return;
    // The data take the new target before rowTexts, which computes the path differences from it.
    m_data.SetTargetPoint(m_targetX, m_targetY);
    rowTexts(true, true);
    refreshHyperbola(false);
    m_hyperbola->SetTarget(m_targetX, m_targetY, 0);
    m_hyperbola->update();
}

void CBreskoDlg::ApplyVelocity()
{
    if (!readControls())
        return;
    // By now readControls has stored the velocity; without records only the list and the graph are
    // left as they are.
    if (m_data.records().empty())
        return;
    rowTexts(false, false);
    refreshHyperbola(false);
    m_hyperbola->SetVelocity(m_velocity);
    m_hyperbola->SetTarget(m_targetX, m_targetY, 0);
}

void CBreskoDlg::stepTarget(int id, int delta)
{
    // Reading first makes the step start from what is typed in the edit, applied or not.
    if (!readControls())
        return;
    int& value = id == IdTargetX ? m_targetX : m_targetY;
    // The sum is made in 64 bits so that a typed INT_MAX plus 1 cannot overflow before the limits
    // apply. A typed -5 stepped up becomes -4 and then 0; 30000 stepped up stays 30000.
    value = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(value) + delta, 0, 30000));
    // The edit has to hold the new value before ApplyTargetPoint, which reads it back from there.
    setItemInt(id, value);
    ApplyTargetPoint();
}

void CBreskoDlg::stepVelocity(int delta)
{
    // One arrow step counts as 10 m/s: 3000 becomes 3010, and 4 stepped down becomes -6 and is
    // held at 0.
    if (delta == 1 || delta == -1)
        delta *= 10;
    if (!readControls())
        return;
    m_velocity = std::clamp(m_velocity + delta, 0.0, 30000.0);
    setItemText(IdVelocity, editNumber(m_velocity));
    ApplyVelocity();
}

// Takes a target from the graph as it comes, without the 0 to 30000 limits of the arrows.
void CBreskoDlg::SetTargetPoint(int x, int y)
{
    m_targetX = x;
    m_targetY = y;
    m_data.SetTargetPoint(x, y);
    // Every edit takes its value first, so a drag applies the velocity the dialog holds: text
    // typed there and not applied is neither used nor refused at each move of the mouse.
    updateControls();
    ApplyTargetPoint();
}

// index is a position in the current sensor list. Only a refusal for too few sensors shows a
// message; the target is taken from the data, so unapplied text in the edits plays no part.
void CBreskoDlg::DeleteSensor(int index)
{
    if (m_data.DeleteSensor(index) == CalibrationData::Edit::Refused) {
        ui::messageBox(QString::fromUtf8(LoadString(5)), ui::Buttons::Ok);
        return;
    }
    refreshHyperbola(true);
    m_hyperbola->SetTarget(TruncToInt(m_data.target().x), TruncToInt(m_data.target().y), 0);
    FillPairList();
}

// Here index is a position in the initial sensor list, not in the current one, because a removed
// sensor is found only there.
void CBreskoDlg::AddSensor(int index)
{
    if (m_data.AddSensor(index) != CalibrationData::Edit::Done)
        return;
    refreshHyperbola(true);
    m_hyperbola->SetTarget(TruncToInt(m_data.target().x), TruncToInt(m_data.target().y), 0);
    FillPairList();
}

void CBreskoDlg::AddAllSensors()
{
    m_data.AddAllSensors();
    refreshHyperbola(true);
    m_hyperbola->SetTarget(TruncToInt(m_data.target().x), TruncToInt(m_data.target().y), 0);
    FillPairList();
}

// Makes a candidate both location and target and brings removed sensors back, so the records are
// refreshed too. The target edits hold whole numbers: for x = 1234.9 the list uses 1234.9 until
// the next ApplyTargetPoint reads 1234 from the edit.
void CBreskoDlg::SelectLocationPoint(int index)
{
    if (m_data.SelectLocationPoint(index) != CalibrationData::Edit::Done)
        return;
    m_targetX = TruncToInt(m_data.target().x);
    m_targetY = TruncToInt(m_data.target().y);
    refreshHyperbola(true);
    m_hyperbola->SetTarget(m_targetX, m_targetY, 0);
    setItemText(IdLocationX, editNumber(m_data.location().x));
    setItemText(IdLocationY, editNumber(m_data.location().y));
    setItemInt(IdTargetX, m_targetX);
    setItemInt(IdTargetY, m_targetY);
    FillPairList();
}

void CBreskoDlg::OnSetLocationPoint(unsigned long wParam, long lParam)
{
    // Only the low 32 bits count, x unsigned and y signed: 0xFFFFFFFF is 4294967295 as x and -1 as
    // y.
    const double x = static_cast<double>(static_cast<uint32_t>(wParam));
    const double y = static_cast<double>(static_cast<int32_t>(lParam));
    // Moves the location only; the target stays, and removed sensors return with the initial sets.
    m_data.SetLocationPoint(x, y);
    setItemText(IdLocationX, editNumber(x));
    setItemText(IdLocationY, editNumber(y));
    refreshHyperbola(true);
    m_hyperbola->SetTarget(TruncToInt(m_data.target().x), TruncToInt(m_data.target().y), 0);
    FillPairList();
    // The edits show the values again: what was typed but not applied is gone.
    updateControls();
}

long CBreskoDlg::SendMessage(unsigned int message, unsigned long wParam, long lParam)
{
    if (!m_windowUp || message != kBreskoMsgSetLocationPoint)
        return -1;
    OnSetLocationPoint(wParam, lParam);
    return 0;
}

void CBreskoDlg::OnSaveVelocity()
{
    if (!readControls())
        return;
    // Kept in full for savedVelocity, while the callback gets the truncated value: 5012.7 is saved
    // as such and reported as 5012. A refused edit returns above and leaves the dialog open.
    m_savedVelocity = m_velocity;
    if (m_onSave)
        m_onSave(TruncToInt(m_velocity), 0);
    // Comes after the callback because done() empties the data.
    done(ui::IdOk);
}

// Ends a run for Save and for closing alike. The data are emptied and the next arrays given will
// again be kept as the initial sets; m_savedVelocity is not touched, so it can be read afterwards.
void CBreskoDlg::done(int result)
{
    m_windowUp = false;
    m_data.Clear(true);
    QDialog::done(result);
}

void CBreskoDlg::reject()
{
    done(ui::IdCancel);
}

QString CBreskoDlg::pairText(const char* zh, const char* en) const
{
    return text(zh, en, m_english);
}

void CBreskoDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        const int focus = ui::controlId(focusWidget());
        if (focus == IdTargetX || focus == IdTargetY)
            ApplyTargetPoint();
        else if (focus == IdVelocity)
            ApplyVelocity();
        // Enter is consumed even when no edit has the focus, so the base class never acts on it.
        event->accept();
        return;
    }
    // Escape is swallowed, since QDialog would otherwise close the window on it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    ui::Dialog::keyPressEvent(event);
}

void CBreskoDlg::closeEvent(QCloseEvent* event)
{
    // The same two steps as in done(). Repeating them changes nothing, so it does no harm if the
    // base class goes on to end the dialog through reject().
    m_windowUp = false;
    m_data.Clear(true);
    ui::Dialog::closeEvent(event);
}
