// Entry points of the driver module. Each is exported with C linkage under its
// upper-case name and, for most, again under the name with the prefix PLT;
// both names lead to one routine (the second is an alias, not a copy).
//
//   LUMERIC_ENTRY int32_t CONTROL(void* dev, int16_t esc, void* in, void* out) { ... }
//   LUMERIC_PLT_ALIAS(int32_t, CONTROL, (void*, int16_t, void*, void*))
//
// The alias must stand in the file that defines the routine.
#pragma once

#define LUMERIC_ENTRY extern "C" __attribute__((visibility("default")))

#define LUMERIC_PLT_ALIAS(ret, name, params) \
  extern "C" __attribute__((visibility("default"), alias(#name))) ret PLT##name params;
