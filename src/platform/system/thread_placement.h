#pragma once
// Where work started beside the GUI thread runs. The scheduler may put a new thread on the
// processor of the thread that started it and let the two take turns there (4 ms each here)
// while other processors stand idle; the GUI thread then waits for work meant to spare it time.

namespace qx::platform {

// The processor the calling thread runs on at this moment; -1 when the system does not say.
int CurrentProcessor();

// Keeps the calling thread off processor `cpu`, leaving it every other processor it may use;
// threads it starts afterwards inherit that. False, with nothing changed, when cpu is -1, when no
// other processor is allowed to the thread, or when the system refuses.
bool KeepThisThreadOff(int cpu);

}  // namespace qx::platform
