/*
 * Tests a registry that makes objects from class names: accepted and refused registrations, the
 * walk up the parent names, and factories that throw. Each test but the last fills a registry of
 * its own, so no entry carries over. The fakes carry the name given to their factory, which shows
 * a test which factory ran.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "KEMCommon/ClassRegistry.h"

namespace {

// Stand-ins for the driver and view bases until those classes land.
struct FakeDrive {
    virtual ~FakeDrive() = default;
    std::string className;
};
struct FakeView {
    virtual ~FakeView() = default;
    std::string className;
};

// Makes a factory that holds its own copy of name, so it may outlive the argument; each call
// builds a new object.
template <typename Base>
std::function<std::unique_ptr<Base>()> Named(const std::string& name)
{
    return [name] {
        auto object = std::make_unique<Base>();
        object->className = name;
        return object;
    };
}

} // namespace

TEST(ClassRegistry, CreatesEveryRegisteredNameAndRefusesOthers)
{
    ClassRegistry registry;
    ASSERT_EQ(registry.RegisterAbstract("CKEMDrive", ""), 1);
    for (const char* name : kDriverClassNames)
        ASSERT_EQ(registry.Register<FakeDrive>(name, "CKEMDrive", Named<FakeDrive>(name)), 1) << name;
    for (const char* name : kViewClassNames)
        ASSERT_EQ(registry.Register<FakeView>(name, "", Named<FakeView>(name)), 1) << name;

    // Lookups start only when all names are in, so a factory stored under a wrong name shows up in
    // className.
    for (const char* name : kDriverClassNames) {
        auto drive = registry.Create<FakeDrive>(name);
        ASSERT_NE(drive, nullptr) << name;
        EXPECT_EQ(drive->className, name);
    }
    for (const char* name : kViewClassNames) {
        auto view = registry.Create<FakeView>(name);
        ASSERT_NE(view, nullptr) << name;
        EXPECT_EQ(view->className, name);
    }
    // Names are exact: case, blanks, near misses and unknown classes are not found.
    for (const char* name : {"", "ckemdrive_tolm", "CKEMDrive_TOLM ", " CKEMView", "CKEMDrive_USB30_16bit",
                             "CKEMDrive_File_USB30_16Bit_", "CKEMLocationView", "CKEMNoSuchView"})
        EXPECT_EQ(registry.Create<FakeView>(name), nullptr) << '"' << name << '"';
    // The abstract base is known but not creatable; a driver is not a view.
    EXPECT_TRUE(registry.IsRegistered("CKEMDrive"));
    EXPECT_FALSE(registry.CanCreate("CKEMDrive"));
    EXPECT_EQ(registry.Create<FakeDrive>("CKEMDrive"), nullptr);
    // The name alone is not enough: asking for it as another base gives null, not a pointer of the
    // wrong type.
    EXPECT_EQ(registry.Create<FakeView>("CKEMDrive_TOLM"), nullptr);
}

TEST(ClassRegistry, RefusesDuplicatesEmptyNamesAndMissingFactories)
{
    ClassRegistry registry;
    // CKEMView is not registered here; an unknown parent does not stop a registration.
    EXPECT_EQ(registry.Register<FakeView>("CKEMWaveView", "CKEMView", Named<FakeView>("first")), 1);
    EXPECT_EQ(registry.Register<FakeView>("CKEMWaveView", "CKEMView", Named<FakeView>("second")), 0);
    // The refused second registration must leave the first factory in place.
    EXPECT_EQ(registry.Create<FakeView>("CKEMWaveView")->className, "first");
    EXPECT_EQ(registry.Register<FakeView>("", "", Named<FakeView>("x")), 0);
    // A class without a factory is refused here; RegisterAbstract is the way to enter one.
    EXPECT_EQ(registry.Register<FakeView>("CKEMAlarmView", "", nullptr), 0);
    EXPECT_EQ(registry.Unregister("CKEMWaveView"), 1);
    // The first call removed the entry, so there is nothing left to remove and the result is 0.
    EXPECT_EQ(registry.Unregister("CKEMWaveView"), 0);
    EXPECT_EQ(registry.Create<FakeView>("CKEMWaveView"), nullptr);
}

TEST(ClassRegistry, ParentChainAnswersDerivedFrom)
{
    ClassRegistry registry;
    registry.RegisterAbstract("CKEMView", "");
    registry.RegisterAbstract("CKEMLocationView", "CKEMView");
    registry.Register<FakeView>("CKEMLocationView_Plane", "CKEMLocationView", Named<FakeView>("p"));
    registry.Register<FakeView>("CKEMWaveView", "CKEMView", Named<FakeView>("w"));
    // A parent that is named but never registered still counts as the direct parent.
    registry.Register<FakeDrive>("CKEMDrive_File_Lan", "CKEMDrive_Lan", Named<FakeDrive>("f"));

    EXPECT_TRUE(registry.IsDerivedFrom("CKEMLocationView_Plane", "CKEMLocationView"));
    // Two steps up: CKEMLocationView_Plane, CKEMLocationView, CKEMView. The next line shows that a
    // class also counts as derived from itself.
    EXPECT_TRUE(registry.IsDerivedFrom("CKEMLocationView_Plane", "CKEMView"));
    EXPECT_TRUE(registry.IsDerivedFrom("CKEMLocationView_Plane", "CKEMLocationView_Plane"));
    EXPECT_FALSE(registry.IsDerivedFrom("CKEMWaveView", "CKEMLocationView"));
    // The relation runs upwards only: a parent is not derived from its child.
    EXPECT_FALSE(registry.IsDerivedFrom("CKEMView", "CKEMLocationView"));
    EXPECT_FALSE(registry.IsDerivedFrom("CKEMNoSuchView", "CKEMView"));
    EXPECT_TRUE(registry.IsDerivedFrom("CKEMDrive_File_Lan", "CKEMDrive_Lan"));
    // The walk ends at CKEMDrive_Lan, which has no entry and so no known parent; the shared start
    // of the names counts for nothing.
    EXPECT_FALSE(registry.IsDerivedFrom("CKEMDrive_File_Lan", "CKEMDrive"));
    EXPECT_EQ(registry.ParentOf("CKEMLocationView_Plane"), "CKEMLocationView");
    EXPECT_EQ(registry.ParentOf("CKEMNoSuchView"), "");

    // A cycle from bad registrations ends the walk instead of hanging.
    registry.RegisterAbstract("A", "B");
    registry.RegisterAbstract("B", "A");
    // C lies outside the loop, so no match can end the walk A, B, A, B; it has to be cut off.
    EXPECT_FALSE(registry.IsDerivedFrom("A", "C"));
}

TEST(ClassRegistry, FailingFactoryGivesNull)
{
    ClassRegistry registry;
    // The return type is spelled out because a body that only throws would be deduced as void.
    // Create must catch the exception itself and answer with null.
    registry.Register<FakeView>("CKEMAlarmView", "", []() -> std::unique_ptr<FakeView> { throw std::runtime_error("no"); });
    EXPECT_EQ(registry.Create<FakeView>("CKEMAlarmView"), nullptr);
}

TEST(ClassRegistry, TheProgramsRegistryIsOne)
{
    // Compares addresses, not contents: both calls must reach the same object, or names registered
    // through one would be missing from the other.
    EXPECT_EQ(&GetClassRegistry(), &GetClassRegistry());
}
