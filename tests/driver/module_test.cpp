// The driver module as GDI loads it: every entry point is found by its name
// and, where it has one, by its PLT name, and both lead to one routine.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

TEST(Module, EntryPointsResolveUnderBothNames) {
  // Lazy binding: only the symbol table is looked at here, nothing is called.
  void* module = dlopen(LUMERIC_DRIVER_MODULE, RTLD_LAZY | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  // Entries with a second name; entries of later work join this table.
  for (const char* name : {"CONTROL"}) {
    void* entry = dlsym(module, name);
    void* plt = dlsym(module, (std::string("PLT") + name).c_str());
    EXPECT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry, plt) << name;
  }
  // Internal routines stay inside the module.
  EXPECT_EQ(dlsym(module, "_ZN7lumeric7CmdSendEPNS_7PDEVICEE"), nullptr);
  dlclose(module);
}

}  // namespace
