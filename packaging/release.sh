#!/usr/bin/env bash
# Makes the release files of the checked-out commit in dist/ (uncommitted
# changes are left out):
#   vork-<version>-linux-x86_64.tar.gz, vork-<version>-linux-aarch64.tar.gz
#       one statically linked vork each, the manual, README.txt for users of
#       the ready binary, README.md, LICENSE
#   vork-<version>-win64.zip
#       vork.exe, README.txt, the manual as vork.txt, LICENSE.txt (CR LF)
#   vork_<version>_amd64.deb, vork_<version>_arm64.deb
#       a dynamically linked vork, its dependencies computed for its
#       architecture, the manual, the changelog and the copyright file
#   SHA256SUMS
# The version is the CMake project's. Two runs from the same commit, in any
# folders and at any time, give the same bytes: times come from the commit,
# paths are cut from the binaries, archive members are sorted and owned by
# root.
# Needs g++, g++-aarch64-linux-gnu, g++-mingw-w64-x86-64-posix, groff,
# python3, dpkg-dev, and for the arm64 package the arm64 C and C++ runtimes
# (dpkg --add-architecture arm64; apt-get install libc6:arm64
# libstdc++6:arm64 libgcc-s1:arm64), which dpkg-shlibdeps reads.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
export TZ=UTC LC_ALL=C
umask 022

work=$root/build-release-files
dist=$root/dist
rm -rf "$work" "$dist"
mkdir -p "$work/source" "$dist"
# The release is the commit, not whatever the working tree holds besides.
commit=$(git rev-parse HEAD)
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "note: uncommitted changes are left out; releasing commit $commit" >&2
fi
git archive "$commit" | tar -x -C "$work/source"
cd "$work/source"

version=$(sed -n 's/^project(vork VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "no project version in CMakeLists.txt" >&2; exit 1; }
SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct "$commit")
export SOURCE_DATE_EPOCH
# Neither the source's folder nor the build's may show in a binary.
prefix_map="$work=."

configure_and_build() {  # folder, targets, then cmake options
  local folder=$1 targets=$2
  shift 2
  cmake -S . -B "$work/$folder" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DVORK_FILE_PREFIX_MAP="$prefix_map" "$@" >/dev/null
  # shellcheck disable=SC2086
  cmake --build "$work/$folder" -j2 --target $targets
}

# A tar.gz of `folder` under `stage`: sorted, owned by root, the commit's time.
reproducible_tar() {  # stage, folder, archive
  tar -C "$1" --sort=name --owner=0 --group=0 --numeric-owner \
    --mtime="@$SOURCE_DATE_EPOCH" --mode='u+rwX,go+rX,go-w' --format=gnu -cf - "$2" |
    gzip -9n >"$3"
}

echo "== static Linux binaries"
for arch in x86_64 aarch64; do
  toolchain=() strip=strip
  if [ "$arch" = aarch64 ]; then
    toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake)
    strip=aarch64-linux-gnu-strip
  fi
  configure_and_build "static-$arch" vork "${toolchain[@]}" -DCMAKE_EXE_LINKER_FLAGS=-static
  name=vork-$version-linux-$arch
  stage=$work/stage-$arch
  mkdir -p "$stage/$name"
  "$strip" -o "$stage/$name/vork" "$work/static-$arch/vork"
  if readelf -d "$stage/$name/vork" | grep -q NEEDED; then
    echo "$name/vork needs shared libraries" >&2
    exit 1
  fi
  cp doc/vork.1 README.md LICENSE packaging/linux/README.txt "$stage/$name/"
  reproducible_tar "$stage" "$name" "$dist/$name.tar.gz"
done

echo "== vork.exe"
configure_and_build win64 vork_zip -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
cp "$work/win64/vork-$version-win64.zip" "$dist/"

echo "== Debian packages"
for arch in amd64 arm64; do
  options=()
  if [ "$arch" = arm64 ]; then
    options=(-DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
             -DCPACK_DEBIAN_PACKAGE_ARCHITECTURE=arm64)
  fi
  configure_and_build "deb-$arch" "vork vork_compressed_docs" "${options[@]}"
  (cd "$work/deb-$arch" && cpack -G DEB >/dev/null)
  cp "$work/deb-$arch/vork_${version}_$arch.deb" "$dist/"
done

(cd "$dist" && sha256sum -- * >SHA256SUMS)
echo "== dist/"
cat "$dist/SHA256SUMS"
