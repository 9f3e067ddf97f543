/*
 * Starts the program and offers its exported entry points. RunGradmoor loads default rating data,
 * overlays the data file, picks the language from the joined arguments, then runs either the
 * settings mode or the analyzer. The settings mode and the exported functions share the one
 * process-wide rating data, so a change made through SetRatingData is what a later dialog works
 * on. Settings mode reports its outcome through a shared block that it must create and lock before
 * the dialog runs.
 */
#include "GradmoorApp.h"

#include <QDialog>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "DialogGradmoor.h"
#include "DialogStrengthActivityAnalyzer.h"
#include "GradmoorExports.h"
#include "GradmoorLog.h"
#include "Platform/MemBuffer.h"
#include "RatingData.h"
#include "UiKit/Host.h"
#include "UiKit/QtTranslations.h"
#include "UiKit/Res.h"

namespace {

constexpr const char* kKeyword = "Gradmoor";
// Automatic runs without a person: the settings dialog is accepted ("accept") or
// cancelled ("cancel") as soon as it would show.
constexpr const char* kAnswerVariable = "GRADMOOR_ANSWER_DIALOG";
// Automatic runs side by side each name their own block.
constexpr const char* kBlockVariable = "GRADMOOR_BLOCK_NAME";

class CAnsweringDialogHost final : public ui::ForwardingHost {
public:
    explicit CAnsweringDialogHost(bool accept) : m_accept(accept) {}
    int runModal(QDialog& dialog) override
    {
        // Returns before accept(), so a cancelled run never triggers the dialog's own checks.
        if (!m_accept)
            return ui::IdCancel;
        dialog.accept(); // the dialog's own checks run; a refusal keeps it open
        return dialog.result() == QDialog::Accepted ? ui::IdOk : ui::IdCancel;
    }
    int message(const ui::Message& message) override
    {
        WriteLogLine(message.text.toUtf8().constData(), "GradmoorApp", __LINE__);
        // Nobody is there to choose, so the text goes to the log and the first answer its buttons
        // allow is returned.
        return ui::answersOf(message.buttons).front();
    }

private:
    bool m_accept;
};

std::string ProgramFolder()
{
    // The link names the running executable whatever the working directory is; on failure the
    // empty result leaves the program without a data file path.
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.parent_path().string();
}

// The program's own texts and Qt's (file dialogs, standard buttons) in the same language.
void ChooseLanguage(int index)
{
    SetGradmoorLanguage(index);
    ui::installQtTranslations(index == 1);
}

} // namespace

GradmoorCommandLine ParseGradmoorCommandLine(const std::string& text)
{
    GradmoorCommandLine result;
    const long language = std::strtol(text.c_str(), nullptr, 10);
    result.Language = language == 1 ? 1 : 0;
    const size_t keyword = text.find(kKeyword);
    // Only the first occurrence counts: "1 Gradmoor" finds it at 2 and selects settings mode,
    // while a text beginning with the keyword finds it at 0 and does not, even if it recurs later.
    result.SettingsMode = keyword != std::string::npos && keyword > 0;
    return result;
}

int RunSettingsMode(const std::string& blockName)
{
    CMemBuffer block(blockName);
    if (block.Create() != 1) {
        WriteLogLine("Gradmoor: no shared block", "GradmoorApp", __LINE__);
        return 0;
    }
    // Another copy shows the settings already: leave everything to it.
    if (block.Lock(0) != 1)
        return 0;
    WriteLogLine(">> Gradmoor " + std::to_string(block.ReadStatus()), "GradmoorApp", 187);
    Gradmoor_State().TopMost = true;
    if (::Gradmoor() == 1)
        block.WriteSettings(ToSharedSettings(RatingData()), kGradmoorStatusAccepted);
    else
        block.WriteStatus(kGradmoorStatusCancelled);
    // Read back while the block is still open, since the return value is needed after Close.
    const uint32_t status = block.ReadStatus();
    WriteLogLine("<< Gradmoor " + std::to_string(status), "GradmoorApp", 211);
    block.Close();
    return static_cast<int>(status);
}

int RunGradmoor(int argc, char** argv)
{
    GradmoorState& state = Gradmoor_State();
    LoadDefaultRatingData(state.Rating);
    const std::string folder = ProgramFolder();
    state.DataFilePath = folder.empty() ? std::string() : folder + "/Gradmoor.data";
    // The result can be ignored: a missing, wrongly sized or invalid file leaves the defaults
    // loaded above in place.
    ReadRatingDataFile(state.DataFilePath, state.Rating);

    std::string commandLine;
    for (int i = 1; i < argc; ++i)
        commandLine += (i > 1 ? " " : "") + std::string(argv[i]);
    const GradmoorCommandLine parsed = ParseGradmoorCommandLine(commandLine);
    ChooseLanguage(parsed.Language);

    std::unique_ptr<CAnsweringDialogHost> answering;
    if (const char* answer = std::getenv(kAnswerVariable)) {
        // Any value other than "accept", even an empty one, cancels.
        answering = std::make_unique<CAnsweringDialogHost>(std::strcmp(answer, "accept") == 0);
        ui::setHost(answering.get());
    }
    int result = 0;
    if (parsed.SettingsMode) {
        const char* name = std::getenv(kBlockVariable);
        RunSettingsMode(name != nullptr && *name != '\0' ? name : CMemBuffer::kName);
    } else {
        RunStrengthActivityAnalyzer();
    }
    // The host is held by a bare pointer and answering dies on return, so it is unset first.
    ui::setHost(nullptr);
    return result;
}

uint32_t SetLanguage(uint32_t language)
{
    if (language <= 1)
        ChooseLanguage(static_cast<int>(language));
    return 1;
}

uint32_t SetRatingData(const void* records, uint32_t count)
{
    // Bounds the copy below, which would otherwise run past the three level records.
    if (count > GradmoorDataFile::kMaxStrengthLevels || (count > 0 && records == nullptr))
        return 0;
    // The change is made on a copy, so records that fail validation leave the live data untouched.
    // Levels above count keep their old contents.
    GradmoorDataFile data = RatingData();
    if (count > 0) // no records may come as a null pointer
        std::memcpy(data.StrengthLevels, records, count * sizeof(StrengthLevelRecord));
    data.StrengthLevelCount = static_cast<int32_t>(count);
    if (!IsValidRatingData(data))
        return 0;
    RatingData() = data;
    return 1;
}

uint32_t GetRatingData(void* buffer, uint32_t* count)
{
    const GradmoorDataFile& data = RatingData();
    // Two levels in use copy 2 * 2088 = 4176 bytes; either pointer may be null to skip that part.
    if (buffer != nullptr)
        std::memcpy(buffer, data.StrengthLevels, static_cast<size_t>(data.StrengthLevelCount) * sizeof(StrengthLevelRecord));
    if (count != nullptr)
        *count = static_cast<uint32_t>(data.StrengthLevelCount);
    return 1;
}

uint32_t StrengthActivityAnalyze()
{
    return RunStrengthActivityAnalyzer();
}

uint32_t Gradmoor()
{
    return RunRatingSettings();
}
