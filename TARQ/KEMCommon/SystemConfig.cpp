/*
 * Keeps the program's settings as members and moves them between a settings file, the header text
 * of a recording and the running program. LoadFile parses a file into Document, Apply then spreads
 * that document over the members, and Save or SaveAs write the members back into the same document
 * and to disk. While a recording's header is applied, the user's channel settings wait in User;
 * saves write those, whereas BuildXml describes what is in force. DocLock guards the document and
 * the switching of settings, and is taken again by a thread that already holds it, so it must be
 * re-entrant. The filters, the header text and the device formats have locks of their own.
 */
#include "KEMCommon/SystemConfig.h"

#include <fcntl.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <tinyxml.h>

#include "KEMCommon/ChannelLevels.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/Language.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/SampleConversion.h"
#include "KEMCommon/SettingsXml.h"
#include "Platform/ProgramFolder.h"

using namespace settings_xml;
namespace fs = std::filesystem;

SystemConfig g_SystemConfig;

namespace {

constexpr const char* kRootName = "TARQ";
// LoadFile adds whichever of these a parsed file lacks. ApplyRoot and SaveDocument give up when
// one of the first three is missing.
constexpr const char* kRootChildren[] = {"ViewGroup", "Devices", "DataFile", "GlobalFilter", "ColumnConfig"};
// Used when the root names no driver or an empty one; with SampleMode 1 the network driver below
// is taken whatever the file says.
constexpr const char* kDefaultLiveDriver = driver_class::kUsb30_16Bit;
constexpr const char* kNetworkDriver = driver_class::kDral1;
constexpr const char* kDefaultDataFileName = "VornData";
constexpr const char* kStartFileName = "default.aec";
// The default tab name in each language; a tab carrying the other language's default is
// renamed on load, names the user gave are kept.
constexpr const char* kDefaultGroupName[2] = {"新视图组", "New view group"};

// "LangID" is taken from a settings file once per process.
bool g_langIdTaken = false;

// Moves an unreadable settings file to the first free name of ".bad", ".bad2", ...: a copy
// kept by an earlier refusal is never overwritten.
std::string MoveAside(const std::string& path, std::error_code& ec)
{
    // The names tried run from ".bad" and ".bad2" to ".bad1000"; when all are taken the caller
    // gets file_exists and the original stays where it is.
    constexpr int kMostCopies = 1000;
    for (int n = 1; n <= kMostCopies; ++n) {
        const std::string aside = path + ".bad" + (n == 1 ? std::string() : std::to_string(n));
        // The check for a free name and the move are one step, so a file that appears under that
        // name in between is not overwritten.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            ec.clear();
            return aside;
        }
        const int error = errno;
        if (error == EEXIST)
            continue;
        // Errors other than these two, such as a missing permission, would meet the next name as
        // well, so the search ends with the reason in ec.
        if (error != EINVAL && error != ENOSYS) {
            ec.assign(error, std::system_category());
            return {};
        }
        // A file system without the no-replace move.
        if (fs::exists(aside, ec) || ec)
            continue;
        // A plain rename replaces an existing target, which is why the name had to be found free
        // first.
        fs::rename(path, aside, ec);
        return ec ? std::string() : aside;
    }
    ec = std::make_error_code(std::errc::file_exists);
    return {};
}

// Ties an attribute name to the row member it is stored in. Exactly one of the two member pointers
// is set in each entry, and the code picks the type by testing which one is not null.
struct ChannelAttr {
    const char* name;
    uint32_t CChannelConfigGridRow::*u32;
    int16_t CChannelConfigGridRow::*i16;
};

using Row = CChannelConfigGridRow;
// Reader and writer both walk this table, so an attribute added here is loaded and saved alike.
// Its order is the order of the attributes in a new Channel element. The names are the file
// format: respelling one would make existing files lose that value on load.
constexpr ChannelAttr kChannelAttrs[] = {
    {"ChannelId", nullptr, &Row::ChannelId},
    {"Exsisted", &Row::Exsisted, nullptr},
    {"IsStreaming", &Row::IsStreaming, nullptr},
    {"WaveTrigMode", nullptr, &Row::WaveTrigMode},
    {"ParamEnable", &Row::ParamEnable, nullptr},
    {"WaveEnable", &Row::WaveEnable, nullptr},
    {"IncrementDB", &Row::IncrementDB, nullptr},
    {"Gain", &Row::Gain, nullptr},
    {"SampleThreshold", &Row::SampleThreshold, nullptr},
    {"ParamThreashold", &Row::ParamThreashold, nullptr},
    {"FilterHigh", &Row::FilterHigh, nullptr},
    {"FilterLow", &Row::FilterLow, nullptr},
    {"DigFilterType", nullptr, &Row::DigFilterType},
    {"DigFilterLow", &Row::DigFilterLow, nullptr},
    {"DigFilterHigh", &Row::DigFilterHigh, nullptr},
    {"PreSampleLength", &Row::PreSampleLength, nullptr},
    {"WaveMode", &Row::WaveMode, nullptr},
    {"ParamInterval", &Row::ParamInterval, nullptr},
    {"ParamLockOut", &Row::ParamLockOut, nullptr},
    {"ParamLockOut_sw", &Row::ParamLockOut_sw, nullptr},
    {"ParamPDT", &Row::ParamPDT, nullptr},
    {"ExParamFixTime", &Row::ExParamFixTime, nullptr},
    {"ExParamEnable", &Row::ExParamEnable, nullptr},
    {"SampleFreq", &Row::SampleFreq, nullptr},
    {"SampleLength", &Row::SampleLength, nullptr},
    {"FrontPower", nullptr, &Row::FrontPower},
};
static_assert(std::size(kChannelAttrs) == 26);

