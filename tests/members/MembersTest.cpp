// Every class that a built component library registers answers by name every member of its interface: the
// class's member table holds exactly the interface's members (from the class table's member list), and a call
// by name of each reaches the member (whatever it then answers, never 438). A class without a member list has
// a member table whose every member is found by its name, in any case.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ClassTable.h"
#include "com/Dispatch.h"
#include "com/Registry.h"
#include "com/Text.h"
#include "support/Errors.h"
#include "support/Installation.h"

namespace members_test {

const com::ClassEntry* EntryOf(const com::RegistryEntry& e) {
  void* h = ::dlopen(e.library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!h) return nullptr;
  using GetClassObject = int (*)(const char*, const void**);
  auto get = reinterpret_cast<GetClassObject>(::dlsym(h, "DllGetClassObject"));
  const void* entry = nullptr;
  const bool found = get && get(e.progid.c_str(), &entry) == com::kS_OK;
  ::dlclose(h);
  return found ? static_cast<const com::ClassEntry*>(entry) : nullptr;
}

}  // namespace members_test

namespace {

using members_test::EntryOf;
using zeqo::test::ErrorOf;

TEST(Members, EveryRegisteredClassAnswersEveryMemberOfItsInterfaceByName) {
  zeqo::test::Installation installation;
  const std::vector<com::RegistryEntry> classes = com::ReadRegistry();
  ASSERT_FALSE(classes.empty());
  size_t listed = 0;
  for (const auto& c : classes) {
    SCOPED_TRACE(c.progid);
    com::ObjectPtr o = com::CreateObject(c.progid);
    const com::DispatchTable* table = o->Dispatch();
    ASSERT_NE(table, nullptr) << "no member table";
    const com::ClassEntry* entry = EntryOf(c);
    ASSERT_NE(entry, nullptr);
    if (!entry->members) {
      for (const auto& m : table->Members()) {
        EXPECT_NE(table->Find(com::Upper(m.name)), nullptr) << m.name;
        EXPECT_NE(table->Find(com::Lower(m.name)), nullptr) << m.name;
      }
      continue;
    }
    ++listed;
    std::set<std::string> names;
    for (const char* const* m = entry->members; *m; ++m) {
      names.insert(*m);
      EXPECT_NE(table->Find(*m), nullptr) << *m << " is missing from the member table";
      std::vector<com::Variant> none;
      EXPECT_NE(ErrorOf([&] { o->Invoke(*m, com::DispKind::Method, none); }), com::err::NoSuchMember) << *m;
    }
    for (const auto& m : table->Members()) EXPECT_EQ(names.count(m.name), 1u) << m.name << " is not in the interface";
  }
  EXPECT_GT(listed, 0u);
}

}  // namespace
