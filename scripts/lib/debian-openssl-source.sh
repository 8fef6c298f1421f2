# Sourced by scripts/macos-openssl and scripts/macos-openssl-pin-status: the pinned version
# of Debian's openssl source package, and a private apt configuration that reads trixie and
# trixie-security (the machine's own apt sources are neither read nor changed).

# read_openssl_pin <pin file>: sets pinned_version and pinned_dsc_sha256, or fails.
read_openssl_pin() {
  local file=$1 key value
  pinned_version= pinned_dsc_sha256=
  while IFS='=' read -r key value; do
    case $key in
      version) pinned_version=$value ;;
      dsc_sha256) pinned_dsc_sha256=$value ;;
      '' | '#'*) ;;
      *) echo "$file: unknown line '$key=$value'" >&2; return 1 ;;
    esac
  done < <(cat "$file"; echo)
  [[ $pinned_version =~ ^[0-9][A-Za-z0-9.+~-]*$ ]] || { echo "$file: no valid version=" >&2; return 1; }
  [[ $pinned_dsc_sha256 =~ ^[0-9a-f]{64}$ ]] || { echo "$file: no valid dsc_sha256=" >&2; return 1; }
}

# debian_source_apt <folder>: prepares the private apt configuration in <folder> and sets
# apt_options to use it.
debian_source_apt() {
  local dir=$1 keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  mkdir -p "$dir/sources.list.d" "$dir/lists/partial" "$dir/cache/archives/partial"
  printf '%s\n' \
    "deb-src [signed-by=$keyring] http://deb.debian.org/debian trixie main" \
    "deb-src [signed-by=$keyring] http://deb.debian.org/debian-security trixie-security main" \
    >"$dir/sources.list"
  apt_options=(
    -o "Dir::Etc::SourceList=$dir/sources.list" -o "Dir::Etc::SourceParts=$dir/sources.list.d"
    -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache"
    -o Acquire::Retries=1 -o Acquire::http::Timeout=30
  )
}
