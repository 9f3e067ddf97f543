#include "WaveView/KEMWaveletDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <optional>
#include <initializer_list>

#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/EventCodes.h"
#include "KEMView/ViewClasses.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "UiKit/WaitCursor.h"
#include "WaveView/AnalysisDialogKeys.h"
#include "WaveView/WaveExport.h"
#include "WaveView/WaveletLayout.h"

namespace {

wave::AnalysisControlIds ControlIds()
{
    wave::AnalysisControlIds ids;
    ids.rate = CKEMWaveletDlg::kRate;
    ids.length = CKEMWaveletDlg::kLength;
    ids.start = CKEMWaveletDlg::kStart;
    ids.end = CKEMWaveletDlg::kEnd;
    ids.fileName = CKEMWaveletDlg::kFileName;
    ids.range = CKEMWaveletDlg::kRange;
    ids.number = CKEMWaveletDlg::kNumber;
    ids.navigation = {CKEMWaveletDlg::kFirst, CKEMWaveletDlg::kPrevious, CKEMWaveletDlg::kNext,
                      CKEMWaveletDlg::kLast, CKEMWaveletDlg::kSpecified, CKEMWaveletDlg::kNumber};
    return ids;
}
constexpr int kRowHeight = 26;
constexpr int kGap = 6;

WaveRecord* Header(std::vector<unsigned char>& record) { return reinterpret_cast<WaveRecord*>(record.data()); }

// Places controls left to right from x on one row: labels and buttons as wide as their
// text needs in either language, the others at the width given.
class Row {
public:
    Row(int x, int y) : m_x(x), m_y(y) {}
    template <typename W>
    W* Put(W* w, int width = 0)
    {
        if (width == 0)
            width = w->sizeHint().width() + (qobject_cast<QPushButton*>(w) != nullptr ? 16 : 0);
        w->setGeometry(m_x, m_y, width, kRowHeight);
        m_x += width + kGap;
        return w;
    }
    int X() const { return m_x; }

private:
    int m_x;
    int m_y;
};

} // namespace

CKEMWaveletDlg::CKEMWaveletDlg(IAcquisitionSession& session, QWidget* parent)
    : CResizableDialog(kTemplate, parent), m_session(session), m_controls(*this, ControlIds())
{
    setWindowTitle(ui::L("小波分析", "Wavelet Analyzation Window"));
    BuildControls();
}

CKEMWaveletDlg::~CKEMWaveletDlg()
{
    qApp->removeEventFilter(this);
    Release();
}

