#!/usr/bin/env bash
# fetch_debian_source.sh WORK_DIR PACKAGE...
#
# Unpacks the Debian source packages named into WORK_DIR/src, taking them from the archive this
# machine's apt already uses. apt runs with a configuration of its own inside WORK_DIR (source
# list, package lists, cache), so the machine's apt state is neither read for sources nor changed.
set -euo pipefail

work=$(realpath -m "$1")
shift
mkdir -p "$work/apt/sources.list.d" "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src"

# The machine's own archive entries, turned into source entries. deb822 files keep their
# fields; one-line entries swap "deb" for "deb-src".
: >"$work/apt/sources.list"
for file in /etc/apt/sources.list.d/*.sources; do
  [ -e "$file" ] || continue
  sed -E 's/^Types:.*/Types: deb-src/' "$file" >"$work/apt/sources.list.d/$(basename "$file")"
done
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -e "$file" ] || continue
  sed -nE 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$file" >>"$work/apt/sources.list"
done

apt_options=(
  -o "Dir::Etc::SourceList=$work/apt/sources.list"
  -o "Dir::Etc::SourceParts=$work/apt/sources.list.d"
  -o "Dir::State::Lists=$work/apt/lists"
  -o "Dir::Cache=$work/apt/cache"
  -o "Debug::NoLocking=true"
  -o "APT::Sandbox::User=root"
)
if [ ! -e "$work/apt/updated" ]; then
  apt-get "${apt_options[@]}" -qq update
  touch "$work/apt/updated"
fi
cd "$work/src"
for package in "$@"; do
  compgen -G "$package-*/debian" >/dev/null && continue
  # A mirror may list a version (a security update, say) whose files it does not serve: the
  # versions listed are tried newest first until one downloads.
  fetched=false
  for version in $(apt-cache "${apt_options[@]}" showsrc "$package" | sed -n 's/^Version: //p' | sort -urV); do
    if apt-get "${apt_options[@]}" -qq source "$package=$version" >/dev/null 2>&1; then
      fetched=true
      break
    fi
  done
  $fetched || { echo "no source of $package could be fetched" >&2; exit 1; }
done
