/*
 * Runs the real main frame against scripted views, so that ribbon tests can choose what a selected
 * view reports and see what the ribbon sends back to it. ScopedFakeViews registers FakeView under
 * the view class names, MakeView creates one through that registry, and Select makes it the
 * current view and has the frame rebuild its set-up panel. The remaining helpers read ribbon
 * elements, the log and text. Language, configuration and log folder are global, so they are set
 * before a frame is made, and a language change needs a new frame.
 */
#pragma once
// A frame on the program's session with fakes for the views, for the ribbon tests.
#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSlider>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "App/DialogEndFullScreen.h"
#include "App/MainFrame.h"
#include "App/RibbonIds.h"
#include "App/TARQApp.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/Language.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/ParamDescriptors.h"
#include "KEMCommon/StringTable.h"
#include "KEMCommon/SystemConfig.h"
#include "support/TempFolder.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Host.h"
#include "UiKit/Profile.h"
#include "UiKit/Res.h"
#include "UiKit/RibbonElements.h"
#include "UiKit/RibbonGallery.h"


namespace ribbon_test {

namespace fs = std::filesystem;

// A view of a kind that does not exist here yet, made by class name like the real ones.
class FakeView : public IViewSetupSource {
public:
    explicit FakeView(std::string name) : name(std::move(name)) {}
    std::string RuntimeClassName() const override { return name; }
    int GetOptions(int32_t* out, int count) override
    {
        // The hit list answers code 1 with the address of its columns, the strength view
        // any code with its mode.
        if (name == "CKEMParamView" && count == 1) {
            const ParamViewConfig* address = &columns;
            // The caller's buffer must have room for a whole pointer, which is two int32_t slots
            // on a 64-bit build. The address leads into this view, so it holds only as long as the
            // view lives.
            std::memcpy(out, &address, sizeof address);
            return 1;
        }
        if (name == "CKEMStrengthActivityAnalyzeView") {
            out[0] = options[0];
            return 1;
        }
        // Only calls that reach this point are counted. With firstResult 1 and laterResult 0, the
        // first call fills out and returns 1, while the second returns 0 and leaves out untouched.
        ++optionCalls;
        const int answer = optionCalls == 1 ? firstResult : laterResult;
        if (answer != 0) {
            // Copies the smaller of count and the 20 stored options; slots beyond that keep what
            // the caller had in them.
            for (int i = 0; i < count && i < static_cast<int>(options.size()); ++i)
                out[i] = options[static_cast<size_t>(i)];
        }
        return answer;
    }
    int GetSphereOptions(double* out) override
    {
        for (int i = 0; i < 3; ++i)
            out[i] = sphere[static_cast<size_t>(i)];
        return 1;
    }
    int GetGraphConfig(GraphConfig* config) override
    {
        *config = graph;
        return 1;
    }
    bool ParamFilterActive() const override { return filterActive; }
    // Records the values as the view kind reads them: the address of columns for code 15,
    // three values for the wavelet, six for the filter, else one.
    int SetOptions(const int32_t* in, int code) override
    {
        // Every call is recorded, also one with a null in. Its values then stay empty, as they do
        // for code 15, whose structure is copied into taken instead.
        SetCall call{code, {}};
        if (in != nullptr && code == 15) {
            const ParamViewConfig* address = nullptr;
            std::memcpy(&address, in, sizeof address);
            taken = *address;
        } else if (in != nullptr) {
            // The caller must supply as many values as are read here: code 6 reads six for any
            // view kind, while code 3 reads three for the wavelet view and one for the others.
            const int n = code == 6 ? 6 : code == 3 && name == "CKEMWaveletView" ? 3 : 1;
            call.values.assign(in, in + n);
        }
        setCalls.push_back(call);
        return setResult;
    }
    int SetGraphConfig(const GraphConfig* config, int code) override
    {
        applied = *config;
        graphCodes.push_back(code);
        return setResult;
    }

