// frg-powercut-fs: mounts the power-cut file system (powercut_fs.h) over a
// backing folder, serves it on one thread until it is unmounted (or gets
// SIGINT or SIGTERM), and writes the states a reboot could find (at the
// cut, or at the end when no cut came) with a summary.  A program of the
// tests, never installed; tests/power_cut.h runs it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/powercut/powercut_fs.h"

namespace {

using frg::powercut::Options;
using frg::powercut::PowerCutFs;

// Turns the command line into Options, then takes one PowerCutFs through Start, Serve and Finish
// in that order. Parse gathers the three places and hands arguments that start with a dash to
// TakeOption. Serve blocks in the FUSE loop until the mount ends, so the summary is written after
// the last request. The exit status is 2 for bad usage and 1 when starting, mounting or writing
// the states fails.
constexpr char kUsage[] =
    "usage: frg-powercut-fs [OPTION]... BACKING STATES MOUNTPOINT\n"
    "Passes BACKING through at MOUNTPOINT; written bytes stay volatile until\n"
    "their file is flushed.  The states a reboot could find go to STATES/0\n"
    "(nothing unflushed) .. STATES/K (random picks of the unflushed writes),\n"
    "with STATES/summary.txt, at the cut or at the unmount.\n"
    "  --cut-after=N     cut the power right after the Nth counted request\n"
    "                    (0: at the mount); every later request fails, EIO\n"
    "  --states=K        random states beside state 0 (default 8)\n"
    "  --seed=S          seed of the random states (default 1)\n"
    "  --page=BYTES      unit of write-back (default 4096)\n"
    "  --ignore-flushes  treat fsync and fdatasync as no-ops (also\n"
    "                    FRG_POWERCUT_IGNORE_FLUSHES=1)\n"
    "  --log=FILE        log each counted request (number, kind, path)\n"
    "  -o OPTIONS        more mount options for FUSE\n";

// The value of "--name=value" in `arg`, or nullptr.
const char* ValueOf(const char* arg, const char* name) {
  const size_t length = std::strlen(name);
  // Equal prefixes mean that `arg` has at least `length` characters, so arg[length] is at worst
  // its terminator. The '=' check refuses "--states" without a value.
  if (std::strncmp(arg, name, length) != 0 || arg[length] != '=')
    return nullptr;
  return arg + length + 1;
}

// Takes the text only when strtoull used all of it: "12x" and "" fail. *value is written even
// then, but TakeOption passes a local, so the options stay as they were.
bool Number(const char* text, uint64_t* value) {
  char* end = nullptr;
  *value = std::strtoull(text, &end, 10);
  return *text != '\0' && *end == '\0';
}

// One option at argv[*i] (moving *i past a separate value); false when it
// is not one.
bool TakeOption(int argc, char** argv, int* i, Options* options) {
  const char* arg = argv[*i];
  const char* value = nullptr;
  uint64_t number = 0;
  // A known name with a bad number fails its own condition, matches none of the later ones and
  // ends at the final return false, so "--seed=x" brings up the usage text.
  if ((value = ValueOf(arg, "--cut-after")) && Number(value, &number)) {
    options->cut_after = number;
  } else if ((value = ValueOf(arg, "--states")) && Number(value, &number)) {
    options->random_states = int(number);
  } else if ((value = ValueOf(arg, "--seed")) && Number(value, &number)) {
    options->seed = number;
  } else if ((value = ValueOf(arg, "--page")) && Number(value, &number) &&
             number > 0) {
    // The model takes offsets modulo the page, so a zero must not get this far.
    options->page = number;
  } else if ((value = ValueOf(arg, "--log"))) {
    options->log = value;
  } else if (std::strcmp(arg, "--ignore-flushes") == 0) {
    options->ignore_flushes = true;
  } else if (std::strcmp(arg, "-o") == 0 && *i + 1 < argc) {
    // Moves the caller's index too, or Parse would count the value as a place. The leading comma
    // lets Serve append the text to its fixed options, and a repeated -o adds to the earlier ones.
    options->mount_options += std::string(",") + argv[++*i];
  } else {
    return false;
  }
  return true;
}

bool Parse(int argc, char** argv, Options* options) {
  std::vector<std::string> places;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '-')
      places.emplace_back(argv[i]);
    else if (!TakeOption(argc, argv, &i, options))
      return false;
  }
  if (places.size() != 3) return false;
  options->backing = places[0];
  options->states = places[1];
  options->mount_point = places[2];
  // The variable can only switch the flag on: a value other than "1" leaves what the arguments
  // chose.
  const char* ignore = std::getenv("FRG_POWERCUT_IGNORE_FLUSHES");
  if (ignore != nullptr && std::strcmp(ignore, "1") == 0)
    options->ignore_flushes = true;
  return true;
}

// Mounts, serves until the unmount, unmounts.  False when it could not
// mount.
bool Serve(PowerCutFs& fs, const char* program) {
  const fuse_operations ops = PowerCutFs::Operations();
  const std::string mount_options =
      "default_permissions,fsname=frg-powercut,subtype=frg-powercut" +
      fs.options().mount_options;
  fuse_args args = FUSE_ARGS_INIT(0, nullptr);
  fuse_opt_add_arg(&args, program);
  fuse_opt_add_arg(&args, "-o");
  fuse_opt_add_arg(&args, mount_options.c_str());
  // `fs` becomes the private data that the callbacks cast back to PowerCutFs, so it must outlive
  // the mount.
  fuse* mount = fuse_new(&args, &ops, sizeof ops, &fs);
  // Freed before the check, so the failing path needs no release of its own.
  fuse_opt_free_args(&args);
  if (mount == nullptr) return false;
  if (fuse_mount(mount, fs.options().mount_point.c_str()) != 0) {
    fuse_destroy(mount);
    return false;
  }
  fuse_set_signal_handlers(fuse_get_session(mount));
  // Counted compares after incrementing and so never matches 0; this case is cut here, before the
  // loop serves its first request. An empty cut_after does not equal 0.
  if (fs.options().cut_after == uint64_t(0)) fs.Cut();
  fuse_loop(mount);
  fuse_remove_signal_handlers(fuse_get_session(mount));
  fuse_unmount(mount);
  fuse_destroy(mount);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, &options)) {
    std::fputs(kUsage, argc > 1 && std::strcmp(argv[1], "--help") == 0
                           ? stdout
                           : stderr);
    return argc > 1 && std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
  }
  // Takes a copy, so options.mount_point can still be read for the message below.
  PowerCutFs fs(options);
  std::string error;
  if (!fs.Start(&error)) {
    std::fprintf(stderr, "frg-powercut-fs: %s\n", error.c_str());
    return 1;
  }
  if (!Serve(fs, argv[0])) {
    std::fprintf(stderr, "frg-powercut-fs: cannot mount at %s\n",
                 options.mount_point.c_str());
    return 1;
  }
  error = fs.Finish();
  if (error.empty()) return 0;
  std::fprintf(stderr, "frg-powercut-fs: states not written: %s\n",
               error.c_str());
  return 1;
}
