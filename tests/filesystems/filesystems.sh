#!/usr/bin/env bash
# Builds the file-system driver and runs it: round trips, extraction over
# earlier outputs and a disk that fills up midway on ext4, xfs, btrfs,
# tmpfs, overlay, NTFS (ntfs-3g), exFAT (exfat-fuse) and FAT32 (fusefat),
# each made on a loop device. Needs root, loop devices and /dev/fuse, and
# (Debian) xfsprogs, btrfs-progs, ntfs-3g, exfat-fuse, exfatprogs, fusefat
# and dosfstools. Arguments go to the driver (file system types).
set -euo pipefail
cd "$(dirname "$0")/../.."

problems=()
[ "$(id -u)" = 0 ] || problems+=("it needs root: it makes loop devices and mounts file systems")
[ -c /dev/fuse ] || problems+=("/dev/fuse is missing: the kernel has no FUSE here")
[ -c /dev/loop-control ] || problems+=("/dev/loop-control is missing: the kernel has no loop devices here")
for tool in mkfs.ext4 mkfs.xfs mkfs.btrfs mkfs.ntfs mount.ntfs-3g mkfs.exfat mount.exfat-fuse \
  mkfs.vfat fusefat; do
  command -v "$tool" >/dev/null || problems+=("$tool not found")
done
if [ ${#problems[@]} -gt 0 ]; then
  echo "the file-system test cannot run here:" >&2
  printf '  %s\n' "${problems[@]}" >&2
  echo "(Debian: apt-get install e2fsprogs xfsprogs btrfs-progs ntfs-3g exfat-fuse exfatprogs fusefat dosfstools)" >&2
  exit 2
fi

cmake -S . -B build >/dev/null
cmake --build build -j2 --target vork_filesystems_driver
build/vork_filesystems_driver "$@"
