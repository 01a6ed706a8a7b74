#include "platform/kernel/globalmem.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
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

struct Table {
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

Block* Find(HGLOBAL h) {
  if (h == 0 || (h & 1)) return nullptr;
  uint32_t slot = h >> 1;
  Table& t = T();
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
  if (TakeFault(&t.fail_alloc_at)) return 0;
  bool grow = t.slots.size() <= kMaxSlots && t.free_slots.size() < kReuseDelay;
  if (!grow && t.free_slots.empty()) return 0;  // the handle table is full
  uint32_t slot = grow ? static_cast<uint32_t>(t.slots.size()) : t.free_slots.front();
  unsigned char* bits = NewBits(bytes, flags);
  if (!bits) return 0;
  if (!grow) {
    t.free_slots.pop_front();
  } else {
    t.slots.emplace_back();
  }
  t.slots[slot] = Block{bits, bytes, flags, 0, true};
  t.by_address[reinterpret_cast<uintptr_t>(bits)] = slot;
  ++t.live;
  return ToHandle(slot);
}

void* GlobalLock(HGLOBAL h) {
  Block* b = Find(h);
  if (!b) return nullptr;
  if (TakeFault(&T().fail_lock_at)) return nullptr;
  ++b->locks;
  return b->bits;
}

BOOL GlobalUnlock(HGLOBAL h) {
  Block* b = Find(h);
  if (!b || b->locks == 0) return 0;
  --b->locks;
  return b->locks > 0 ? 1 : 0;
}

HGLOBAL GlobalFree(HGLOBAL h) {
  Block* b = Find(h);
  if (!b) return h;
  Table& t = T();
  // Freed even while locked: a pointer kept past this is a use after free that
  // the sanitizers will name, rather than a leak nobody sees.
  t.by_address.erase(reinterpret_cast<uintptr_t>(b->bits));
  std::free(b->bits);
  *b = Block{};
  t.free_slots.push_back(h >> 1);
  --t.live;
  return 0;
}

HGLOBAL GlobalReAlloc(HGLOBAL h, DWORD bytes, UINT flags) {
  Block* b = Find(h);
  if (!b) return 0;
  Table& t = T();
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
  std::memcpy(bits, b->bits, bytes < b->size ? bytes : b->size);
  t.by_address.erase(reinterpret_cast<uintptr_t>(b->bits));
  std::free(b->bits);
  b->bits = bits;
  b->size = bytes;
  t.by_address[reinterpret_cast<uintptr_t>(bits)] = h >> 1;
  return h;
}

DWORD GlobalSize(HGLOBAL h) {
  Block* b = Find(h);
  return b ? b->size : 0;
}

HGLOBAL GlobalHandle(const void* p) {
  if (!p) return 0;
  Table& t = T();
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

void FailGlobalAllocAt(int k) { T().fail_alloc_at = k > 0 ? k : 0; }
bool GlobalAllocFailurePending() { return T().fail_alloc_at > 0; }
void FailGlobalLockAt(int k) { T().fail_lock_at = k > 0 ? k : 0; }
int LiveGlobalBlocks() { return T().live; }
int GlobalLockCount(HGLOBAL h) {
  Block* b = Find(h);
  return b ? b->locks : -1;
}

}  // namespace testing

}  // namespace win16
