#include "platform/kernel/globalmem.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <vector>

namespace win16 {
namespace {

// Fresh memory that the caller did not ask to be zeroed is filled with this,
// so that code relying on zeros it never wrote fails every time, not by luck.
constexpr unsigned char kFreshFill = 0xA5;

// Handles are slot numbers shifted left by one, so they are even and nonzero
// like the platform's selectors, and a small integer mistaken for a handle is
// rarely valid.
constexpr uint32_t kMaxSlots = 0x7FFF;
// A freed slot waits until this many others are free before it is handed out
// again, so a stale handle keeps failing for a while instead of quietly
// reaching somebody else's block.
constexpr size_t kReuseDelay = 64;

struct Block {
  unsigned char* bits = nullptr;
  DWORD size = 0;
  UINT flags = 0;
  int locks = 0;
  bool live = false;
};

// One table for the process. The printer application's threads, the band
// sender and the picture workers allocate beside the driver's thread, so
// every call holds the table's lock for its few steps; none of them waits
// for anything else while holding it.
struct Table {
  std::mutex m;
  std::vector<Block> slots{1};  // slot 0 is never used: handle 0 means none
  std::deque<uint32_t> free_slots;  // oldest first, so a stale handle stays dead a while
  std::map<uintptr_t, uint32_t> by_address;
  int live = 0;
  int fail_alloc_at = 0;
  int fail_lock_at = 0;
};

// Never destroyed: a destructor of some other static may still free its
// blocks while the program exits.
Table& T() {
  static Table* table = new Table;
  return *table;
}

HGLOBAL ToHandle(uint32_t slot) { return static_cast<HGLOBAL>(slot << 1); }

// With the table's lock held.
Block* Find(Table& t, HGLOBAL h) {
  if (h == 0 || (h & 1)) return nullptr;
  uint32_t slot = h >> 1;
  if (slot >= t.slots.size() || !t.slots[slot].live) return nullptr;
  return &t.slots[slot];
}

bool TakeFault(int* counter) {
  if (*counter <= 0) return false;
  return --*counter == 0;
}

unsigned char* NewBits(DWORD bytes, UINT flags) {
  // A block of 0 bytes still gets an address of its own.
  size_t n = bytes ? bytes : 1;
  auto* p = static_cast<unsigned char*>((flags & GMEM_ZEROINIT) ? std::calloc(n, 1) : std::malloc(n));
  if (p && !(flags & GMEM_ZEROINIT)) std::memset(p, kFreshFill, n);
  return p;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) {
  Table& t = T();
  std::lock_guard<std::mutex> lock(t.m);
  if (TakeFault(&t.fail_alloc_at)) return 0;
  bool grow = t.slots.size() <= kMaxSlots && t.free_slots.size() < kReuseDelay;
  if (!grow && t.free_slots.empty()) return 0;  // the handle table is full
  uint32_t slot = grow ? static_cast<uint32_t>(t.slots.size()) : t.free_slots.front();
  unsigned char* bits = NewBits(bytes, flags);
  if (!bits) return 0;
  // The table's own memory failing is the block failing, not an exception
  // through the caller.
  try {
    if (grow) t.slots.emplace_back();
    t.by_address[reinterpret_cast<uintptr_t>(bits)] = slot;
  } catch (const std::bad_alloc&) {
    if (grow && t.slots.size() > slot) t.slots.pop_back();
    std::free(bits);
    return 0;
  }
  if (!grow) t.free_slots.pop_front();
  t.slots[slot] = Block{bits, bytes, flags, 0, true};
  ++t.live;
  return ToHandle(slot);
}

void* GlobalLock(HGLOBAL h) {
  Table& t = T();
  std::lock_guard<std::mutex> lock(t.m);
  Block* b = Find(t, h);
  if (!b) return nullptr;
  if (TakeFault(&t.fail_lock_at)) return nullptr;
  ++b->locks;
  return b->bits;
}

BOOL GlobalUnlock(HGLOBAL h) {
  Table& t = T();
  std::lock_guard<std::mutex> lock(t.m);
  Block* b = Find(t, h);
  if (!b || b->locks == 0) return 0;
  --b->locks;
  return b->locks > 0 ? 1 : 0;
}

HGLOBAL GlobalFree(HGLOBAL h) {
  Table& t = T();
  std::lock_guard<std::mutex> lock(t.m);
  Block* b = Find(t, h);
  if (!b) return h;
  // Freed even while locked: a pointer kept past this is a use after free that
  // the sanitizers will name, rather than a leak nobody sees.
  t.by_address.erase(reinterpret_cast<uintptr_t>(b->bits));
  std::free(b->bits);
  *b = Block{};
  --t.live;
  try {
    t.free_slots.push_back(h >> 1);
  } catch (const std::bad_alloc&) {
    // The slot is never handed out again; the block is freed all the same.
  }
  return 0;
}

HGLOBAL GlobalReAlloc(HGLOBAL h, DWORD bytes, UINT flags) {
  Table& t = T();
  std::lock_guard<std::mutex> lock(t.m);
  Block* b = Find(t, h);
  if (!b) return 0;
  if (TakeFault(&t.fail_alloc_at)) return 0;
  // A fixed or locked block cannot move unless the caller allows it.
  bool may_move = (flags & GMEM_MOVEABLE) || ((b->flags & GMEM_MOVEABLE) && b->locks == 0);
  if (!may_move && bytes > b->size) return 0;
  if (bytes <= b->size && !may_move) {
    b->size = bytes;
    return h;
  }
  unsigned char* bits = NewBits(bytes, flags);
  if (!bits) return 0;
  try {
    t.by_address[reinterpret_cast<uintptr_t>(bits)] = h >> 1;
  } catch (const std::bad_alloc&) {
    std::free(bits);
    return 0;  // the block as it was
  }
  std::memcpy(bits, b->bits, bytes < b->size ? bytes : b->size);
  t.by_address.erase(reinterpret_cast<uintptr_t>(b->bits));
  std::free(b->bits);
  b->bits = bits;
  b->size = bytes;
  return h;
}

DWORD GlobalSize(HGLOBAL h) {
  Table& t = T();
  std::lock_guard<std::mutex> lock(t.m);
  Block* b = Find(t, h);
  return b ? b->size : 0;
}

HGLOBAL GlobalHandle(const void* p) {
  if (!p) return 0;
  Table& t = T();
  std::lock_guard<std::mutex> lock(t.m);
  auto a = reinterpret_cast<uintptr_t>(p);
  auto it = t.by_address.upper_bound(a);
  if (it == t.by_address.begin()) return 0;
  --it;
  const Block& b = t.slots[it->second];
  DWORD extent = b.size ? b.size : 1;
  if (a - it->first >= extent) return 0;
  return ToHandle(it->second);
}

namespace testing {

void FailGlobalAllocAt(int k) {
  Table& t = T();
  std::lock_guard<std::mutex> lock(t.m);
  t.fail_alloc_at = k > 0 ? k : 0;
}
bool GlobalAllocFailurePending() {
  Table& t = T();
  std::lock_guard<std::mutex> lock(t.m);
  return t.fail_alloc_at > 0;
}
void FailGlobalLockAt(int k) {
  Table& t = T();
  std::lock_guard<std::mutex> lock(t.m);
  t.fail_lock_at = k > 0 ? k : 0;
}
int LiveGlobalBlocks() {
  Table& t = T();
  std::lock_guard<std::mutex> lock(t.m);
  return t.live;
}
int GlobalLockCount(HGLOBAL h) {
  Table& t = T();
  std::lock_guard<std::mutex> lock(t.m);
  Block* b = Find(t, h);
  return b ? b->locks : -1;
}

}  // namespace testing

}  // namespace win16
