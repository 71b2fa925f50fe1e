#!/usr/bin/env bash
# Builds the power-loss driver and runs it: every crash state of extraction
# and building on an ext4, an xfs, a btrfs, an NTFS and an exFAT, each
# checked as the user would find it after a reboot, then extraction on a
# disk that fails writes. Needs root, loop devices and /dev/fuse, and
# (Debian) libfuse3-dev, pkg-config, xfsprogs, btrfs-progs, ntfs-3g,
# exfat-fuse and exfatprogs. Arguments go to the driver (file system
# types: "ext4", "xfs", "btrfs", "ntfs", "exfat").
set -euo pipefail
cd "$(dirname "$0")/../.."

problems=()
[ "$(id -u)" = 0 ] || problems+=("it needs root: it makes loop devices and mounts file systems")
[ -c /dev/fuse ] || problems+=("/dev/fuse is missing: the kernel has no FUSE here")
[ -c /dev/loop-control ] || problems+=("/dev/loop-control is missing: the kernel has no loop devices here")
for tool in pkg-config mkfs.ext4 mkfs.xfs mkfs.btrfs mkfs.ntfs mount.ntfs-3g mkfs.exfat \
  mount.exfat-fuse; do
  command -v "$tool" >/dev/null || problems+=("$tool not found")
done
if command -v pkg-config >/dev/null && ! pkg-config --exists fuse3; then
  problems+=("libfuse3 not found")
fi
if [ ${#problems[@]} -gt 0 ]; then
  echo "the power-loss test cannot run here:" >&2
  printf '  %s\n' "${problems[@]}" >&2
  echo "(Debian: apt-get install libfuse3-dev pkg-config xfsprogs btrfs-progs e2fsprogs ntfs-3g" \
    "exfat-fuse exfatprogs)" >&2
  exit 2
fi

cmake -S . -B build >/dev/null
cmake --build build -j2 --target vork_power_loss_driver
build/vork_power_loss_driver build/libvork_inject.so "$@"