// Tells which attributes hold decibel levels that ReadDevices passes through LevelDb. For 16-bit
// entries the pointer is null, which equals none of the three, so the answer is false.
bool IsLevel(uint32_t Row::*field)
{
    return field == &Row::IncrementDB || field == &Row::SampleThreshold || field == &Row::ParamThreashold;
}

// Unsigned members go out as their signed bits, so 4294967295 is written as -1; the unsigned
// GetInt reads that form back.
void WriteChannel(TiXmlElement* devices, const Row& row)
{
    TiXmlElement* c = AddChild(devices, "Channel");
    for (const ChannelAttr& a : kChannelAttrs) {
        if (a.u32 != nullptr)
            SetInt(c, a.name, static_cast<int32_t>(row.*a.u32));
        else
            SetInt(c, a.name, row.*a.i16);
    }
}

// What a settings file that is missing starts as: the root and its empty children.
TiXmlElement* MakeEmptySettings(TiXmlDocument& doc)
{
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    TiXmlElement* root = AddChild(&doc, kRootName);
    for (const char* name : kRootChildren)
        AddChild(root, name);
    return root;
}

} // namespace

std::string SystemConfig::DefaultDataFilePath()
{
    // The trailing slash is part of the value: ReadDataFile gives DataFilePath the same ending, so
    // a file name can be appended directly.
    return (fs::path(platform::ProgramFolder()) / "Data").string() + "/";
}

std::string SystemConfig::StartFilePath()
{
    return (fs::path(platform::ProgramFolder()) / kStartFileName).string();
}

void SystemConfig::MakeDefaultDataFolder()
{
    std::error_code ec;
    // A folder that already exists is not an error here; ec is set only when the folder could not
    // be made.
    fs::create_directories(fs::path(DefaultDataFilePath()), ec);
    if (ec)
        KEM_LOG("Cannot make the default data folder: " + ec.message());
}

// Decides whether a recording name from a settings file may become part of a file name. "run 1.2"
// passes, while "run_1", "a/b" and ".run" are refused.
bool SystemConfig::IsSafeFileLabel(const std::string& label)
{
    // Dots inside a label stay in the folder. A leading one hides the recording from the file
    // dialogs and from a plain listing of the folder; "." and ".." would lead out of it.
    if (label.empty() || label.front() == '.')
        return false;
    // The bytes must be unsigned: as signed values the bytes of UTF-8 text above 0x7F would be
    // negative, fall below 0x20 and make every Chinese name fail.
    for (unsigned char c : label) {
        if (c < 0x20 || c == 0x7F)
            return false;
        switch (c) {
        case '_': case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
            return false;
        default:
            break;
        }
    }
    return true;
}

// Only an absolute path counts, so the result does not depend on the working directory. A folder
// that cannot be examined gives false instead of an exception.
bool SystemConfig::IsUsableDataFolder(const std::string& folder)
{
    if (folder.empty() || folder.front() != '/')
        return false;
    std::error_code ec;
    return fs::is_directory(fs::path(folder), ec);
}

SystemConfig::SystemConfig()
    : Rows(kRowsAtStart), DataFileName(kDefaultDataFileName), DataFilePath(DefaultDataFilePath()),
      DriverName(kDefaultLiveDriver)
{
    for (float& r : ChannelRatios)
        r = 1.0f;
    // The program's global filter is the one every view's event grouping applies first.
    if (this == &g_SystemConfig)
        HitEventFilter::SetGlobalFilter(&GlobalFilter);
}

// Takes the registered pointer back before the filter it points to is destroyed. Another instance
// leaves the registration alone.
SystemConfig::~SystemConfig()
{
    if (this == &g_SystemConfig)
        HitEventFilter::SetGlobalFilter(nullptr);
}

// Puts back the defaults for where and how recordings are saved; filters and channel rows are not
// touched. ReadDataFile calls it when a settings file gives no recording name.
void SystemConfig::ResetSaveSettings()
{
    DataFileName = kDefaultDataFileName;
    DataFilePath = DefaultDataFilePath();
    DataFileLabel.clear();
    SaveFileMaxSize = 200;
    SaveFileMaxCount = 1;
    SaveFileCycle = 1;
    PromptSaveFile = 1;
    bSaveFile = 1;
}