void CKEMWaveletDlg::BuildControls()
{
    auto button = [this](int id, const QString& text) {
        auto* b = new QPushButton(text, this);
        ui::setControlId(b, id);
        b->setAutoDefault(false);
        return b;
    };
    auto label = [this](int id, const QString& text) {
        auto* l = new QLabel(text, this);
        if (id != 0)
            ui::setControlId(l, id);
        return l;
    };
    auto edit = [this](int id, bool readOnly) {
        auto* e = new QLineEdit(this);
        ui::setControlId(e, id);
        e->setReadOnly(readOnly);
        return e;
    };
    auto combo = [this](int id) {
        auto* c = new QComboBox(this);
        ui::setControlId(c, id);
        return c;
    };

    Row files(10, 10);
    files.Put(button(kOpenData, ui::L("打开数据文件", "Open Wave File")));
    // The wavelet file buttons stay hidden: nothing in the dialog shows them.
    for (const auto& [id, text] : {std::pair{kOpenWavelet, ui::L("打开小波文件", "Open Wavelet File")},
                                   std::pair{kSaveWavelet, ui::L("保存小波文件", "Save Wavelet File")}})
        button(id, text)->setVisible(false);
    const int nameX = files.X();
    files.Put(edit(kFileName, true), 300);

    Row wavelet(10, 10 + kRowHeight + 8);
    wavelet.Put(label(1267, ui::L("小波选择：", "Select Wavelet:")));
    m_familyBox = wavelet.Put(combo(kFamily), 80);
    m_orderBox = wavelet.Put(combo(kOrder), 70);
    wavelet.Put(label(1268, ui::L("等级：", "Level:")));
    m_levelBox = wavelet.Put(combo(kLevel), 60);
    wavelet.Put(button(kTransform, ui::L("执行", "Transform")));
    wavelet.Put(label(1266, ui::L("数据长度(点)：", "Data Length:")));
    wavelet.Put(edit(kLength, true), 80);
    wavelet.Put(label(1263, ui::L("采样率(kHz)：", "Sampling Rate(kHz):")));
    wavelet.Put(edit(kRate, true), 80);

    Row points(10, 10 + 2 * (kRowHeight + 8));
    points.Put(label(1261, ui::L("起始点：", "Start Point:")));
    points.Put(edit(kStart, true), 80);
    points.Put(label(1262, ui::L("结束点：", "End Point:")));
    points.Put(edit(kEnd, true), 80);
    points.Put(label(0, ui::L("采样率的基频：", "Fundamental frequency of sampling rate:")));
    points.Put(edit(kBase, false), 80);
    points.Put(label(0, ui::L("分频系数：", "Frequency division factor:")));
    points.Put(edit(kDivider, false), 60);

    const int dialogWidth = std::max({1000, nameX + 310, wavelet.X() + 4, points.X() + 4});
    const int dialogHeight = 720;
    const int paneTop = 10 + 3 * (kRowHeight + 8);
    control(kFileName)->setGeometry(nameX, 10, dialogWidth - 10 - nameX, kRowHeight);
    m_frame = new QFrame(this);
    ui::setControlId(m_frame, kPane);
    m_frame->setGeometry(10, paneTop, dialogWidth - 20, dialogHeight - paneTop - kRowHeight - 20);
    auto* layout = new QVBoxLayout(m_frame);
    layout->setContentsMargins(0, 0, 0, 0);

    Row navigation(10, dialogHeight - kRowHeight - 10);
    navigation.Put(button(kFirst, ui::L("最前", "Begin")));
    navigation.Put(button(kPrevious, ui::L("上一条", "Previous")));
    navigation.Put(button(kNext, ui::L("下一条", "Next")));
    navigation.Put(button(kLast, ui::L("最后", "End")));
    navigation.Put(button(kSpecified, ui::L("指定位置", "Specified Location")));
    navigation.Put(edit(kNumber, false), 80);
    navigation.Put(label(kRange, QString()), 150);
    resize(dialogWidth, dialogHeight);

    connect(control<QPushButton>(kOpenData), &QPushButton::clicked, this, [this] { OpenDataFile(); });
    connect(control<QPushButton>(kOpenWavelet), &QPushButton::clicked, this, [this] { OpenWaveletFile(); });
    connect(control<QPushButton>(kSaveWavelet), &QPushButton::clicked, this, [this] { SaveWaveletFile(); });
    connect(control<QPushButton>(kTransform), &QPushButton::clicked, this, [this] { OnTransform(); });
    const std::pair<int, int> moves[] = {{kFirst, 0}, {kPrevious, 1}, {kNext, 2}, {kLast, 3}, {kSpecified, 4}};
    for (const auto& [id, mode] : moves)
        connect(control<QPushButton>(id), &QPushButton::clicked, this, [this, mode = mode] { GoToWave(mode); });
    // A choice is only stored; the next Transform uses it.
    connect(m_familyBox, &QComboBox::currentIndexChanged, this, [this](int i) {
        m_family = i + 1;
        FillOrderList();
    });
    connect(m_orderBox, &QComboBox::currentIndexChanged, this, [this](int i) { m_order = i + 1; });
    connect(m_levelBox, &QComboBox::currentIndexChanged, this, [this](int i) { m_levelChoice = i + 1; });
}

bool CKEMWaveletDlg::OnInitDialog()
{
    CResizableDialog::OnInitDialog();
    {
        const QSignalBlocker blockFamily(m_familyBox);
        const QSignalBlocker blockLevel(m_levelBox);
        m_familyBox->clear();
        for (const char* name : {"db", "sym", "coif", "bior", "rbio", "dmey"})
            m_familyBox->addItem(QString::fromLatin1(name));
        m_familyBox->setCurrentIndex(0);
        m_levelBox->clear();
        for (int i = 1; i <= wavelet::kMaxLevel; ++i)
            m_levelBox->addItem(QString::number(i));
        m_levelBox->setCurrentIndex(0);
    }
    m_family = wavelet::Db;
    m_levelChoice = 1;
    FillOrderList();
    ShowWaveInfo();

    RegisterWaveViewClasses();
    CKEMView* view = CreateViewByName(CKEMWaveletView::kClassName, m_session, m_frame);
    m_view = dynamic_cast<CKEMWaveletView*>(view);
    if (m_view != nullptr) {
        // Only the dialog feeds the embedded view.
        m_view->TogglePause();
        m_frame->layout()->addWidget(m_view);
        m_view->OnInitialUpdate();
    } else {
        delete view;
    }
    Apply();
    m_controls.EnableNavigation(Wave() != nullptr);
    m_bus = std::make_unique<SessionSubscription>(m_session, [this](const SessionNotification& n) { OnBusEvent(n); });
    qApp->installEventFilter(this);

    AnchorControl(m_frame, AnchorPoint{0, 0}, AnchorPoint{100, 100});
    AnchorControl(control(kFileName), AnchorPoint{0, 0}, AnchorPoint{100, 0});
    for (int id : {kFirst, kPrevious, kNext, kLast, kSpecified, kNumber, kRange})
        AnchorControl(control(id), AnchorPoint{0, 100}, NOANCHOR);

    m_initialised = true;
    if (Wave() != nullptr)
        setItemText(kNumber, wave::ShownNumber(m_current));
    if (m_view != nullptr) {
        setItemInt(kBase, m_view->Base());
        setItemInt(kDivider, m_view->Divider());
    }
    if (const QScreen* screen = this->screen()) {
        const QRect work = screen->availableGeometry();
        QRect wanted(0, 0, std::max(width(), work.width() * 85 / 100), std::max(height(), work.height() * 925 / 1000));
        wanted.moveCenter(work.center());
        setGeometry(wanted);
    }
    return m_view != nullptr;
}

