// The driver module as GDI loads it: every entry point is found by its name
// and, where it has one, by its PLT name, and both lead to one routine. The
// tests of this folder load the module and link none of the driver's objects,
// so that one copy of the driver is in the process.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

TEST(Module, EntryPointsResolveUnderBothNames) {
  // Lazy binding: only the symbol table is looked at here, nothing is called.
  void* module = dlopen(LUMERIC_DRIVER_MODULE, RTLD_LAZY | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  // Entries with a second name; entries of later work join this table.
  for (const char* name :
       {"BITBLT", "BITMAPBITS", "COLORINFO", "CONTROL", "CREATEDIBITMAP", "DEVICEBITMAP", "DEVICEBITMAPBITS",
        "DEVICECAPABILITIES", "DEVICEMODE", "DIBTODEVICE", "DISABLE", "ENABLE", "ENUMDFONTS", "ENUMOBJ",
        "EXTDEVICEMODE", "FASTBORDER", "OUTPUT", "PIXEL", "REALIZEOBJECT", "SCANLR", "SELECTBITMAP",
        "SETATTRIBUTE", "STRBLT", "STRETCHDIBITS"}) {
    void* entry = dlsym(module, name);
    void* plt = dlsym(module, (std::string("PLT") + name).c_str());
    EXPECT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry, plt) << name;
  }
  // Library start-up and exit, and the dialog procedures, have one name only.
  for (const char* name : {"LIBMAIN", "WEP", "DIALOGFN", "ABOUTFN"}) {
    EXPECT_NE(dlsym(module, name), nullptr) << name;
    EXPECT_EQ(dlsym(module, (std::string("PLT") + name).c_str()), nullptr) << name;
  }
  // Internal routines stay inside the module.
  EXPECT_EQ(dlsym(module, "_ZN7lumeric7CmdSendEPNS_7PDEVICEE"), nullptr);
  dlclose(module);
}

TEST(DriverModule, SettingsEntriesResolveUnderBothNames) {
  void* module = dlopen(LUMERIC_DRIVER_MODULE, RTLD_LAZY | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  for (const char* name : {"EXTDEVICEMODE", "DEVICEMODE", "DEVICECAPABILITIES"}) {
    void* entry = dlsym(module, name);
    EXPECT_NE(entry, nullptr) << name;
    EXPECT_EQ(dlsym(module, (std::string("PLT") + name).c_str()), entry) << name;
  }
  dlclose(module);
}

}  // namespace
