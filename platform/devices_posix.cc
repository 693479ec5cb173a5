// Devices under folders on POSIX systems: stat for the kinds and the
// device numbers, and on Linux the block layer's own account in
// /sys/dev/block (partitions, the devices that a mapped device is built
// on, a loop device's backing file) with the mount table for what the
// device numbers alone do not show.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/devices.h"

namespace plat {

const char kImageKindsTaken[] = "a regular file or a block device";

ImageKind ImageKindAt(const std::string& path) {
  struct stat st;
  if (path.empty()) return ImageKind::kMissing;
  if (::stat(path.c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? ImageKind::kMissing
                                               : ImageKind::kOther;
  if (S_ISREG(st.st_mode)) return ImageKind::kFile;
  if (S_ISBLK(st.st_mode)) return ImageKind::kBlockDevice;
  if (S_ISDIR(st.st_mode)) return ImageKind::kFolder;
  return ImageKind::kOther;
}

std::string FolderHoldingFile(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::string();
  std::string folder(real);
  std::free(real);
  folder.erase(folder.rfind('/') + 1);
  return folder;
}

namespace {

// The device number of a block device at `path`, or 0.
dev_t BlockDeviceAt(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return 0;
  return st.st_rdev;
}

// The device that holds the file system of an existing path, or 0.
dev_t DeviceOfPath(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

}  // namespace

#ifdef __linux__

namespace {

// A bound on the devices looked at, against a loop of loop devices.
constexpr size_t kMaxDevices = 256;

std::string DeviceText(dev_t device) {
  return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// The device's folder in the block layer's account.
std::string SysFolder(dev_t device) {
  return "/sys/dev/block/" + DeviceText(device);
}

// The first line of a small file, or "".
std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// "8:17" as a device number; 0 for anything else.
dev_t ParseDevice(const std::string& text) {
  unsigned major_number = 0, minor_number = 0;
  char colon = 0;
  std::istringstream in(text);
  if (!(in >> major_number >> colon >> minor_number) || colon != ':') return 0;
  return makedev(major_number, minor_number);
}

// The path that `path` resolves to, or "".
std::string Resolved(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::string();
  std::string resolved(real);
  std::free(real);
  return resolved;
}

// The kernel's name of a device ("sdb1", "dm-0"), or its numbers.
std::string DeviceName(dev_t device) {
  const std::string real = Resolved(SysFolder(device));
  const size_t cut = real.rfind('/');
  if (real.empty() || cut == std::string::npos) return DeviceText(device);
  return real.substr(cut + 1);
}

// Where a device lies on its disk, in 512-byte sectors: a partition on
// the disk that holds it, anything else on itself, whole.
struct Extent {
  dev_t disk = 0;
  uint64_t start = 0;
  uint64_t end = UINT64_MAX;
};

Extent ExtentOf(dev_t device) {
  Extent extent;
  extent.disk = device;
  const std::string folder = Resolved(SysFolder(device));
  if (folder.empty() || FirstLine(folder + "/partition").empty()) return extent;
  const dev_t disk = ParseDevice(FirstLine(folder + "/../dev"));
  if (disk == 0) return extent;
  extent.disk = disk;
  extent.start =
      std::strtoull(FirstLine(folder + "/start").c_str(), nullptr, 10);
  extent.end = extent.start +
               std::strtoull(FirstLine(folder + "/size").c_str(), nullptr, 10);
  return extent;
}

// True when writing onto `a` may write bytes of `b`.
bool Overlap(dev_t a, dev_t b) {
  if (a == b) return true;
  const Extent x = ExtentOf(a), y = ExtentOf(b);
  return x.disk == y.disk && x.start < y.end && y.start < x.end;
}

// The names in a folder, without "." and "..".
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(listing);
  return names;
}

// The backing file of a loop device, as the block layer names it; "" for
// any other device.
std::string BackingFile(dev_t device) {
  return FirstLine(SysFolder(device) + "/loop/backing_file");
}

// The devices whose bytes a write onto `device` may reach directly: the
// disk that a partition is a part of, the members that it is built on (a
// mapped device, a RAID set), and the device under a loop device's
// backing file.
std::vector<dev_t> DevicesBelow(dev_t device) {
  std::vector<dev_t> below;
  const Extent extent = ExtentOf(device);
  if (extent.disk != device) below.push_back(extent.disk);
  const std::string folder = SysFolder(device);
  const std::string members = folder + "/slaves/";
  for (const std::string& name : NamesIn(members)) {
    const dev_t member = ParseDevice(FirstLine(members + name + "/dev"));
    if (member != 0) below.push_back(member);
  }
  const std::string backing = BackingFile(device);
  if (!backing.empty()) {
    const dev_t under = DeviceOfPath(backing);
    if (under != 0) below.push_back(under);
  }
  return below;
}

// The value of `key` ("upperdir=") in a mount's comma-separated options.
std::string OptionValue(const std::string& options, const std::string& key) {
  size_t at = 0;
  while (at < options.size()) {
    size_t end = options.find(',', at);
    if (end == std::string::npos) end = options.size();
    if (options.compare(at, key.size(), key) == 0)
      return options.substr(at + key.size(), end - at - key.size());
    at = end + 1;
  }
  return std::string();
}

// The devices that the mount table shows under the file system on
// `device` where the number alone does not: the block device it was
// mounted from (a file system of several devices reports a number of its
// own), and the upper layer of an overlay, where its writes go.
std::vector<dev_t> DevicesOfMount(dev_t device) {
  std::vector<dev_t> found;
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string id, parent, numbers, field;
    if (!(fields >> id >> parent >> numbers) || ParseDevice(numbers) != device)
      continue;
    while (fields >> field && field != "-") {
    }
    std::string type, source, options;
    if (!(fields >> type >> source)) continue;
    fields >> options;
    if (const dev_t from = BlockDeviceAt(source)) found.push_back(from);
    if (type != "overlay") continue;
    for (const char* key : {"upperdir=", "workdir="}) {
      const std::string dir = OptionValue(options, key);
      if (const dev_t under = dir.empty() ? 0 : DeviceOfPath(dir))
        found.push_back(under);
    }
  }
  return found;
}

// The way from the folder's device down to `last`, for a message.
std::string DescribeWay(const std::string& folder,
                        const std::vector<dev_t>& way) {
  std::string how =
      "the file system of " + folder + " is on " + DeviceName(way.front());
  for (size_t i = 1; i < way.size(); ++i)
    how += ", which lies on " + DeviceName(way[i]);
  return how;
}

// The devices that a write into `folder` may reach, breadth first from the
// device of its file system down through everything that device is built
// on, until `reaches` takes one: the way there, the folder's device first;
// empty when none is taken.
template <typename Reaches>
std::vector<dev_t> WayDown(const std::string& folder, Reaches reaches) {
  const dev_t start = DeviceOfPath(folder);
  if (start == 0) return {};
  // `from` leads each device back to the one it was reached by.
  std::vector<dev_t> queue = {start};
  std::map<dev_t, dev_t> from = {{start, start}};
  for (size_t i = 0; i < queue.size() && queue.size() < kMaxDevices; ++i) {
    const dev_t current = queue[i];
    if (reaches(current)) {
      std::vector<dev_t> way = {current};
      while (way.back() != start) way.push_back(from[way.back()]);
      return {way.rbegin(), way.rend()};
    }
    std::vector<dev_t> next = DevicesBelow(current);
    for (dev_t mounted : DevicesOfMount(current)) next.push_back(mounted);
    for (dev_t lower : next) {
      if (from.emplace(lower, current).second) queue.push_back(lower);
    }
  }
  return {};
}

// True when `path` is the file `st` (the backing file's name as the block
// layer gives it, " (deleted)" at its end when it was removed).
bool IsTheFile(const std::string& path, const struct stat& st) {
  struct stat at;
  return !path.empty() && ::stat(path.c_str(), &at) == 0 &&
         at.st_dev == st.st_dev && at.st_ino == st.st_ino;
}

}  // namespace

bool FolderLiesOnDevice(const std::string& device, const std::string& folder,
                        std::string* how) {
  const dev_t image = BlockDeviceAt(device);
  if (image == 0) return false;
  const std::vector<dev_t> way = WayDown(
      folder, [image](dev_t current) { return Overlap(current, image); });
  if (way.empty()) return false;
  *how = DescribeWay(folder, way);
  if (way.back() != image)
    *how += ", which shares its disk's sectors with " + DeviceName(image);
  return true;
}

bool FolderLiesOnImageFile(const std::string& image, const std::string& folder,
                           std::string* how) {
  struct stat st;
  if (::stat(image.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const std::vector<dev_t> way = WayDown(folder, [&st](dev_t current) {
    return IsTheFile(BackingFile(current), st);
  });
  if (way.empty()) return false;
  *how = DescribeWay(folder, way) + ", whose backing file is the image";
  return true;
}

#else  // other POSIX systems: the numbers alone

bool FolderLiesOnDevice(const std::string& device, const std::string& folder,
                        std::string* how) {
  const dev_t image = BlockDeviceAt(device);
  if (image == 0 || DeviceOfPath(folder) != image) return false;
  *how = "the file system of " + folder + " is on " + device;
  return true;
}

// Loop devices and their backing files are not told here.
bool FolderLiesOnImageFile(const std::string&, const std::string&,
                           std::string*) {
  return false;
}

#endif  // __linux__

}  // namespace plat
