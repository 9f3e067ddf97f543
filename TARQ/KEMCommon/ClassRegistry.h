#pragma once
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <vector>

// Creation by class name. Drivers and views are made from names stored in settings files,
// recordings and commands, so the names are matched exactly (case and all). Each entry knows
// its parent class name, which answers "is this class derived from that one". A class may be
// registered without a factory (an abstract base) only to complete a parent chain.
class ClassRegistry {
public:
    ClassRegistry() = default;
    ClassRegistry(const ClassRegistry&) = delete;
    ClassRegistry& operator=(const ClassRegistry&) = delete;

    // Registers name with the factory that makes it as a Base. parent may be empty.
    // 1 on success; 0 for an empty name, a missing factory or a name taken already.
    template <typename Base>
    int Register(const std::string& name, const std::string& parent, std::function<std::unique_ptr<Base>()> factory)
    {
        if (!factory)
            return 0;
        return Add(name, parent, typeid(Base), [f = std::move(factory)]() -> void* { return f().release(); });
    }

    // Registers Derived, made with its default constructor, as a Base.
    template <typename Derived, typename Base>
    int Register(const std::string& name, const std::string& parent)
    {
        return Register<Base>(name, parent, [] { return std::unique_ptr<Base>(std::make_unique<Derived>()); });
    }

    // A class that is never created by name but stands in parent chains.
    int RegisterAbstract(const std::string& name, const std::string& parent);

    // A new object of the named class, or null when the name is unknown, the class has no
    // factory, it was registered as another base type, or the factory fails.
    template <typename Base>
    std::unique_ptr<Base> Create(std::string_view name) const
    {
        return std::unique_ptr<Base>(static_cast<Base*>(CreateRaw(name, typeid(Base))));
    }

    bool IsRegistered(std::string_view name) const;
    bool CanCreate(std::string_view name) const;
    // True when name is base or has base among its ancestors; false when name is unknown.
    bool IsDerivedFrom(std::string_view name, std::string_view base) const;
    // The parent's name; empty for a root or an unknown name.
    std::string ParentOf(std::string_view name) const;
    std::vector<std::string> Names() const;

    int Unregister(std::string_view name);
    void Clear();

private:
    struct Entry {
        std::string parent;
        std::type_index base = typeid(void);
        std::function<void*()> factory; // empty for an abstract class
    };

    int Add(const std::string& name, const std::string& parent, std::type_index base, std::function<void*()> factory);
    void* CreateRaw(std::string_view name, std::type_index base) const;

    mutable std::mutex m_lock;
    std::map<std::string, Entry, std::less<>> m_entries;
};

// The program's registry: drivers and views register into it where they are built.
ClassRegistry& GetClassRegistry();

// The driver classes the program names in code (the live drivers the sample mode chooses
// between, the replay driver that stands in for an unknown one), defined here once.
namespace driver_class {
inline constexpr const char* kBase = "CKEMDrive";
inline constexpr const char* kFile = "CKEMDrive_File";
inline constexpr const char* kTolm = "CKEMDrive_TOLM";
inline constexpr const char* kDral1 = "CKEMDrive_DRAL1";
inline constexpr const char* kLan = "CKEMDrive_Lan";
inline constexpr const char* kFileLan = "CKEMDrive_File_Lan";
inline constexpr const char* kFileMobrix = "CKEMDrive_File_Mobrix";
inline constexpr const char* kUsb16Bit = "CKEMDrive_USB16Bit";
inline constexpr const char* kFileUsb16Bit = "CKEMDrive_File_USB16Bit";
inline constexpr const char* kUsb30_16Bit = "CKEMDrive_USB30_16Bit";
inline constexpr const char* kFileUsb30_16Bit = "CKEMDrive_File_USB30_16Bit";
inline constexpr const char* kUsb18Bit = "CKEMDrive_USB18Bit";
inline constexpr const char* kFileUsb18Bit = "CKEMDrive_File_USB18Bit";
inline constexpr const char* kUsb30 = "CKEMDrive_USB30";
inline constexpr const char* kFileUsb30 = "CKEMDrive_File_USB30";
inline constexpr const char* kWLan = "CKEMDrive_WLan";
inline constexpr const char* kFileWLan = "CKEMDrive_File_WLan";
} // namespace driver_class

// Driver classes the program creates by name (live drivers by sample mode, replay drivers
// by what a recording shows).
inline constexpr std::array<const char*, 15> kDriverClassNames = {
    driver_class::kTolm,         driver_class::kDral1,           driver_class::kFileLan,
    driver_class::kLan,          driver_class::kFileMobrix,      driver_class::kFileUsb16Bit,
    driver_class::kFileUsb30_16Bit, driver_class::kUsb16Bit,     driver_class::kUsb30_16Bit,
    driver_class::kFileUsb18Bit, driver_class::kUsb18Bit,        driver_class::kFileUsb30,
    driver_class::kUsb30,        driver_class::kFileWLan,        driver_class::kWLan};

// View classes a saved layout names in its "ClassName" attributes.
inline constexpr std::array<const char*, 21> kViewClassNames = {
    "CKEMAlarmView",
    "CKEMAllWaveView",
    "CKEMDigitalFilterView",
    "CKEMWaveFFTView",
    "CKEMLocationView_Cube",
    "CKEMLocationView_Cylinder",
    "CKEMLocationView_Line",
    "CKEMLocationView_LineEx",
    "CKEMLocationView_Plane",
    "CKEMLocationView_SolidCylinder",
    "CKEMLocationView_Sphere",
    "CKEMLocationView_TankFloor",
    "CKEMParamView",
    "CKEMRelGraphView",
    "CKEMRelGraphViewEx",
    "CKEMStrengthActivityAnalyzeView",
    "CKEMView",
    "CKEMViewSplitter",
    "CKEMWaveletView",
    "CKEMWaveView",
    "CKEMZairenJixieView"};
