#pragma once
// The saving page (where and how recordings are written) and the replay page (which recording
// is replayed, and how fast).
#include <cstdint>
#include <functional>
#include <string>

#include "KEMDialog/SystemPage.h"

class CKEMPropPage_SaveSet : public CKEMSystemPage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 116;
    enum Control {
        kFolderEdit = 1097,
        kBrowseButton = 1084,
        kNameEdit = 1053,
        kLabelEdit = 1077,
        kMaxSizeEdit = 1144,
        kMaxCountEdit = 1145,
        kCycleCheck = 1185,
        kPromptCheck = 1231,
        kSaveCheck = 1080,
    };
    static constexpr unsigned kStrBrowseTitle = 368;
    static constexpr int kLabelMaxChars = 256;

    // Checks the free space of the file system that holds folder for requiredMB and tells the
    // user when it is short; 1 when there is enough. The recording store's check by default.
    using DiskSpaceCheck = std::function<int(const std::string& folder, int requiredMB)>;
    static void SetDiskSpaceCheck(DiskSpaceCheck check);

    explicit CKEMPropPage_SaveSet(QWidget* parent = nullptr);

    bool OnInitDialog() override;
    bool OnKillActive() override;
    void OnOK() override;
    void OnBrowse();

protected:
    void CreateControls() override;
    bool TakeValues() override;

private:
    std::string m_folder;
    std::string m_name;
    std::string m_label;
    int m_maxSize = 0;
    int16_t m_maxCount = 1;
    bool m_cycle = false;
    bool m_prompt = false;
    bool m_save = false;
};

class CKEMPropPage_ReplaySet : public CKEMSystemPage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 379;
    enum Control {
        kFolderEdit = 1097,
        kBrowseButton = 1084,
        kNameEdit = 1053,
        kLabelEdit = 1077,
        kSpeedEdit = 1012,
        kWaveSpeedEdit = 1014,
        kParamCheck = 1008,
        kWaveCheck = 1010,
        kWaveToParamCheck = 1018,
    };
    static constexpr int kLabelMaxChars = 256;

    explicit CKEMPropPage_ReplaySet(QWidget* parent = nullptr);

    bool OnInitDialog() override;
    bool OnKillActive() override;
    void OnOK() override;
    void OnBrowse();

    // How a chosen recording file becomes folder, file name and label: the folder with its
    // "/", the file name as the replay drivers open it (with its extension), and as label the
    // time digits the recording store puts behind the "_" of its names ("" when there are none).
    struct ReplayFileParts {
        std::string folder;
        std::string name;
        std::string label;
    };
    static ReplayFileParts SplitReplayFile(const std::string& path);

protected:
    void CreateControls() override;
    bool TakeValues() override;

private:
    std::string m_folder;
    std::string m_name;
    std::string m_label;
    int m_speed = 1;
    int m_waveSpeed = 0;
    bool m_param = false;
    bool m_wave = false;
    bool m_waveToParam = false;
};

namespace kemdialog {

// Why the store would make no recording from name in folder, as the saving page says it; ""
// when it would.
QString RecordingNameRefusal(const std::string& name, const std::string& folder);

} // namespace kemdialog