int CKEMWaveletDlg::DoModal()
{
    OnInitDialog();
    const int result = doModal();
    Release();
    return result;
}

const WaveRecord* CKEMWaveletDlg::Wave() const
{
    return m_wave.empty() ? nullptr : reinterpret_cast<const WaveRecord*>(m_wave.data());
}

void CKEMWaveletDlg::TakeWave(const WaveRecord* w)
{
    if (w == nullptr || w->sync != kWaveSync)
        return;
    m_wave.assign(kWaveSlotBytes, 0);
    const uint32_t n = std::min(w->sampleCount, kMaxWaveSamples);
    std::memcpy(m_wave.data(), w, WaveRecordSize(n));
    Header(m_wave)->sampleCount = n;
    m_start = 1;
    m_end = int(n);
    m_current = w->index;
}

void CKEMWaveletDlg::FillOrderList()
{
    const QSignalBlocker block(m_orderBox);
    m_orderBox->clear();
    m_orderBox->addItems(wavelet::OrderNames(m_family));
    // dmey has a single wavelet: no list to choose from.
    m_orderBox->setEnabled(m_family != wavelet::Dmey);
    if (m_orderBox->count() > 0)
        m_orderBox->setCurrentIndex(0);
    m_order = 1;
}

void CKEMWaveletDlg::Apply()
{
    if (Wave() == nullptr || m_view == nullptr)
        return;
    const int32_t options[3] = {m_family, m_order, m_levelChoice};
    m_view->SetOptions(options, 3);
    m_view->SetWave(Wave());
    // Checked against the rate of the wave just handed in; what is refused stays as it was.
    m_view->SetBand(ui::parseInt(itemText(kBase)).value_or(0), ui::parseInt(itemText(kDivider)).value_or(0));
    setItemInt(kBase, m_view->Base());
    setItemInt(kDivider, m_view->Divider());
    // The points shown are the range the view transforms.
    m_start = m_view->RangeStart() + 1;
    m_end = m_view->RangeEnd() + 1;
    ShowWaveInfo();
    m_view->update();
}

void CKEMWaveletDlg::OnTransform()
{
    if (m_view != nullptr)
        m_view->LeaveMaximised();
    Apply();
}

void CKEMWaveletDlg::ShowWaveInfo() { m_controls.ShowWaveInfo(Wave(), m_start, m_end); }

void CKEMWaveletDlg::OpenDataFile()
{
    const QString path = m_controls.AskWaveFile(QStringLiteral("open dialog"), QStringLiteral("ED Files(*.aed)"));
    if (path.isEmpty())
        return;
    m_controls.EnableNavigation(false);
    setItemText(kRange, QString());
    std::vector<unsigned char> record;
    const wave::WaveFileStatus status = m_file.Open(path.toStdString(), record);
    if (status != wave::WaveFileStatus::Ok) {
        Apply();
        m_controls.TellFailure(status, 316);
        return;
    }
    m_wave = std::move(record);
    m_current = 0;
    if (m_view != nullptr)
        m_view->LeaveMaximised();
    Apply();
    m_controls.ShowOpenedFile(path, m_file);
}

void CKEMWaveletDlg::GoToWave(int mode)
{
    const WaveRecord* held = Wave();
    if (held == nullptr || held->sync != kWaveSync)
        return;
    const bool fromFile = !itemText(kFileName).isEmpty();
    std::optional<ui::WaitCursor> wait; // shown while records of the file are walked
    wave::SteppedWave step = wave::StepToWave(mode, m_current, wave::TypedNumber(itemText(kNumber)), fromFile,
                                              m_file, m_session, [&wait] { wait.emplace(); });
    m_controls.TellStep(step, m_current);
    if (step.Slot.empty())
        return; // a waveform that cannot be read leaves the display as it was
    m_wave = std::move(step.Slot);
    m_current = fromFile ? step.Target : int64_t{Header(m_wave)->index};
    setItemText(kNumber, wave::ShownNumber(step.Target));
    Apply();
}