// Parses path into Document without applying it; Apply does that. Refuse keeps the present
// document and columns unless the new file parses. LeaveFile drops the document but never touches
// the disk. The remaining mode makes a missing file and moves an unreadable one aside.
// RefusalReason and MovedAsidePath tell the caller what happened.
int SystemConfig::LoadFile(const std::string& path, LoadMode mode)
{
    // In the other modes the columns go back to defaults even if nothing can be loaded; with
    // Refuse this waits until the file has parsed.
    if (mode != LoadMode::Refuse)
        ColumnConfig.SetDefaults();
    MovedAsidePath.clear();
    RefusalReason.clear();
    if (path.empty())
        return 0;
    std::lock_guard<CMyCriticalSection> lock(DocLock);
    try {
        // The file is parsed into a local document, so a refused file cannot leave Document half
        // filled.
        auto doc = std::make_unique<TiXmlDocument>();
        FileEncoding encoding = FileEncoding::Cp936;
        std::string reason;
        const int loaded = settings_xml::LoadFile(path, *doc, encoding, &reason);
        if (mode == LoadMode::Refuse) {
            if (loaded != 1) {
                RefusalReason = loaded == 0 ? "not found" : reason;
                return 0;
            }
            ColumnConfig.SetDefaults();
        }
        // From here on a failure leaves no document, and SaveDocument refuses to write without
        // one. That keeps an unreadable file from being overwritten by a later save.
        Document.reset();
        FilePath = path;
        if (loaded == 0) {
            if (mode == LoadMode::LeaveFile)
                return 0;
            MakeEmptySettings(*doc);
            settings_xml::SaveFile(*doc, path, FileEncoding::Cp936);
            DocEncoding = static_cast<int>(FileEncoding::Cp936);
            Document = std::move(doc);
            return 1;
        }
        if (loaded < 0) {
            RefusalReason = reason;
            if (mode == LoadMode::LeaveFile)
                return 0;
            // Keep what the user had: the unreadable file is moved aside, a fresh one made.
            // Where it cannot be moved there is no document, so no save writes over it.
            std::error_code ec;
            const std::string aside = MoveAside(path, ec);
            if (ec) {
                KEM_LOG("Settings file \"" + path + "\" is unreadable and could not be moved aside: " + ec.message());
                return 0;
            }
            KEM_LOG("Settings file \"" + path + "\" is unreadable; moved to \"" + aside + "\"");
            // The path is free now, so this nested call takes the missing-file branch and makes a
            // fresh document. It also clears MovedAsidePath and RefusalReason, which is why both
            // are set only afterwards. The result is still 0, although a usable document may be
            // loaded.
            LoadFile(path);
            MovedAsidePath = aside;
            RefusalReason = reason;
            return 0;
        }
        DocEncoding = static_cast<int>(encoding);
        TiXmlElement* root = doc->FirstChildElement(kRootName);
        // A well-formed document with some other root element gets an empty root of the expected
        // name added, so the later lookups succeed and the defaults apply.
        if (root == nullptr)
            root = AddChild(doc.get(), kRootName);
        for (const char* name : kRootChildren) {
            if (root->FirstChildElement(name) == nullptr)
                AddChild(root, name);
        }
        // Done on the local document, before it becomes the current one, so the views are built
        // with names in the current language.
        RenameDefaultGroups(root);
        Document = std::move(doc);
        return 1;
    } catch (const std::bad_alloc&) {
        Document.reset();
        KEM_LOG("SystemConfig::LoadFile: out of memory");
        return 0;
    }
}

void SystemConfig::RenameDefaultGroups(TiXmlElement* root)
{
    TiXmlElement* viewGroup = root->FirstChildElement("ViewGroup");
    if (viewGroup == nullptr)
        return;
    // Every language index other than 0 counts as English. With index 1, a group still called by
    // the Chinese default becomes "New view group".
    const int current = g_LanguageIndex.load() == 0 ? 0 : 1;
    const char* other = kDefaultGroupName[1 - current];
    for (TiXmlElement* item = viewGroup->FirstChildElement("ViewGroupItem"); item != nullptr;
         item = item->NextSiblingElement("ViewGroupItem")) {
        const char* name = item->Attribute("GroupName");
        // Only an exact match is renamed; a name such as "New view group 2" counts as the user's
        // own.
        if (name != nullptr && std::string(name) == other)
            item->SetAttribute("GroupName", kDefaultGroupName[current]);
    }
}

// The driver name always gets a value, from the sample mode, the file or the default. The numeric
// members keep what they had when their attribute is absent.
void SystemConfig::ApplyRootAttributes(const TiXmlElement* root)
{
    std::string driver;
    if (SampleMode == 1)
        DriverName = kNetworkDriver;
    else if (GetText(root, "DriverName", driver) && !driver.empty())
        DriverName = driver;
    else
        DriverName = kDefaultLiveDriver;
    GetInt(root, "ExParamTriger", ExParamTriger);
    GetInt(root, "ExParamThred", ExParamThred);
    GetInt(root, "WaveMaxTime", WaveMaxTime);
    GetInt(root, "HighTriger", HighTriger);
    // The flag is set even if the attribute is absent, so the first root applied decides, and
    // later files and headers cannot change the language here.
    if (!g_langIdTaken) {
        GetInt(root, "LangID", LangID);
        g_langIdTaken = true;
    }
}

// Makes the loaded document's settings the current ones; with withViews set it also rebuilds the
// view layout and reads the tags. Returns 0 without a document, or when ApplyRoot stops early.
int SystemConfig::Apply(int withViews)
{
    if (!Document)
        return 0;
    std::lock_guard<CMyCriticalSection> lock(DocLock);
    TiXmlElement* root = Document->FirstChildElement(kRootName);
    if (root == nullptr)
        return 0;
    // The file's settings are the user's from now on: none are kept aside any longer.
    User.reset();
    HeaderRows.clear();
    return ApplyRoot(root, withViews, Source::SettingsFile);
}

