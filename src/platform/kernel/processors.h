// Where a new worker thread runs.
//
// A thread starts on the processor of the thread that created it, and the
// scheduler may leave it there for many milliseconds while both are busy,
// so that the two share one processor while others stand idle. A worker
// that is to run beside its creator calls LeaveProcessor with the
// processor its creator was on (CurrentProcessor, read before the thread
// was started) as the first thing it does: it moves to another processor at
// once and is then free to go anywhere again.
#pragma once

namespace win16 {

// The processor the calling thread runs on, or -1 when that is not known.
int CurrentProcessor();

// Moves the calling thread off processor cpu, when it may run on another;
// its set of allowed processors is left as it was. Nothing for cpu < 0.
void LeaveProcessor(int cpu);

}  // namespace win16