void CKEMWaveletDlg::SaveWaveletFile()
{
    const wavelet::WaveletTextFile decomposition =
        m_view != nullptr ? (m_view->UpdateTransform(), m_view->Decomposition()) : wavelet::WaveletTextFile{};
    if (decomposition.n < 1) {
        ui::messageBox(QStringLiteral("There is no wavelet current."), ui::Buttons::Ok, ui::Icon::Warning);
        return;
    }
    ui::FileDialog dialog;
    dialog.fileName = QStringLiteral("Wavelet_Data");
    dialog.defaultSuffix = QStringLiteral("txt");
    dialog.filter = QStringLiteral("Save File(*.txt)");
    dialog.confirmOverwrite = false;
    const QString path = ui::host().saveFile(dialog);
    if (path.isEmpty())
        return;
    if (QFileInfo::exists(path) &&
        ui::messageBox(QString::fromUtf8("文件已存在,是否替换?"), ui::Buttons::OkCancel,
                       ui::Icon::Question) != ui::IdOk)
        return;
    QString error;
    if (!wavelet::WriteWaveletTextFile(path, decomposition, error))
        wave::ShowExportFailure(error);
}

void CKEMWaveletDlg::OpenWaveletFile()
{
    ui::FileDialog dialog;
    dialog.defaultSuffix = QStringLiteral("txt");
    dialog.filter = QStringLiteral("Open File(*.txt)");
    const QString path = ui::host().openFile(dialog);
    if (path.isEmpty())
        return;
    if (!QFileInfo::exists(path)) {
        ui::messageBox(QStringLiteral("File is not exist"), ui::Buttons::Ok, ui::Icon::Warning);
        return;
    }
    wavelet::WaveletTextFile file;
    QString error;
    if (!wavelet::ReadWaveletTextFile(path, file, error)) {
        ui::messageBox(ui::L("无法读取小波文件。\n", "The wavelet file cannot be read.\n") + error, ui::Buttons::Ok,
                       ui::Icon::Warning);
        return;
    }
    // The choices show the wavelet the file was made with.
    m_familyBox->setCurrentIndex(file.options.family - 1);
    if (m_orderBox->count() > 0)
        m_orderBox->setCurrentIndex(file.options.order - 1);
    m_levelBox->setCurrentIndex(file.options.level - 1);
    if (m_view != nullptr) {
        m_view->LeaveMaximised();
        m_view->ShowDecomposition(file);
    }
}

bool CKEMWaveletDlg::HandleKey(int key)
{
    switch (key) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return true; // never closes the window
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (m_view != nullptr)
            m_view->SetScale(m_view->Scale() * (key == Qt::Key_Up ? 1.2f : 0.8f));
        return true;
    case Qt::Key_Left:
        GoToWave(1);
        return true;
    case Qt::Key_Right:
        GoToWave(2);
        return true;
    default:
        return false;
    }
}

void CKEMWaveletDlg::OnBusEvent(const SessionNotification& event)
{
    if (event.Code != kEventWaveletZoom || !event.HasRange)
        return;
    m_start = event.RangeFirst;
    m_end = event.RangeLast;
    ShowWaveInfo();
}

bool CKEMWaveletDlg::eventFilter(QObject* watched, QEvent* event)
{
    // The dialog sees its keys before any of its controls does.
    if (wave::TakeDialogKey(*this, watched, event, [this](const QKeyEvent& key) { return HandleKey(key.key()); }))
        return true;
    return CResizableDialog::eventFilter(watched, event);
}

void CKEMWaveletDlg::Release()
{
    m_bus.reset();
    m_wave.clear();
    m_wave.shrink_to_fit();
}

void CKEMWaveletDlg::closeEvent(QCloseEvent* event)
{
    qApp->removeEventFilter(this);
    Release();
    CResizableDialog::closeEvent(event);
}

void RegisterWaveletDialog(IAcquisitionSession& session)
{
    ClassRegistry& registry = GetClassRegistry();
    registry.Unregister(CKEMWaveletDlg::kClassName);
    registry.Register<CKEMWaveView::IAnalysisDialog>(CKEMWaveletDlg::kClassName, "", [&session] {
        return std::make_unique<CKEMWaveletDlg>(session);
    });
}
