// plat::SpareCore: whether a second processor is free for a job's helper
// thread at this moment.
//
// A job that could split its work over two threads asks this once as it
// begins: the second thread pays only where another processor would
// otherwise idle; with every processor busy it costs the job time (its
// bytes move between the processors' caches, and the two threads take
// turns).  So it is asked of the system's own count of threads ready to
// run now, less this process's own, not of a load average that lags by a
// minute, against the processors this process may run on.  An answer of
// false keeps the job on one thread, as it always works.
#ifndef FRG_PLATFORM_CORES_H_
#define FRG_PLATFORM_CORES_H_

namespace plat {

// The processors this process may run on (at least 1).
int UsableCores();

// True when the threads of other processes that are ready to run leave a
// usable processor free besides the one the caller's job runs on.
bool SpareCore();

}  // namespace plat

#endif  // FRG_PLATFORM_CORES_H_
