// The folders that a reboot after a power cut could find, written by the
// power-cut file system (frg-powercut-fs) at the cut, or at the unmount
// when no cut came: each a whole copy of the backing tree (folders, links,
// files and their permission bits; names are durable at once), in which
// every file the durable model knows holds what that state lets reach the
// disk.
//
// State 0 holds no pending change (every file is its durable bytes);
// states 1..K each hold a random pick of the pending pieces, the same pick
// for the same seed.  Called on the file system's one thread while no
// request is served, so the backing tree holds still.
#ifndef FRG_TESTS_POWERCUT_STATE_DUMP_H_
#define FRG_TESTS_POWERCUT_STATE_DUMP_H_

#include <cstdint>
#include <string>

#include "tests/powercut/durable_model.h"

namespace frg::powercut {

// Whether state `state` holds the pending piece `piece`: never in state 0,
// in about half of the states otherwise.
bool PieceReached(uint64_t seed, int state, uint64_t piece);

// Writes `states`/0 .. `states`/`random_states` (`states` must exist);
// returns "" or what could not be written.
std::string WriteStates(const std::string& backing, const std::string& states,
                        int random_states, uint64_t seed,
                        const DurableModel& model);

}  // namespace frg::powercut

#endif  // FRG_TESTS_POWERCUT_STATE_DUMP_H_
