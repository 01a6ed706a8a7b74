#include "platform/kernel/processors.h"

#include <sched.h>

namespace win16 {

int CurrentProcessor() { return sched_getcpu(); }

void LeaveProcessor(int cpu) {
  if (cpu < 0 || cpu >= CPU_SETSIZE) return;
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || !CPU_ISSET(cpu, &allowed) || CPU_COUNT(&allowed) < 2)
    return;
  cpu_set_t elsewhere = allowed;
  CPU_CLR(cpu, &elsewhere);
  // Narrowing the set moves the thread off cpu now; widening it again does
  // not move it back.
  if (sched_setaffinity(0, sizeof elsewhere, &elsewhere) == 0) (void)sched_setaffinity(0, sizeof allowed, &allowed);
}

}  // namespace win16