// Puts a recording's channel settings in force for a replay. The result says only that the text
// parsed: it is 1 even if the root is missing or ApplyRoot stops early.
int SystemConfig::ApplyRecordingHeader(const std::string& text)
{
    std::lock_guard<CMyCriticalSection> lock(DocLock);
    try {
        TiXmlDocument doc;
        if (!ParseText(text, doc))
            return 0;
        if (TiXmlElement* root = doc.FirstChildElement(kRootName)) {
            // Must come before ApplyRoot, which overwrites the members; otherwise the recording's
            // settings would be kept as the user's.
            KeepUserSettings();
            ApplyRoot(root, 0, Source::RecordingHeader);
            // A separate copy, because Rows may change during the replay while WriteHeaderDevices
            // still needs the digital filter as recorded.
            HeaderRows = Rows;
        }
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// Applies the parts in a fixed order and stops with 0 at the first that fails. Nothing is rolled
// back: root attributes, rows and filters read before that point stay applied.
int SystemConfig::ApplyRoot(TiXmlElement* root, int withViews, Source source)
{
    ApplyRootAttributes(root);
    TiXmlElement* viewGroup = root->FirstChildElement("ViewGroup");
    TiXmlElement* devices = root->FirstChildElement("Devices");
    TiXmlElement* dataFile = root->FirstChildElement("DataFile");
    if (viewGroup == nullptr || devices == nullptr || dataFile == nullptr)
        return 0;
    // How the hits are shown is the user's alone, as the view groups are: a replay shows the
    // recording's hits through the user's global filter and columns, and what the user
    // chooses meanwhile is kept, saved and shown as in force.
    if (source == Source::SettingsFile) {
        if (TiXmlElement* global = root->FirstChildElement("GlobalFilter")) {
            // Held while the filter is rewritten, so GlobalFilterNow, which takes the same lock,
            // cannot copy a half-read filter.
            std::lock_guard filterLock(HitEventFilter::GlobalFilterLock());
            GlobalFilter.ReadXml(global, "ParamFilter");
        }
        if (TiXmlElement* columns = root->FirstChildElement("ColumnConfig"))
            ColumnConfig.ReadXml(columns);
    }
    if (!ReadDevices(devices) || !ReadDataFile(dataFile, source))
        return 0;
    if (Counters != nullptr && !Counters->ReadCounters(dataFile))
        return 0;
    // Checked only after the settings were read, so without a main window they are in force even
    // though the result is 0.
    if (ViewHost == nullptr)
        return 0; // no main window
    if (!withViews)
        return 1;
    if (!ViewHost->LoadLayout(viewGroup))
        return 0;
    // Reached only when the views were asked for and their layout loaded; a recording header is
    // applied without views and so leaves Tags alone.
    ReadTags(dataFile);
    return 1;
}

// The channel settings come from the argument, so the caller chooses between the user's and those
// in force. LangID belongs to neither set and is taken from the member.
void SystemConfig::WriteRootAttributes(TiXmlElement* root, bool all, const ChannelSettings& settings) const
{
    SetText(root, "DriverName", settings.DriverName);
    if (all) {
        SetInt(root, "ExParamTriger", settings.ExParamTriger);
        SetInt(root, "ExParamThred", settings.ExParamThred);
        SetInt(root, "WaveMaxTime", settings.WaveMaxTime);
        SetInt(root, "HighTriger", settings.HighTriger);
    }
    SetInt(root, "LangID", LangID);
}

ChannelSettings SystemConfig::InForce() const
{
    // The values are listed in the order of the fields of ChannelSettings. A field added there has
    // to be added here and in PutInForce, or it would be lost when a replay ends.
    return ChannelSettings{Rows, ExParam, DriverName, ExParamTriger, ExParamThred, WaveMaxTime, HighTriger};
}

HitEventFilter SystemConfig::GlobalFilterNow() const
{
    std::lock_guard filterLock(HitEventFilter::GlobalFilterLock());
    // The copy is finished before the lock is released, so the caller can use it without any lock.
    return GlobalFilter;
}

void SystemConfig::PutInForce(const ChannelSettings& settings)
{
    Rows = settings.Rows;
    ExParam = settings.ExParam;
    DriverName = settings.DriverName;
    ExParamTriger = settings.ExParamTriger;
    ExParamThred = settings.ExParamThred;
    WaveMaxTime = settings.WaveMaxTime;
    HighTriger = settings.HighTriger;
}

void SystemConfig::KeepUserSettings()
{
    std::lock_guard<CMyCriticalSection> lock(DocLock);
    // Only the first call keeps anything. When a second recording is opened after a first, the
    // members hold the first one's settings, and copying them would lose the user's.
    if (!User)
        User = InForce();
}

// Ends the use of a recording's settings. False means none were kept aside, and nothing is
// changed.
bool SystemConfig::RestoreUserSettings()
{
    std::lock_guard<CMyCriticalSection> lock(DocLock);
    if (!User)
        return false;
    PutInForce(*User);
    User.reset();
    HeaderRows.clear();
    return true;
}

// Takes a snapshot that PutBack can restore, for a step that may have to be undone. User is copied
// even when empty, so PutBack also restores the state in which no recording's settings were in
// force.
SettingsInUse SystemConfig::CaptureSettingsInUse()
{
    std::lock_guard<CMyCriticalSection> lock(DocLock);
    return SettingsInUse{InForce(), User, HeaderRows, Tags, TagsChanged};
}

void SystemConfig::PutBack(const SettingsInUse& settings)
{
    std::lock_guard<CMyCriticalSection> lock(DocLock);
    PutInForce(settings.InForce);
    User = settings.User;
    HeaderRows = settings.HeaderRows;
    Tags = settings.Tags;
    TagsChanged = settings.TagsChanged;
}

int SystemConfig::Save()
{
    std::lock_guard<CMyCriticalSection> lock(DocLock);
    return SaveDocument(FilePath, false);
}

// Writes to another path without changing FilePath, so a later Save still goes to the file that
// was loaded.
int SystemConfig::SaveAs(const std::string& path)
{
    std::lock_guard<CMyCriticalSection> lock(DocLock);
    if (path.empty()) {
        SaveFailure = "no file name";
        return 0;
    }
    return SaveDocument(path, true);
}

std::string SystemConfig::LastSaveFailure()
{
    std::lock_guard<CMyCriticalSection> lock(DocLock);
    return SaveFailure;
}

// Writes the members into the loaded document and the document to path. "Save As" keeps the
// four trigger attributes of the root as loaded and rewrites the global filter and the
// columns only where the document has them; "Save" adds them when missing.
int SystemConfig::SaveDocument(const std::string& path, bool saveAs)
{
    // Without a document the file was unreadable at start and stays as it is.
    SaveFailure = Document ? "the settings could not be gathered" : "it could not be read and is kept as it is";
    TiXmlElement* root = Document ? Document->FirstChildElement(kRootName) : nullptr;
    if (root == nullptr)
        return 0;
    // During a replay the members hold the recording's settings; the user's own, kept aside, are
    // the ones that belong in the file.
    const ChannelSettings user = User ? *User : InForce();
    WriteRootAttributes(root, !saveAs, user);
    TiXmlElement* viewGroup = root->FirstChildElement("ViewGroup");
    TiXmlElement* devices = root->FirstChildElement("Devices");
    TiXmlElement* dataFile = root->FirstChildElement("DataFile");
    if (viewGroup == nullptr || devices == nullptr || dataFile == nullptr)
        return 0;
    TiXmlElement* global = root->FirstChildElement("GlobalFilter");
    TiXmlElement* columns = root->FirstChildElement("ColumnConfig");
    if (!saveAs) {
        global = global != nullptr ? global : AddChild(root, "GlobalFilter");
        columns = columns != nullptr ? columns : AddChild(root, "ColumnConfig");
    }
    if (global != nullptr) {
        // Clear removes the child elements but not the element's own attributes. Without it each
        // save would append a second set of children.
        global->Clear();
        GlobalFilterNow().WriteXml(global, "ParamFilter");
    }
    if (columns != nullptr) {
        columns->Clear();
        ColumnConfig.WriteXml(columns);
    }
    // Tested before the three elements below are emptied, so without a main window the document
    // keeps its layout, devices and data file settings.
    if (ViewHost == nullptr)
        return 0;
    viewGroup->Clear();
    devices->Clear();
    dataFile->Clear();
    if (!ViewHost->SaveLayout(viewGroup) || !WriteDevices(devices, user.Rows) || !WriteDataFile(dataFile, user.ExParam))
        return 0;
    if (Counters != nullptr && !Counters->WriteCounters(dataFile))
        return 0;
    std::string why;
    // Written in the encoding the file was read with, so a UTF-8 file stays UTF-8.
    if (!settings_xml::SaveFile(*Document, path, static_cast<settings_xml::FileEncoding>(DocEncoding), &why)) {
        SaveFailure = why;
        return 0;
    }
    SaveFailure.clear();
    return 1;
}

// Changes only LangID in the file at path. It works on a fresh parse rather than on Document, so
// unsaved changes to other settings do not slip in. An unreadable file yields no root and is left
// as it is.
int SystemConfig::SaveLanguageTo(const std::string& path)
{
    std::lock_guard<CMyCriticalSection> lock(DocLock);
    TiXmlDocument doc;
    FileEncoding encoding = FileEncoding::Cp936;
    std::string why;
    const int loaded = settings_xml::LoadFile(path, doc, encoding, &why);
    // A start without the file would make one without the language: it is made now with it.
    TiXmlElement* root = nullptr;
    if (loaded == 0)
        root = MakeEmptySettings(doc);
    else if (loaded > 0)
        root = doc.FirstChildElement(kRootName);
    if (root != nullptr) {
        int16_t stored = 0;
        // The file already has this language, so it is not rewritten.
        if (GetInt(root, "LangID", stored) && stored == LangID)
            return 1;
        SetInt(root, "LangID", LangID);
        if (settings_xml::SaveFile(doc, path, encoding, &why))
            return 1;
    }
    if (why.empty())
        why = "it holds no settings";
    KEM_LOG("Settings: the language could not be written into \"" + path + "\": " + why);
    // A save of the settings that failed just before keeps its reason: it is the one told.
    if (SaveFailure.empty())
        SaveFailure = why;
    return 0;
}

// Builds the header text for a recording from the settings in force, not from those kept aside for
// the user. On failure HeaderText keeps the text of the last successful call.
int SystemConfig::BuildXml()
{
    try {
        if (ViewHost == nullptr)
            return 0;
        // Copied at once: recording files are closed off the UI thread, while the UI may
        // change the global filter.
        const ChannelSettings inUse = InForce();
        const HitEventFilter global = GlobalFilterNow();
        const ParamViewConfig columns = ColumnConfig;
        TiXmlDocument doc;
        doc.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
        TiXmlElement* root = AddChild(&doc, kRootName);
        WriteRootAttributes(root, true, inUse);
        if (!ViewHost->SaveLayout(AddChild(root, "ViewGroup")))
            return 0;
        WriteHeaderDevices(AddChild(root, "Devices"));
        TiXmlElement* dataFile = AddChild(root, "DataFile");
        WriteDataFile(dataFile, inUse.ExParam);
        if (Counters != nullptr)
            Counters->WriteCounters(dataFile);
        WriteTags(dataFile);
        global.WriteXml(AddChild(root, "GlobalFilter"), "ParamFilter");
        columns.WriteXml(AddChild(root, "ColumnConfig"));
        std::string text = Print(doc, "\n");
        // The slow printing is done before the lock is taken; GetHeaderText then sees either the
        // whole old text or the whole new one.
        std::lock_guard<CMyCriticalSection> lock(HeaderLock);
        HeaderText.swap(text);
        return 1;
    } catch (const std::bad_alloc&) {
        KEM_LOG("SystemConfig::BuildXml: out of memory");
        return 0;
    }
}

std::string SystemConfig::GetHeaderText()
{
    std::lock_guard<CMyCriticalSection> lock(HeaderLock);
    return HeaderText;
}

// Gives the four rows of one card by their index in Rows: card 2 covers rows 8 to 11. If any of
// the four does not exist the text is empty, never a partial card.
std::string SystemConfig::BuildCardDevicesXml(int card)
{
    try {
        TiXmlDocument doc;
        TiXmlElement* devices = AddChild(&doc, "Devices");
        for (int i = 4 * card; i < 4 * card + 4; ++i) {
            if (i < 0 || i >= static_cast<int>(Rows.size()))
                return {};
            WriteChannel(devices, Rows[i]);
        }
        return Print(doc, "\n");
    } catch (const std::bad_alloc&) {
        return {};
    }
}

int SystemConfig::ReadDevices(const TiXmlElement* devices)
{
    // Every row starts from defaults, so a channel the file does not mention keeps nothing from
    // the settings before.
    Rows.assign(kRowsAfterLoad, CChannelConfigGridRow());
    for (int i = 0; i < kRowsAfterLoad; ++i)
        Rows[i].ChannelId = static_cast<int16_t>(i);
    if (devices == nullptr)
        return 1;
    for (const TiXmlElement* c = devices->FirstChildElement("Channel"); c != nullptr;
         c = c->NextSiblingElement("Channel")) {
        int16_t id = 0;
        GetInt(c, "ChannelId", id);
        // Ids outside the table are skipped. If two elements have the same id, the later one
        // overrides the attributes it carries.
        if (id < 0 || id >= kRowsAfterLoad)
            continue;
        Row& row = Rows[id];
        for (const ChannelAttr& a : kChannelAttrs) {
            int64_t level = 0;
            // ChannelId was set to the row's index above and has to stay equal to it.
            if (a.i16 == &Row::ChannelId)
                continue;
            if (IsLevel(a.u32)) {
                // Read as 64 bits so that LevelDb gets the number as written, not one already cut
                // to 32 bits. Text that does not parse leaves the default.
                if (ParseInt(c->Attribute(a.name), level))
                    row.*a.u32 = LevelDb(level);
            } else if (a.u32 != nullptr) {
                GetInt(c, a.name, row.*a.u32);
            } else {
                GetInt(c, a.name, row.*a.i16);
            }
        }
    }
    return 1;
}

int SystemConfig::WriteDevices(TiXmlElement* devices, const std::vector<CChannelConfigGridRow>& rows)
{
    if (devices == nullptr)
        return 0;
    // ReadDevices accepts no id from kRowsAfterLoad on, so rows beyond that are not written
    // either.
    const int count = std::min<int>(kRowsAfterLoad, static_cast<int>(rows.size()));
    for (int i = 0; i < count; ++i)
        WriteChannel(devices, rows[i]);
    return 1;
}

// Starts a new networked run and forgets the channels of the last one, so it has to come before
// the NoteNetworkedChannel calls. A rate or length of 0 turns the networked override in
// WriteHeaderDevices off.
void SystemConfig::SetNetworkedWaveFormat(int32_t rateKHz, int32_t length)
{
    for (std::atomic<uint64_t>& bits : NetworkedChannels)
        bits.store(0);
    NetworkedRateKHz.store(rateKHz);
    NetworkedLength.store(length);
}

void SystemConfig::NoteNetworkedChannel(int32_t channel)
{
    // Channels count from 1 here, and each has one bit: channel 65 is bit 0 of the second word,
    // channel 128 its bit 63. The atomic OR keeps bits that other threads set at the same time.
    if (channel >= 1 && channel <= 128)
        NetworkedChannels[(channel - 1) / 64].fetch_or(uint64_t{1} << ((channel - 1) % 64), std::memory_order_relaxed);
}

void SystemConfig::SetDeviceWaveFormats(std::vector<DeviceWaveFormat> formats)
{
    std::lock_guard lock(DeviceFormatLock);
    DeviceFormats = std::move(formats);
}

// Writes the channel rows of a recording header so that they match the waveforms actually
// recorded. Changes are made on copies; Rows itself stays as set.
void SystemConfig::WriteHeaderDevices(TiXmlElement* devices) const
{
    // A replay rewrites the header it read, whose rows already describe its waveforms. They
    // may pass the digital filter through (the recorded waveforms are not filtered again):
    // the header keeps the filter the waveforms were recorded with.
    if (ReplayQuery && ReplayQuery()) {
        std::vector<Row> rows = Rows;
        for (size_t i = 0; i < rows.size() && i < HeaderRows.size(); ++i) {
            rows[i].DigFilterType = HeaderRows[i].DigFilterType;
            rows[i].DigFilterLow = HeaderRows[i].DigFilterLow;
            rows[i].DigFilterHigh = HeaderRows[i].DigFilterHigh;
        }
        WriteDevices(devices, rows);
        return;
    }
    const int32_t rate = NetworkedRateKHz.load();
    const int32_t length = NetworkedLength.load();
    const bool networked = SampleMode == 1 && rate > 0 && length > 0;
    std::vector<DeviceWaveFormat> formats;
    {
        // The list is copied under the lock, so SetDeviceWaveFormats does not have to wait while
        // the rows are written.
        std::lock_guard lock(DeviceFormatLock);
        formats = DeviceFormats;
    }
    if (!networked && formats.empty()) {
        WriteDevices(devices, Rows);
        return;
    }
    // The devices record at their own rate and length whatever the cards' rows say (the
    // networked ones every channel at the driver's, and the channels in use are theirs): a
    // replay makes a card, and a recomputation reads each waveform, by its row.
    const int count = std::min<int>(kRowsAfterLoad, static_cast<int>(Rows.size()));
    for (int i = 0; i < count; ++i) {
        Row row = Rows[i];
        const int id = row.ChannelId;
        if (networked) {
            // Row ids count from 0 while the noted channels count from 1, so id 64 looks up the
            // bit that channel 65 set. Ids outside 0 to 127 are marked as not present.
            row.Exsisted = id >= 0 && id < 128 && (NetworkedChannels[id / 64].load() >> (id % 64) & 1) != 0 ? 1 : 0;
            row.SampleFreq = static_cast<uint32_t>(rate);
            row.SampleLength = static_cast<uint32_t>(length);
        }
        // Runs after the networked values, so a device's own format wins for its channel; of
        // several entries for one channel the last counts.
        for (const DeviceWaveFormat& f : formats) {
            if (f.ChannelId == id) {
                row.SampleFreq = f.RateKHz;
                row.SampleLength = f.Length;
            }
        }
        WriteChannel(devices, row);
    }
}

// Reads the save settings, the filters and the external parameters of a settings file, but only
// the external parameters of a recording header, so a replay does not change where new recordings
// go.
int SystemConfig::ReadDataFile(const TiXmlElement* dataFile, Source source)
{
    if (dataFile == nullptr)
        return 0;
    if (source == Source::SettingsFile) {
        std::string name;
        GetText(dataFile, "DataFileName", name);
        // Without a name the save settings return to their defaults and the rest of the element,
        // filters and external parameters included, is not read.
        if (name.empty()) {
            ResetSaveSettings();
            return 1;
        }
        std::string path;
        GetText(dataFile, "DataFilePath", path);
        // Values from a file only name where recordings go when they are a plain label and
        // an existing absolute folder; anything else keeps what is set now.
        if (IsSafeFileLabel(name))
            DataFileName = name;
        else
            KEM_LOG("Settings: refused recording file name \"" + name + "\"");
        // An empty path was refused by the check, so back() has a character to look at.
        // "/data/run" becomes "/data/run/".
        if (IsUsableDataFolder(path))
            DataFilePath = path.back() == '/' ? path : path + "/";
        else
            KEM_LOG("Settings: refused recording folder \"" + path + "\"");
        // GetText leaves the value alone when the attribute is absent, so without this the
        // previous file's label would stay.
        DataFileLabel.clear();
        GetText(dataFile, "DataFileLabel", DataFileLabel);
        GetInt(dataFile, "SaveFileMaxSize", SaveFileMaxSize);
        GetInt(dataFile, "SaveFileMaxCount", SaveFileMaxCount);
        GetInt(dataFile, "SaveFileCycle", SaveFileCycle);
        GetInt(dataFile, "PromptSaveFile", PromptSaveFile);
        GetInt(dataFile, "bSaveFile", bSaveFile);
    }
    // A recording's header never sets the filters: a replay filters and alarms as the user
    // set. A settings file sets them whenever it is read, a replay current or not.
    if (source == Source::RecordingHeader) {
        ExParam.ReadXml(dataFile);
        return 1;
    }
    {
        std::lock_guard lock(ParamFilterLock);
        ParamFilter.ReadXml(dataFile, "ParamFilter");
    }
    {
        std::lock_guard lock(AlarmFilterLock);
        AlarmFilter.ReadXml(dataFile, "AlarmFilter");
    }
    ExParam.ReadXml(dataFile);
    return 1;
}

// Serves both the settings file and the recording header; the caller passes the external
// parameters because the two may differ during a replay.
int SystemConfig::WriteDataFile(TiXmlElement* dataFile, const ExParamConfig& ex) const
{
    if (dataFile == nullptr)
        return 0;
    SetText(dataFile, "DataFileName", DataFileName);
    SetText(dataFile, "DataFilePath", DataFilePath);
    SetText(dataFile, "DataFileLabel", DataFileLabel);
    SetInt(dataFile, "SaveFileMaxSize", SaveFileMaxSize);
    SetInt(dataFile, "SaveFileMaxCount", SaveFileMaxCount);
    SetInt(dataFile, "SaveFileCycle", SaveFileCycle);
    SetInt(dataFile, "PromptSaveFile", PromptSaveFile);
    SetInt(dataFile, "bSaveFile", bSaveFile);
    {
        std::lock_guard lock(ParamFilterLock);
        ParamFilter.WriteXml(dataFile, "ParamFilter");
    }
    {
        std::lock_guard lock(AlarmFilterLock);
        AlarmFilter.WriteXml(dataFile, "AlarmFilter");
    }
    ex.WriteXml(dataFile);
    return 1;
}

// Chooses by address, not by content: a copy of ParamFilter gets the global filter's lock, as does
// any filter that is not one of the two members.
CMyCriticalSection& SystemConfig::FilterLock(const HitEventFilter& filter) const
{
    if (&filter == &ParamFilter)
        return ParamFilterLock;
    if (&filter == &AlarmFilter)
        return AlarmFilterLock;
    return HitEventFilter::GlobalFilterLock();
}

int SystemConfig::ReadTags(const TiXmlElement* dataFile)
{
    // Cleared first, so a file without tags leaves none from the file before.
    Tags.clear();
    const TiXmlElement* tag = dataFile != nullptr ? dataFile->FirstChildElement("Tag") : nullptr;
    if (tag == nullptr)
        return 0;
    for (const TiXmlElement* item = tag->FirstChildElement("TagItem"); item != nullptr;
         item = item->NextSiblingElement("TagItem")) {
        TagItem t;
        int32_t v = 0;
        auto field = [&](const char* name) {
            // GetInt does not touch v when the attribute is missing; without the reset a missing
            // Month would take the value of Year.
            v = 0;
            GetInt(item, name, v);
            return static_cast<uint16_t>(v);
        };
        t.Time.wYear = field("Year");
        t.Time.wMonth = field("Month");
        t.Time.wDay = field("Day");
        t.Time.wHour = field("wHour");
        t.Time.wMinute = field("Minute");
        t.Time.wSecond = field("Second");
        t.Time.wMilliseconds = field("Millisecond");
        GetInt(item, "USNS", t.USNS);
        GetInt(item, "ParamNo", t.ParamNo);
        GetInt(item, "WaveNo", t.WaveNo);
        GetText(item, "Remark", t.Remark);
        Tags.push_back(std::move(t));
    }
    return 1;
}

int SystemConfig::WriteTags(TiXmlElement* dataFile) const
{
    if (dataFile == nullptr)
        return 0;
    // The Tag element is written even when there are no tags; ReadTags then returns 1 with an
    // empty list.
    TiXmlElement* tag = AddChild(dataFile, "Tag");
    for (const TagItem& t : Tags) {
        TiXmlElement* item = AddChild(tag, "TagItem");
        SetInt(item, "Year", t.Time.wYear);
        SetInt(item, "Month", t.Time.wMonth);
        SetInt(item, "Day", t.Time.wDay);
        SetInt(item, "wHour", t.Time.wHour);
        SetInt(item, "Minute", t.Time.wMinute);
        SetInt(item, "Second", t.Time.wSecond);
        SetInt(item, "Millisecond", t.Time.wMilliseconds);
        // The unsigned counters are stored as signed bits; the unsigned GetInt in ReadTags turns
        // them back.
        SetInt(item, "USNS", static_cast<int32_t>(t.USNS));
        SetInt(item, "ParamNo", static_cast<int32_t>(t.ParamNo));
        SetInt(item, "WaveNo", static_cast<int32_t>(t.WaveNo));
        SetText(item, "Remark", t.Remark);
    }
    return 1;
}

// Returns the ChannelId of the n-th row in use, counting from 1. Past the last one it counts on
// from there: with channels 0, 2 and 5 in use, n = 2 gives 2 and n = 5 gives 5 + (5 - 3) = 7. With
// none in use, n = 1 gives 0.
int NthEnabledChannel(const std::vector<CChannelConfigGridRow>& rows, int n)
{
    int count = 0;
    int last = -1;
    const int used = std::min<int>(SystemConfig::kRowsAfterLoad, static_cast<int>(rows.size()));
    for (int i = 0; i < used; ++i) {
        if (rows[i].Exsisted == 0)
            continue;
        ++count;
        last = rows[i].ChannelId;
        if (count == n)
            return last;
    }
    return last + (n - count);
}

int SystemConfig::GetNthEnabledChannel(int n) const { return NthEnabledChannel(Rows, n); }

// Works out the amplitude ratios from the present Rows. Loading or restoring rows does not do
// this, so it has to be called after they change.
void SystemConfig::UpdateChannelRatios()
{
    for (float& r : ChannelRatios)
        r = 1.0f;
    for (const Row& row : Rows) {
        // The signed cast makes a level stored as negative bits count as not positive; such a
        // channel, like one at 0, keeps the ratio 1. The id check keeps the index inside
        // ChannelRatios.
        if (row.ChannelId >= 0 && row.ChannelId < kRatioCount && static_cast<int32_t>(row.IncrementDB) > 0)
            ChannelRatios[row.ChannelId] = AmplitudeRatio(row);
    }
}