    struct SetCall {
        int code = 0;
        std::vector<int32_t> values;
    };
    std::string name;
    std::array<int32_t, 20> options{};
    std::array<double, 3> sphere{};
    GraphConfig graph;
    int firstResult = 1;
    int laterResult = 1;
    int optionCalls = 0;
    bool filterActive = false;
    ParamViewConfig columns;
    ParamViewConfig taken;
    std::vector<SetCall> setCalls;
    GraphConfig applied;
    std::vector<int> graphCodes;
    int setResult = 1;
};

inline const char* const kViewClasses[] = {
    "CKEMParamView", "CKEMWaveView", "CKEMWaveFFTView", "CKEMAllWaveView", "CKEMRelGraphViewEx",
    "CKEMLocationView_LineEx", "CKEMLocationView_Plane", "CKEMLocationView_Cube", "CKEMLocationView_Sphere",
    "CKEMLocationView_TankFloor", "CKEMLocationView_SolidCylinder", "CKEMLocationView_Cylinder", "CKEMWaveletView",
    "CKEMDigitalFilterView", "CKEMAlarmView", "CKEMStrengthActivityAnalyzeView", "CKEMLocationView_Line"};

// The fakes stand in the class registry under the views' names while a test runs.
class ScopedFakeViews {
public:
    ScopedFakeViews()
    {
        ClassRegistry& registry = GetClassRegistry();
        // The base name is registered only if it is absent, and m_ownsBase remembers that, so the
        // destructor removes it only when this object added it.
        if (!registry.IsRegistered("CKEMView")) {
            registry.RegisterAbstract("CKEMView", "");
            m_ownsBase = true;
        }
        for (const char* name : kViewClasses) {
            const std::string n = name;
            // The factory is called long after this loop has ended, so it holds its own copy of
            // the name.
            registry.Register<IViewSetupSource>(n, "CKEMView", [n] {
                return std::unique_ptr<IViewSetupSource>(std::make_unique<FakeView>(n));
            });
        }
    }
    ~ScopedFakeViews()
    {
        ClassRegistry& registry = GetClassRegistry();
        // The views go before the base they were registered under, the reverse of the
        // constructor's order.
        for (const char* name : kViewClasses)
            registry.Unregister(name);
        if (m_ownsBase)
            registry.Unregister("CKEMView");
    }

private:
    bool m_ownsBase = false;
};

inline std::unique_ptr<FakeView> MakeView(const char* className)
{
    // Works only while ScopedFakeViews has the names registered. The caller owns the view, and the
    // cast gives access to the fake's settings and records.
    std::unique_ptr<IViewSetupSource> made = GetClassRegistry().Create<IViewSetupSource>(className);
    return std::unique_ptr<FakeView>(dynamic_cast<FakeView*>(made.release()));
}

inline std::string LogText()
{
    // Flushed first so that lines still held by the log reach the file before it is read. A file
    // that cannot be opened gives an empty text.
    LogChannel0().Flush();
    std::ifstream in(LogChannel0().CurrentPath(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    // Each search resumes after the whole match, so overlapping matches count once: "aa" is found
    // twice in "aaaa", not three times. The part must not be empty, or the search would never
    // advance.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

class RibbonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("TARQ_HOME", m_home.Path().c_str(), 1);
        LogSetProgramFolder(m_home.Path());
        g_LanguageIndex.store(0);
        g_SystemConfig.LangID = 4;
        g_SystemConfig.SetSampleMode(0);
        IniCache::Load((m_home.Path() / "Config.Ini").string());
        // The ribbon's pictures are read from beside the program.
        if (const char* bin = std::getenv("TARQ_BIN_DIR")) {
            std::error_code ec;
            // The overload with an error code does not throw, so a link that cannot be made does
            // not stop the set-up here.
            fs::create_directory_symlink(fs::path(bin) / "icons", m_home.Path() / "icons", ec);
        }
        MakeFrame();
    }
    void TearDown() override
    {
        // The frame is destroyed before the resource library is unloaded and the language index
        // goes back to 0.
        m_frame.reset();
        UnloadResourceLibrary();
        g_LanguageIndex.store(0);
        ::unsetenv("TARQ_HOME");
    }
    void MakeFrame()
    {
        // The parameter names follow the language, as at start-up.
        BuildParamNameTable();
        m_frame = std::make_unique<CMainFrame>();
        ASSERT_EQ(m_frame->OnCreate(), 0);
        // The lookup reads m_selected each time it is called, so a later Select takes effect
        // without being registered again.
        m_frame->SetSelectedViewLookup([this] { return m_selected; });
    }
    void English()
    {
        const char* bin = std::getenv("TARQ_BIN_DIR");
        ASSERT_NE(bin, nullptr);
        // The library is loaded and both language settings are changed before the frame is
        // rebuilt, because the parameter names and the frame's texts are made in MakeFrame.
        ASSERT_EQ(LoadResourceLibraryFrom(fs::path(bin) / "libTARQ.resources.so"), 1);
        g_LanguageIndex.store(1);
        g_SystemConfig.LangID = 9;
        // The assignment in MakeFrame would construct the new frame while the old one still
        // existed, so the old one is dropped first.
        m_frame.reset();
        MakeFrame();
    }
    // Selects view and lets the frame rebuild the view-setup panel.
    void Select(FakeView* view)
    {
        // Only the address is kept; the view stays the caller's. A null view means nothing is
        // selected.
        m_selected = view;
        m_frame->OnRefreshContextRibbon();
    }
    ui::RibbonCategory* ViewCategory() const
    {
        // The category is found by its text in the current language, so the same call works after
        // English.
        return m_frame->ribbon()->category(m_frame->ribbon()->findCategory(ui::str(491)));
    }
    ui::RibbonPanel* SetupPanel() const
    {
        ui::RibbonCategory* view = ViewCategory();
        // The set-up panel stands third, after the type and operation panels; null means the
        // category has no such panel at the moment.
        return view->panelCount() > 2 ? view->panel(2) : nullptr;
    }
    template <typename T>
    T* Find(int id) const
    {
        return m_frame->ribbon()->find<T>(id, false);
    }
    QString EditText(int id) const
    {
        auto* edit = Find<ui::RibbonEdit>(id);
        // The marker tells a missing edit box from one whose text is empty.
        return edit ? edit->editText() : QStringLiteral("<none>");
    }
    bool Checked(int id) const
    {
        // A missing box also reads as unchecked, so a false result alone does not prove that the
        // box is there.
        auto* box = Find<ui::RibbonCheckBox>(id);
        return box != nullptr && box->isChecked();
    }
    QStringList Items(int id) const
    {
        QStringList items;
        if (auto* combo = Find<ui::RibbonComboBox>(id)) {
            for (int i = 0; i < combo->count(); ++i)
                items << combo->itemText(i);
        }
        return items;
    }

    tarq_test::TempFolder m_home;
    ui::ScopedUiDispatcher m_dispatcher;
    ui::ScriptedHost m_host;
    ui::ScopedHost m_scopedHost{m_host};
    // Declared before the frame, so the fake classes stay registered until the frame has been
    // destroyed.
    ScopedFakeViews m_views;
    IViewSetupSource* m_selected = nullptr;
    std::unique_ptr<CMainFrame> m_frame;
};

} // namespace ribbon_test
