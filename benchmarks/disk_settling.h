// Waiting for the disk to be quiet before each measured side of a round, so that neither side pays for
// what the other left to be written or discarded.
#pragma once

namespace vandrel::bench {

// Returns once what earlier steps wrote or deleted has reached the disk and the disk has been still for
// half a second (each wait gives up after a minute). Under Wine it reads Linux's counters; on Windows,
// where there are none, it only flushes a marker and waits briefly.
void SettleDisk();

}  // namespace vandrel::bench
